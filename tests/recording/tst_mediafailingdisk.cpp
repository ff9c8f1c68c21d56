// Media files written on a disk that fails under them (EIO, a full disk): a copy of a voice
// message or video cut short is never kept as the whole file, and a voice recording the disk did
// not take whole is never handed over as recorded. The disk is the LD_PRELOAD library of
// tests/support/failwrites, loaded into this suite; the sound comes from the suite's own server.
#include "PipeSoundSource.h"
#include "TestHttpServer.h"
#include "FailingDiskPreload.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include "comments/CommentEditor.h"
#include "comments/MediaFileCache.h"
#include "core/Utils.h"
#include "recording/RecordAudioBase.h"
#include "widgets/ClickableLabel.h"

#include <QAudioDeviceInfo>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

constexpr int kMediaWaitMs = 60000;
constexpr int kWavHeaderBytes = 44;

const bool kPreloaded = tovi::test::startAgainWithFailingDisk(TOVI_FAILWRITES, "tst_mediafailingdisk");

using tovi::test::LogCapture;

// Runs pactl on the suite's sound server; its output, trimmed, into *output.
bool pactl(const QStringList& arguments, QString* output = nullptr)
{
    QProcess tool;
    tool.start(QStringLiteral("pactl"), arguments);
    const bool ran = tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (output)
        *output = QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    return ran;
}

bool defaultSourceIs(const QString& name)
{
    // The sound layer hears of a new default from the server in its own time.
    return tovi::test::waitFor([&] { return QAudioDeviceInfo::defaultInputDevice().deviceName() == name; },
                               kMediaWaitMs);
}

// A voice message as the service hands one out: a WAV head and `bytes` in all.
QByteArray voiceMessage(int bytes)
{
    QByteArray body("RIFF\0\0\0\0WAVEfmt ", 16);
    body.resize(bytes);
    for (int i = 16; i < bytes; ++i)
        body[i] = char(i * 7);
    return body;
}

} // namespace

class TestMediaFailingDisk : public QObject
{
    Q_OBJECT

    QTemporaryDir m_world;
    QString m_switch;

    void failDisk(const QString& prefix, const QByteArray& error, bool growthOnly)
    {
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", QFile::encodeName(prefix)));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_ERRNO", error));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_GROWTH", growthOnly ? "1" : "0"));
        QVERIFY(tovi::test::writeFile(m_switch, "on"));
    }
    void mendDisk() { QFile::remove(m_switch); }

    static QString voiceFolder() { return RecordAudioBase::folder() + QLatin1Char('/'); }

