#include "TestSupport.h"

#include "recording/AudioConverter.h"
#include "recording/FfmpegTool.h"
#include "recording/RecordAudioBase.h"
#include "timetracking/Clock.h"

#include <QAudioDeviceInfo>
#include <QProcess>
#include <QScopeGuard>

#include <cstdio>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Voice messages from the PulseAudio sine source, converted with the real ffmpeg and with fake
// tools. The fake microphone delivers sound in ~2 s periods (each period holds all the sound
// since the last one), so recordings last longer than that and durations are checked to whole
// periods. The runtime folder is set as on a desktop. A busy machine records and converts in its
// own time: waits follow the recorder's and the converter's signals for up to a minute.
namespace {
constexpr int kMediaWaitMs = 60000;
} // namespace

class TestVoiceMessage : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_tools;
    QTemporaryDir m_runtime;
    QString m_ffmpeg;

    QString writeTool(const QString& name, const QString& body)
    {
        const QString path = m_tools.filePath(name);
        tovi::test::writeFile(path, ("#!/bin/sh\nfor a; do out=$a; done\n" + body + "\n").toUtf8(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Where the recorder writes.
    static QString temp(const QString& name) { return RecordAudioBase::folder() + "/" + name; }

    // "format/codec" as ffprobe reads the file, empty when it cannot.
    static QString probe(const QString& path)
    {
        QProcess ffprobe;
        ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "format=format_name:stream=codec_name",
                                  "-of", "json", path});
        if (!ffprobe.waitForFinished(20000) || ffprobe.exitCode() != 0)
            return {};
        const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
        return root.value("format").toObject().value("format_name").toString() + "/"
            + root.value("streams").toArray().at(0).toObject().value("codec_name").toString();
    }

    static bool nonEmpty(const QString& path) { return QFileInfo(path).size() > 0; }

    // A second of sine sound in a WAV file, as the recorder's PCM branch writes one.
    QString makeWav(const QString& name)
    {
        const QString path = temp(name);
        QProcess make;
        make.start(m_ffmpeg, {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                              "-c:a", "pcm_s16le", path});
        make.waitForFinished(20000);
        return make.exitCode() == 0 ? path : QString();
    }

    // Waits until sound reached the recording's file, then a while longer (the fake microphone's
    // first period comes ~2 s after the start).
    static bool recordSound(RecordAudioBase& recorder)
    {
        const QString path = recorder.filePath();
        if (!tovi::test::waitFor([&path] { return QFileInfo(path).size() > 44; }, kMediaWaitMs))
            return false;
        QTest::qWait(1000);
        return true;
    }

    // Seconds of sound in the file, as ffprobe reads it; -1 when it cannot.
    static double duration(const QString& path)
    {
        QProcess ffprobe;
        ffprobe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
        if (!ffprobe.waitForFinished(20000) || ffprobe.exitCode() != 0)
            return -1;
        bool ok = false;
        const double seconds = ffprobe.readAllStandardOutput().trimmed().toDouble(&ok);
        return ok ? seconds : -1;
    }

    static bool recordFor(RecordAudioBase& recorder)
    {
        recorder.micStart();
        const bool sounded = recordSound(recorder);
        recorder.micStop();
        return sounded;
    }

    // Runs pactl on the suite's sound server; its output, trimmed, into *output.
    static bool pactl(const QStringList& arguments, QString* output = nullptr)
    {
        QProcess tool;
        tool.start("pactl", arguments);
        const bool ran = tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
        if (output)
            *output = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
        return ran;
    }

    static QStringList voiceFiles()
    {
        return QDir(RecordAudioBase::folder()).entryList({"voice_message_*"}, QDir::Files, QDir::Name);
    }

    // A microphone whose sound the test writes itself: a pipe source, the default source on the
    // suite's own sound server while `use` runs. Returns false when it could not be set up.
    template <typename Use>
    static bool withPipeMicrophone(const QString& fifo, Use use)
    {
        QString previous;
        QString module;
        if (!pactl({"get-default-source"}, &previous)
            || !pactl({"load-module", "module-pipe-source", "source_name=tovi_pipe", "file=" + fifo, "format=s16le",
                       "rate=48000", "channels=1"},
                      &module))
            return false;
        // The sound layer hears of a new default from the server in its own time.
        const auto defaultIs = [](const QString& name) {
            return tovi::test::waitFor([&] { return QAudioDeviceInfo::defaultInputDevice().deviceName() == name; },
                                       kMediaWaitMs);
        };
        const auto restore = qScopeGuard([&] {
            pactl({"set-default-source", previous});
            defaultIs(previous);
            pactl({"unload-module", module});
        });
        if (!pactl({"set-default-source", "tovi_pipe"}) || !defaultIs("tovi_pipe"))
            return false;
        use();
        return true;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "no PulseAudio test server: run `. scripts/pulse.sh; start_test_pulse` first");
        // As on a desktop: the sound client looks there first.
        QVERIFY(m_runtime.isValid());
        QVERIFY(QFile::setPermissions(m_runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
        m_ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY(!m_ffmpeg.isEmpty());
        QVERIFY(m_tools.isValid());
    }

    void init()
    {
        for (const QString& name : voiceFiles())
            QFile::remove(temp(name));
        FfmpegTool::setPathOverride({});
        // A hang shows as a handed-over WAV instead of a test that never ends; a tool merely slow
        // to start on a busy machine is not taken for one.
        FfmpegTool::setSilenceLimitMs(30000);
    }

    void cleanup()
    {
        Clock::setInstance(nullptr);
        FfmpegTool::setPathOverride({});
        FfmpegTool::setSilenceLimitMs(0);
    }

    void recordingName_data()
    {
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("name");
        const QString base = "voice_message_2024-05-06_07-08-09";
        QTest::newRow("wav") << "wav" << QStringList{} << base + ".wav";
        QTest::newRow("ogg") << "ogg" << QStringList{} << base + ".ogg";
        QTest::newRow("wav taken") << "wav" << QStringList{base + ".wav"} << base + "_2.wav";
        QTest::newRow("its ogg taken") << "wav" << QStringList{base + ".ogg"} << base + "_2.wav";
        QTest::newRow("taken twice") << "wav" << QStringList{base + ".wav", base + "_2.ogg"} << base + "_3.wav";
        QTest::newRow("ogg taken") << "ogg" << QStringList{base + ".ogg"} << base + "_2.ogg";
    }
    void recordingName()
    {
        QFETCH(QString, extension);
        QFETCH(QStringList, existing);
        QFETCH(QString, name);
        for (const QString& file : existing)
            QVERIFY(tovi::test::writeFile(temp(file), "earlier message"));
        const QDateTime start(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime);
        QCOMPARE(RecordAudioBase::recordingPath(start, extension), temp(name));
    }

    // Recordings go into a folder only the user can enter, not under a guessable name in the
    // shared temporary folder: a link planted at the old name leads nowhere.
    void privateFolder()
    {
        const QString dir = RecordAudioBase::folder();
        QVERIFY(!dir.isEmpty());
        QCOMPARE(RecordAudioBase::folder(), dir);
        const QFileInfo info(dir);
        QVERIFY(info.isDir() && !info.isSymLink());
        QCOMPARE(QFileInfo(info.absolutePath()).canonicalFilePath(), QFileInfo(QDir::tempPath()).canonicalFilePath());
        struct stat status {};
        QCOMPARE(::lstat(QFile::encodeName(dir).constData(), &status), 0);
        QCOMPARE(status.st_uid, getuid());
        QCOMPARE(status.st_mode & 07777, mode_t(0700));

        const QString stamp = "2024-05-06_07-08-10";
        const QString target = m_tools.filePath("planted-target");
        const QString planted = QDir::tempPath() + "/voice_message_" + stamp + ".wav";
        QFile::remove(planted);
        QVERIFY(QFile::link(target, planted));
        ManualClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 10), Qt::LocalTime).toUTC());
        Clock::setInstance(&clock);
        RecordAudioBase recorder;
        QSignalSpy finished(&recorder, &RecordAudioBase::micAudioConvertFinished);
        recorder.micStart();
        QCOMPARE(recorder.filePath(), temp("voice_message_" + stamp + ".wav"));
        QVERIFY(recordSound(recorder));
        recorder.micStop();
        QVERIFY(finished.wait(kMediaWaitMs));
        QCOMPARE(finished.at(0).at(0).toString(), temp("voice_message_" + stamp + ".ogg"));
        QVERIFY(nonEmpty(temp("voice_message_" + stamp + ".ogg")));
        QVERIFY(QFileInfo(planted).isSymLink());
        QCOMPARE(QFileInfo(planted).symLinkTarget(), target);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(QDir::tempPath() + "/voice_message_" + stamp + ".ogg"));
        QFile::remove(planted);
    }

    // Sound is taken from the start: a 3.2 s hold keeps its whole periods of sound (the recorder
    // of old took it 4 s late and kept a fifth of a second). How soon after the press the first
    // sample was taken is printed.
    void soundFromThePress()
    {
        RecordAudioBase recorder;
        QSignalSpy started(&recorder, &RecordAudioBase::micStarted);
        QSignalSpy finished(&recorder, &RecordAudioBase::micAudioConvertFinished);
        QElapsedTimer since;
        since.start();
        recorder.micStart();
        const qint64 startReturned = since.elapsed();
        QVERIFY(recorder.isRecording());
        const QString wav = recorder.filePath();
        qint64 arrived = -1;
        qint64 bytes = 0;
        // Held 3.2 s, and until the first sound came (on a loaded machine it may come later).
        while (since.elapsed() < 3200 || (arrived < 0 && since.elapsed() < kMediaWaitMs)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 size = QFileInfo(wav).size() - 44;
            if (arrived < 0 && size > 0) {
                arrived = since.elapsed();
                bytes = size;
            }
            QTest::qSleep(2);
        }
        QVERIFY2(arrived > 0, "no sound within the wait");
        QCOMPARE(started.count(), 1);
        // The first sound came as a block covering the time before it came.
        const qint64 covered = recorder.format().durationForBytes(qint32(bytes)) / 1000;
        const qint64 firstSample = std::max<qint64>(0, arrived - covered);
        std::printf("press returned after %lld ms; first sound on disk after %lld ms, covering %lld ms: "
                    "press to first sample %lld ms\n",
                    qint64(startReturned), qint64(arrived), qint64(covered), qint64(firstSample));
        std::fflush(stdout);
        QSignalSpy ended(&recorder, &RecordAudioBase::recordingFinished);
        recorder.micStop();
        QVERIFY(!recorder.isRecording());
        QVERIFY(ended.wait(kMediaWaitMs));
        QVERIFY(recorder.lastDurationMs() >= 1500);
        QVERIFY(finished.wait(kMediaWaitMs));
        const QString file = finished.at(0).at(0).toString();
        QCOMPARE(file, AudioConverter::outputPathFor(wav));
        QCOMPARE(probe(file), QString("ogg/opus"));
        const double seconds = duration(file);
        QVERIFY2(seconds >= 1.5, qPrintable(QString::number(seconds)));
    }

    // A stop before any sound arrived leaves nothing, and says so. What arrived before a stop is
    // kept, so the microphone is one that gives nothing: a pipe no one writes to.
    void nothingRecorded()
    {
        QTemporaryDir pipeDir;
        QVERIFY(pipeDir.isValid());
        QVERIFY(withPipeMicrophone(pipeDir.filePath("silent"), [] {
            RecordAudioBase recorder;
            QSignalSpy nothing(&recorder, &RecordAudioBase::nothingRecorded);
            QSignalSpy finished(&recorder, &RecordAudioBase::micAudioConvertFinished);
            recorder.micStart();
            QVERIFY(recorder.isRecording());
            const QString wav = recorder.filePath();
            recorder.micStop();
            QVERIFY(nothing.wait(kMediaWaitMs));
            QCOMPARE(nothing.count(), 1);
            QCOMPARE(recorder.lastDurationMs(), 0);
            QVERIFY(!QFileInfo::exists(wav));
            QTest::qWait(300);
            QCOMPARE(finished.count(), 0);
            QCOMPARE(recorder.takeOwner(wav), -1);
        }));
    }

    // The server may hand the sound of the held time over after the release (beside another
    // recorder it comes in that recorder's 2 s periods): the stop waits for it, so a second's
    // hold keeps its second. Here the microphone's second is written only after the release.
    void soundHandedOverAfterTheReleaseIsKept()
    {
        QTemporaryDir pipeDir;
        QVERIFY(pipeDir.isValid());
        const QString fifo = pipeDir.filePath("late");
        QVERIFY(withPipeMicrophone(fifo, [&] {
            RecordAudioBase recorder;
            QSignalSpy started(&recorder, &RecordAudioBase::micStarted);
            QSignalSpy ended(&recorder, &RecordAudioBase::recordingFinished);
            recorder.micStart();
            QVERIFY(started.wait(kMediaWaitMs));
            QTest::qWait(1000);
            recorder.micStop();
            // One second of a quiet tone, 48 kHz mono.
            QByteArray second(48000 * 2, '\0');
            for (int i = 0; i < 48000; ++i)
                qToLittleEndian<qint16>(qint16((i / 24) % 2 ? 800 : -800), second.data() + 2 * i);
            // Written as the pipe takes it: an idle source reads nothing.
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            QVERIFY(fd >= 0);
            const auto closePipe = qScopeGuard([fd] { ::close(fd); });
            qint64 written = 0;
            QVERIFY(tovi::test::waitFor([&] {
                while (written < second.size()) {
                    const ssize_t n = ::write(fd, second.constData() + written, size_t(second.size() - written));
                    if (n <= 0)
                        break;
                    written += n;
                }
                return !ended.isEmpty();
            }, kMediaWaitMs));
            QVERIFY2(recorder.lastDurationMs() >= 800, qPrintable(QString::number(recorder.lastDurationMs())));
        }));
    }

    void pcmIsConvertedUnderTheStartTime()
    {
        ManualClock clock(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::LocalTime).toUTC());
        Clock::setInstance(&clock);
        RecordAudioBase recorder;
        QSignalSpy finished(&recorder, &RecordAudioBase::micAudioConvertFinished);
        recorder.micStart();
        QVERIFY(recorder.isRecording());
        const QString wav = temp("voice_message_2024-05-06_07-08-09.wav");
        QCOMPARE(recorder.filePath(), wav);
        QVERIFY(recordSound(recorder));
        recorder.micStop();
        QVERIFY(finished.wait(kMediaWaitMs));
        QCOMPARE(finished.at(0).at(0).toString(), temp("voice_message_2024-05-06_07-08-09.ogg"));
        QCOMPARE(probe(temp("voice_message_2024-05-06_07-08-09.ogg")), QString("ogg/opus"));
        QVERIFY(!QFileInfo::exists(wav));

        // The next message in the same second takes a new name and leaves the first alone.
        QVERIFY(recordFor(recorder));
        QVERIFY(finished.wait(kMediaWaitMs));
        QCOMPARE(finished.at(1).at(0).toString(), temp("voice_message_2024-05-06_07-08-09_2.ogg"));
        QCOMPARE(probe(temp("voice_message_2024-05-06_07-08-09.ogg")), QString("ogg/opus"));
    }

    void failedConversionHandsOverTheWav_data()
    {
        QTest::addColumn<QString>("body");
        const QString partial = "printf 'partial' > \"$out\"\n";
        QTest::newRow("exit 1") << partial + "exit 1";
        QTest::newRow("crash") << partial + "kill -SEGV $$";
        QTest::newRow("hang") << partial + "exec sleep 30";
        QTest::newRow("exit 0 without output") << "exit 0";
    }
    void failedConversionHandsOverTheWav()
    {
        QFETCH(QString, body);
        FfmpegTool::setPathOverride(writeTool("failing", body));
        FfmpegTool::setSilenceLimitMs(800);
        AudioConverter converter;
        QSignalSpy finished(&converter, &AudioConverter::finished);
        const QString wav = makeWav("voice_message_failing.wav");
        QVERIFY(!wav.isEmpty());
        QVERIFY(converter.convert(wav));
        QVERIFY(finished.wait(kMediaWaitMs));
        QCOMPARE(finished.at(0).at(0).toString(), wav);
        QVERIFY(nonEmpty(wav));
        QVERIFY(!QFileInfo::exists(temp("voice_message_failing.ogg")));
        QVERIFY(!converter.isBusy());
    }

    void recordingWithoutAWorkingToolHandsOverTheWav_data()
    {
        QTest::addColumn<bool>("toolExists");
        QTest::newRow("tool exits with 1") << true;
        QTest::newRow("no tool") << false;
    }
    void recordingWithoutAWorkingToolHandsOverTheWav()
    {
        QFETCH(bool, toolExists);
        FfmpegTool::setPathOverride(toolExists ? writeTool("exit1", "printf 'partial' > \"$out\"\nexit 1")
                                               : m_tools.filePath("no-ffmpeg"));
        RecordAudioBase recorder;
        QSignalSpy finished(&recorder, &RecordAudioBase::micAudioConvertFinished);
        QVERIFY(recordFor(recorder));
        // Without a tool the recording comes back at once, inside the stop.
        QVERIFY(tovi::test::waitFor([&] { return finished.count() >= 1; }, kMediaWaitMs));
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);
        const QString file = finished.at(0).at(0).toString();
        QVERIFY(file.endsWith(".wav"));
        QCOMPARE(probe(file), QString("wav/pcm_s16le"));
        QCOMPARE(voiceFiles(), QStringList{QFileInfo(file).fileName()});
    }

    // An output already there is replaced: a tool that asked whether to overwrite it would wait
    // until the watchdog ended it, and the WAV would come back instead of the Ogg file.
    void existingOutputIsReplacedWithoutAHang()
    {
        AudioConverter converter;
        QSignalSpy finished(&converter, &AudioConverter::finished);
        const QString wav = makeWav("voice_message_again.wav");
        QVERIFY(!wav.isEmpty());
        QVERIFY(tovi::test::writeFile(temp("voice_message_again.ogg"), "older file"));
        QVERIFY(converter.convert(wav));
        QVERIFY(finished.wait(kMediaWaitMs));
        QCOMPARE(finished.at(0).at(0).toString(), temp("voice_message_again.ogg"));
        QCOMPARE(probe(temp("voice_message_again.ogg")), QString("ogg/opus"));
        QVERIFY(!QFileInfo::exists(wav));
    }

    void conversionsAskedWhileOneRunsAreQueued()
    {
        // A slow tool: the later conversions are asked for while the first still runs.
        FfmpegTool::setPathOverride(writeTool("slow", QString("sleep 0.7\nexec \"%1\" \"$@\"").arg(m_ffmpeg)));
        AudioConverter converter;
        QSignalSpy finished(&converter, &AudioConverter::finished);
        const QStringList wavs{makeWav("voice_message_a.wav"), makeWav("voice_message_b.wav"),
                               makeWav("voice_message_c.wav")};
        for (const QString& wav : wavs)
            QVERIFY(converter.convert(wav));
        QVERIFY(converter.isBusy());
        QVERIFY(tovi::test::waitFor([&] { return finished.count() == 3; }, kMediaWaitMs));
        const QStringList expected{temp("voice_message_a.ogg"), temp("voice_message_b.ogg"),
                                   temp("voice_message_c.ogg")};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(finished.at(i).at(0).toString(), expected.at(i));
            QCOMPARE(probe(expected.at(i)), QString("ogg/opus"));
        }
        QCOMPARE(voiceFiles(), (QStringList{"voice_message_a.ogg", "voice_message_b.ogg", "voice_message_c.ogg"}));
    }

    void twoQuickRecordingsAreBothHandedOver()
    {
        RecordAudioBase recorder;
        QSignalSpy started(&recorder, &RecordAudioBase::micStarted);
        QSignalSpy finished(&recorder, &RecordAudioBase::micAudioConvertFinished);
        recorder.micStart();
        const QString first = recorder.filePath();
        QVERIFY(recordSound(recorder));
        // The second starts right after the first stopped.
        recorder.micStop();
        recorder.micStart();
        QVERIFY(recorder.isRecording());
        QVERIFY(tovi::test::waitFor([&] { return started.count() == 2; }, kMediaWaitMs));
        const QString second = recorder.filePath();
        QVERIFY(second != first);
        QVERIFY(recordSound(recorder));
        recorder.micStop();
        QVERIFY(tovi::test::waitFor([&] { return finished.count() == 2; }, kMediaWaitMs));
        QCOMPARE(finished.at(0).at(0).toString(), AudioConverter::outputPathFor(first));
        QCOMPARE(finished.at(1).at(0).toString(), AudioConverter::outputPathFor(second));
        QCOMPARE(probe(AudioConverter::outputPathFor(first)), QString("ogg/opus"));
        QCOMPARE(probe(AudioConverter::outputPathFor(second)), QString("ogg/opus"));
    }

    void cancelLeavesNothing()
    {
        RecordAudioBase recorder;
        QSignalSpy finished(&recorder, &RecordAudioBase::micAudioConvertFinished);
        recorder.micStart();
        QVERIFY(recorder.isRecording());
        QVERIFY(recordSound(recorder));
        recorder.micCancel();
        QTest::qWait(500);
        QCOMPARE(voiceFiles(), QStringList());
        QCOMPARE(finished.count(), 0);
        QVERIFY(!recorder.isRecording());
    }
};

TOVI_TEST_MAIN(TestVoiceMessage)
#include "tst_voicemessage.moc"