private slots:
    void initTestCase()
    {
        QVERIFY(kPreloaded);
        QVERIFY(m_world.isValid());
        m_switch = m_world.filePath(QStringLiteral("disk-fails"));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_SWITCH", QFile::encodeName(m_switch)));
        // The service runs here, where the media server does.
        setApiUrl(QStringLiteral("http://127.0.0.1/v2"));
    }

    void cleanup() { mendDisk(); }

    // A copy whose last bytes the disk refused (a small file is all in the file's buffer until
    // it closes) is not handed to the player nor kept: the next play fetches it again, whole.
    void cutShortCopyIsNotKept_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("growthOnly");
        QTest::addColumn<QString>("reason");
        QTest::newRow("failing disk") << QByteArray("EIO") << false << "Input/output error";
        QTest::newRow("full disk") << QByteArray("ENOSPC") << true << "No space left on device";
    }
    void cutShortCopyIsNotKept()
    {
        QFETCH(QByteArray, error);
        QFETCH(bool, growthOnly);
        QFETCH(QString, reason);
        const QByteArray body = voiceMessage(6000);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute(QStringLiteral("/voice.wav"), 200, body, TestHttpServer::Answer, "audio/wav");
        const QString url = server.url(QStringLiteral("/voice.wav"));
        MediaFileCache& cache = MediaFileCache::instance();
        cache.clear();
        QObject context;
        const auto fetch = [&](QString* path, QString* why) {
            bool called = false;
            cache.fetch(url, MediaFileCache::Kind::Voice, &context, [&](const QString& p, const QString& w) {
                called = true;
                *path = p;
                *why = w;
            });
            return tovi::test::waitFor([&] { return called; }, 30000);
        };

        failDisk(QDir::tempPath() + QStringLiteral("/tovi-media-"), error, growthOnly);
        QString path;
        QString why;
        {
            LogCapture log;
            QVERIFY(fetch(&path, &why));
            QVERIFY2(path.isEmpty(), qPrintable(QStringLiteral("handed over: %1 (%2 of %3 bytes)")
                                                     .arg(path).arg(QFileInfo(path).size()).arg(body.size())));
            QVERIFY2(why.contains(reason), qPrintable(why));
            QVERIFY2(log.text().contains(QLatin1String("MediaFileCache: media not fetched")), qPrintable(log.text()));
        }
        QVERIFY(cache.cachedPath(url).isEmpty());
        QCOMPARE(cache.totalBytes(), qint64(0));

        mendDisk();
        QVERIFY(fetch(&path, &why));
        QVERIFY2(!path.isEmpty(), qPrintable(why));
        QCOMPARE(server.requestCount(QStringLiteral("/voice.wav")), 2);
        QCOMPARE(tovi::test::readFile(path), body);
        // The refused copy left nothing behind.
        QCOMPARE(QFileInfo(path).dir().entryList(QDir::Files).size(), 1);
    }

    // A recording whose file the disk does not take whole: with its last sound still in the
    // file's buffer (a microphone that gives small pieces) or with only its header left to write
    // (one that gives 2 s pieces, written straight through). A failing disk takes none of the
    // ending: the recording is said to be not saved and its file goes. A full disk still takes
    // the header over the blocks the file has: what reached the disk is handed over, and the
    // user is told the rest could not be written. A voice message recorded earlier stays whole.
    void recordingTheDiskDidNotTake_data()
    {
        QTest::addColumn<bool>("smallPieces");
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<bool>("growthOnly");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("reason");
        QTest::newRow("small pieces, failing disk") << true << QByteArray("EIO") << false << false << "Input/output error";
        QTest::newRow("small pieces, disk refusing all") << true << QByteArray("ENOSPC") << false << false
                                                         << "No space left on device";
        QTest::newRow("small pieces, full disk") << true << QByteArray("ENOSPC") << true << true << "No space left on device";
        QTest::newRow("2 s pieces, failing disk") << false << QByteArray("EIO") << false << false << "Input/output error";
    }
    void recordingTheDiskDidNotTake()
    {
        QFETCH(bool, smallPieces);
        QFETCH(QByteArray, error);
        QFETCH(bool, growthOnly);
        QFETCH(bool, kept);
        QFETCH(QString, reason);
        QVERIFY2(qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "no PulseAudio test server: run `. scripts/pulse.sh; start_test_pulse` first");
        QVERIFY(!RecordAudioBase::folder().isEmpty());
        for (const QString& name : QDir(RecordAudioBase::folder()).entryList(QDir::Files))
            QFile::remove(voiceFolder() + name);
        const QString earlier = voiceFolder() + QStringLiteral("voice_message_2020-01-02_03-04-05.ogg");
        const QByteArray earlierBytes = voiceMessage(9000);
        QVERIFY(tovi::test::writeFile(earlier, earlierBytes));

        // The microphone: the pipe source writes 10 ms at a time; the server's sine source
        // hands its sound over in 2 s periods.
        tovi::test::PipeSoundSource pipe;
        QString previous;
        QVERIFY(pactl({QStringLiteral("get-default-source")}, &previous));
        const auto restore = qScopeGuard([&] {
            pactl({QStringLiteral("set-default-source"), previous});
            defaultSourceIs(previous);
            pipe.stop();
        });
        if (smallPieces) {
            QString why;
            QVERIFY2(pipe.start(m_world.path(), QStringLiteral("tovi_failing_disk_mic"), &why), qPrintable(why));
            QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("tovi_failing_disk_mic")}));
            QVERIFY(defaultSourceIs(QStringLiteral("tovi_failing_disk_mic")));
            pipe.setLevel(0.3);
        }

        RecordAudioBase recorder;
        QSignalSpy handed(&recorder, &RecordAudioBase::micAudioConvertFinished);
        QSignalSpy notSaved(&recorder, &RecordAudioBase::notSaved);
        QSignalSpy nothing(&recorder, &RecordAudioBase::nothingRecorded);
        QSignalSpy unavailable(&recorder, &RecordAudioBase::soundUnavailable);
        QSignalSpy interrupted(&recorder, &RecordAudioBase::interrupted);
        recorder.micStart();
        QVERIFY(recorder.isRecording());
        const QString wav = recorder.filePath();
        // Sound on the disk: for small pieces, a buffer of them written out.
        const qint64 onDisk = smallPieces ? kWavHeaderBytes + 16384 : kWavHeaderBytes;
        QVERIFY(tovi::test::waitFor([&] { return QFileInfo(wav).size() > onDisk; }, kMediaWaitMs));
        const qint64 takenBefore = QFileInfo(wav).size();

        LogCapture log;
        failDisk(voiceFolder(), error, growthOnly);
        recorder.micStop();
        QVERIFY(tovi::test::waitFor(
            [&] { return !handed.isEmpty() || !notSaved.isEmpty() || !nothing.isEmpty() || !unavailable.isEmpty(); },
            kMediaWaitMs));
        mendDisk();
        QCOMPARE(nothing.count(), 0);
        QCOMPARE(unavailable.count(), 0);
        QVERIFY2(recorder.errorString().contains(reason), qPrintable(recorder.errorString()));
        if (kept) {
            QCOMPARE(notSaved.count(), 0);
            QCOMPARE(handed.count(), 1);
            QVERIFY(!interrupted.isEmpty());
            QCOMPARE(wav, handed.first().first().toString());
            // A WAV whose header counts exactly what the disk holds, every byte taken before the
            // disk filled among it.
            const QByteArray file = tovi::test::readFile(wav);
            QVERIFY(file.size() >= takenBefore);
            QCOMPARE(file.left(4), QByteArray("RIFF"));
            QCOMPARE(qint64(qFromLittleEndian<quint32>(file.constData() + 40)), qint64(file.size() - kWavHeaderBytes));
            QCOMPARE(qint64(qFromLittleEndian<quint32>(file.constData() + 4)), qint64(file.size() - 8));
            QVERIFY(recorder.lastDurationMs() > 0);
        } else {
            QTest::qWait(200);
            QVERIFY2(handed.isEmpty(), qPrintable(QStringLiteral("handed over as recorded: %1")
                                                      .arg(handed.value(0).value(0).toString())));
            QCOMPARE(notSaved.count(), 1);
            QVERIFY(!QFileInfo::exists(wav));
            QVERIFY2(log.text().contains(QLatin1String("Audio recording not saved")), qPrintable(log.text()));
        }
        QCOMPARE(tovi::test::readFile(earlier), earlierBytes);
    }

    // The composer tells why its voice message is not attached, rather than blaming the
    // microphone.
    void composerSaysTheMessageWasNotSaved()
    {
        QVERIFY(qEnvironmentVariableIsSet("PULSE_SERVER"));
        QWidget window;
        auto* editor = new CommentEditor(&window);
        window.resize(400, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy shown(editor, &BaseEditor::statusShowed);
        ClickableLabel* mic = editor->micLabel();
        QElapsedTimer held;
        held.start();
        QTest::mousePress(mic, Qt::LeftButton, {}, mic->rect().center());
        RecordAudioBase* recorder = editor->recorder();
        QVERIFY(recorder->isRecording());
        const QString wav = recorder->filePath();
        // Held as a message is, not clicked.
        QVERIFY(tovi::test::waitFor(
            [&] { return QFileInfo(wav).size() > kWavHeaderBytes && held.elapsed() > 2 * BaseEditor::kMinimumHoldMs; },
            kMediaWaitMs));
        failDisk(voiceFolder(), "EIO", false);
        QTest::mouseRelease(mic, Qt::LeftButton, {}, mic->rect().center());
        const QString said = QStringLiteral("The voice message could not be saved: the file could not be written "
                                            "(Input/output error).");
        QVERIFY2(tovi::test::waitFor([&] { return !shown.isEmpty() && shown.last().at(0).toString() == said; },
                                     kMediaWaitMs),
                 qPrintable(shown.isEmpty() ? QString() : shown.last().at(0).toString()));
        QVERIFY(editor->attachments().isEmpty());
        QVERIFY(!QFileInfo::exists(wav));
    }
};

QTEST_MAIN(TestMediaFailingDisk)
#include "tst_mediafailingdisk.moc"
