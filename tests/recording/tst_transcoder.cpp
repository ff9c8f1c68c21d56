#include "TestSupport.h"

#include "MediaProbe.h"
#include "RecordingTestSupport.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/FfmpegTool.h"
#include "recording/ScreenshotEncoder.h"
#include "recording/Transcoder.h"
#include "shell/WaitSaved.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

// Trimming against the real ffmpeg and against small fake tools that fail in each way.
class TestTranscoder : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_root;
    QString m_master;
    QString m_dir;
    QString m_ffmpeg;

    // Small shell scripts standing in for the tool; the output path is the last argument.
    QString writeTool(const QString& name, const QString& body)
    {
        const QString path = m_root.filePath("tools/" + name);
        QDir().mkpath(QFileInfo(path).path());
        tovi::test::writeFile(path,
                              ("#!/bin/sh\nfor a; do out=$a; done\n" + body + "\n").toUtf8(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // Runs ffmpeg after noting its arguments and the folder of its input as it starts.
    QString spyTool()
    {
        return writeTool("spy",
                         QString("printf '%s\\n' \"$@\" > \"%1/spy-args\"\n"
                                 "ls \"$(dirname \"$3\")\" > \"%1/spy-ls\"\n"
                                 "exec \"%2\" \"$@\"")
                             .arg(m_root.path(), m_ffmpeg));
    }

    QStringList spyArguments() const
    {
        return QString::fromUtf8(tovi::test::readFile(m_root.filePath("spy-args"))).split('\n', Qt::SkipEmptyParts);
    }

    QStringList spyListing() const
    {
        return QString::fromUtf8(tovi::test::readFile(m_root.filePath("spy-ls"))).split('\n', Qt::SkipEmptyParts);
    }

    QString copyClip(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile::remove(path);
        if (!QFile::copy(m_master, path))
            return {};
        return path;
    }

    static QByteArray digest(const QString& path)
    {
        return QCryptographicHash::hash(tovi::test::readFile(path), QCryptographicHash::Sha256);
    }

    // Runs a trim to its end (the object deletes itself); false on a time-out.
    static bool trim(const QString& input, const QString& output, qint64 start, qint64 end)
    {
        QPointer<Transcoder> transcoder = new Transcoder(input, output, start, end, QPoint(300, 300));
        return gone(transcoder);
    }

    // qWait, unlike a bare processEvents, also runs the deletion the object scheduled for itself
    // when its tool did not start.
    static bool gone(const QPointer<Transcoder>& transcoder, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (transcoder && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        return transcoder.isNull();
    }

    static QJsonObject probe(const QString& path, const QString& entries)
    {
        QProcess ffprobe;
        ffprobe.start("ffprobe", {"-v", "error", "-show_entries", entries, "-of", "json", path});
        if (!ffprobe.waitForFinished(20000) || ffprobe.exitCode() != 0)
            return {};
        return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    }

    static QMessageBox* messageBox(const QString& title)
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible() && box->windowTitle() == title)
                return box;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        m_ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        QVERIFY2(!m_ffmpeg.isEmpty(), "ffmpeg is missing (scripts/deps.sh)");
        QVERIFY(!QStandardPaths::findExecutable("ffprobe").isEmpty());
        QVERIFY(m_root.isValid());
        // Four seconds of 25 fps video with sound.
        m_master = m_root.filePath("master.mp4");
        QProcess make;
        make.start(m_ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4",
                              "-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264",
                              "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
                              m_master});
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
    }

    void init()
    {
        m_dir = m_root.filePath(QStringLiteral("case-%1").arg(QRandomGenerator::global()->generate()));
        QVERIFY(QDir().mkpath(m_dir));
        FfmpegTool::setPathOverride({});
        FfmpegTool::setSilenceLimitMs(0);
    }

    void cleanup()
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget) || qobject_cast<WaitSaved*>(widget))
                widget->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        FfmpegTool::setPathOverride({});
        FfmpegTool::setSilenceLimitMs(0);
    }

    void timeStamps_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("start") << qint64(1500) << "00:00:01.500";
        QTest::newRow("end") << qint64(61500) << "00:01:01.500";
        QTest::newRow("minute and a quarter") << qint64(65250) << "00:01:05.250";
        QTest::newRow("zero") << qint64(0) << "00:00:00.000";
        QTest::newRow("a day wraps") << qint64(86400000 + 1000) << "00:00:01.000";
    }
    void timeStamps()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, stamp);
        QCOMPARE(Transcoder::timeStamp(ms), stamp);
    }

    void arguments()
    {
        const QStringList arguments = Transcoder::toolArguments("/a/in.mp4", 1500, 61500, "/a/out.mp4");
        QCOMPARE(arguments,
                 (QStringList{"-y", "-i", "/a/in.mp4", "-ss", "00:00:01.500", "-to", "00:01:01.500",
                              "-c:v", "libx264", "-preset", "ultrafast", "-vf",
                              "scale=trunc(iw/2)*2:trunc(ih/2)*2", "-map", "0:v:0?", "-c:a", "copy",
                              "-map", "0:a?", "-sn", "-map_chapters", "0", "-map_metadata", "0", "-f",
                              "mp4", "-movflags", "+faststart", "-threads", "0", "-avoid_negative_ts",
                              "make_zero", "-hide_banner", "/a/out.mp4"}));
    }

    void progress_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<qint64>("divisor");
        QTest::addColumn<int>("percent");
        const qint64 divisor = (61500 - 1500) / 100;
        QTest::newRow("half") << QByteArray("frame=  750 fps=250 q=-1.0 size=  512kB time=00:00:30.00 bitrate=")
                              << divisor << 50;
        QTest::newRow("past the end is 99") << QByteArray("size=1kB time=00:01:05.00 bitrate=1") << divisor << 99;
        QTest::newRow("no time field") << QByteArray("Press [q] to stop, [?] for help") << divisor << 0;
        QTest::newRow("not yet known") << QByteArray("time=N/A bitrate=N/A") << divisor << 0;
        QTest::newRow("text after a zero byte is not read")
            << QByteArray("frame=1\0time=00:00:30.00", 24) << divisor << 0;
        QTest::newRow("range under 100 ms") << QByteArray("time=00:00:00.05") << qint64(50 / 100) << 0;
    }
    void progress()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(qint64, divisor);
        QFETCH(int, percent);
        QCOMPARE(Transcoder::progressOf(chunk, divisor), percent);
    }

    void temporaryName_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("temporary");
        QTest::newRow("plain") << "clip.mp4" << QStringList{} << "clip_trim.mp4";
        QTest::newRow("after the first dot") << "clip.v2.mp4" << QStringList{} << "clip_trim.v2.mp4";
        QTest::newRow("taken") << "clip.mp4" << QStringList{"clip_trim.mp4"} << "clip_trim_2.mp4";
        QTest::newRow("taken twice") << "clip.mp4" << QStringList{"clip_trim.mp4", "clip_trim_2.mp4"}
                                     << "clip_trim_3.mp4";
    }
    void temporaryName()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, existing);
        QFETCH(QString, temporary);
        // The folder is named like the file: only the file's name changes.
        const QString folder = m_dir + "/clip";
        QDir().mkpath(folder);
        for (const QString& name : existing)
            QVERIFY(tovi::test::writeFile(folder + "/" + name, "taken"));
        QCOMPARE(Transcoder::temporaryNameFor(folder + "/" + file), folder + "/" + temporary);
    }

    void trimsToANewFileWithMp4Appended()
    {
        FfmpegTool::setPathOverride(spyTool());
        const QString input = copyClip(m_dir + "/other.mp4");
        QSignalSpy gallery(&Globals::instance(), &Globals::screenGalleryUpdate);
        QVERIFY(trim(input, m_dir + "/clip", 1000, 2500));
        QCOMPARE(spyArguments().value(2), input);
        QCOMPARE(spyArguments().last(), m_dir + "/clip.mp4");
        QVERIFY(QFileInfo(m_dir + "/clip.mp4").size() > 0);
        QCOMPARE(digest(input), digest(m_master));
        QCOMPARE(gallery.count(), 1);
        QCOMPARE(gallery.at(0).at(0).toBool(), false);

        // The cut decodes, keeps its sound, and its video lasts the range within one frame.
        const QJsonObject video = probe(m_dir + "/clip.mp4", "stream=codec_name,duration");
        const QJsonArray streams = video.value("streams").toArray();
        QCOMPARE(streams.size(), 2);
        QCOMPARE(streams.at(0).toObject().value("codec_name").toString(), QString("h264"));
        QCOMPARE(streams.at(1).toObject().value("codec_name").toString(), QString("aac"));
        const double seconds = streams.at(0).toObject().value("duration").toString().toDouble();
        QVERIFY2(qAbs(seconds - 1.5) <= 0.04 + 1e-6, qPrintable(QString::number(seconds)));
        QProcess decode;
        decode.start(m_ffmpeg, {"-v", "error", "-i", m_dir + "/clip.mp4", "-f", "null", "-"});
        QVERIFY(decode.waitForFinished(30000));
        QCOMPARE(decode.exitCode(), 0);
        QCOMPARE(decode.readAllStandardError(), QByteArray());
        // The index before the data, so a shared trim streams.
        QVERIFY(MediaProbe::indexFirst(m_dir + "/clip.mp4"));
    }

    // An HD recording's colours and the tags that say how they were converted go through a
    // trim: untagged, players read HD by another matrix.
    void trimKeepsTheColours()
    {
        FfmpegTool::setPathOverride(m_ffmpeg);
        Globals::instance().settings()->setUseAudioDevice(false);
        const QSize size(1280, 720);
        const QVector<QColor> colours{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(128, 128, 128)};
        QImage picture(size, QImage::Format_RGB32);
        QVector<QPoint> middles;
        {
            QPainter painter(&picture);
            for (int i = 0; i < colours.size(); ++i) {
                const QRect quarter(i % 2 * size.width() / 2, i / 2 * size.height() / 2, size.width() / 2,
                                    size.height() / 2);
                painter.fillRect(quarter, colours.at(i));
                middles.append(quarter.center());
            }
        }
        const QString input = m_dir + "/colours.mp4";
        ScreenshotEncoder encoder;
        QSignalSpy finished(&encoder, &ScreenshotEncoder::finished);
        int error = 0;
        QVERIFY(encoder.start(size, input, 30, &error, false));
        for (int i = 0; i < 60; ++i)
            encoder.queueFrame(i * 33, picture);
        encoder.stop();
        QCOMPARE(finished.count(), 1);

        QVERIFY(trim(input, m_dir + "/cut", 500, 1500));
        const MediaProbe::Info info = MediaProbe::probe(m_dir + "/cut.mp4");
        QVERIFY(info.video());
        QCOMPARE(MediaProbe::colourTags(*info.video()), kRecordingColourTags);
        const QVector<QImage> frames = MediaProbe::decodeFrames(m_dir + "/cut.mp4", 1);
        QCOMPARE(frames.size(), 1);
        for (int i = 0; i < colours.size(); ++i) {
            const QRgb pixel = frames.first().pixel(middles.at(i));
            QVERIFY2(nearColour(pixel, colours.at(i), 10),
                     qPrintable(QStringLiteral("%1 reads as %2,%3,%4").arg(colours.at(i).name())
                                    .arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel))));
        }
    }

    void trimsInPlace_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("outputSpelling");
        QTest::newRow("same text") << "" << "%1/clip.mp4";
        QTest::newRow("folder named like the file") << "/clip" << "%1/clip.mp4";
        QTest::newRow("dot-slash spelling") << "" << "%1/./clip.mp4";
        QTest::newRow("without the ending") << "" << "%1/clip";
    }
    void trimsInPlace()
    {
        QFETCH(QString, folder);
        QFETCH(QString, outputSpelling);
        FfmpegTool::setPathOverride(spyTool());
        const QString dir = m_dir + folder;
        const QString input = copyClip(dir + "/clip.mp4");
        QSignalSpy gallery(&Globals::instance(), &Globals::screenGalleryUpdate);
        QVERIFY(trim(input, outputSpelling.arg(dir), 500, 2000));

        // While the tool ran the source had the temporary name, and the tool wrote its old one.
        QCOMPARE(spyArguments().value(2), dir + "/clip_trim.mp4");
        QCOMPARE(spyArguments().last(), dir + "/clip.mp4");
        QVERIFY(spyListing().contains("clip_trim.mp4"));
        QVERIFY(!spyListing().contains("clip.mp4"));
        QVERIFY(QFileInfo(dir).isDir());

        QVERIFY(!QFileInfo::exists(dir + "/clip_trim.mp4"));
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"clip.mp4"});
        const QJsonArray streams = probe(input, "stream=duration").value("streams").toArray();
        QVERIFY(!streams.isEmpty());
        const double seconds = streams.at(0).toObject().value("duration").toString().toDouble();
        QVERIFY2(qAbs(seconds - 1.5) <= 0.04 + 1e-6, qPrintable(QString::number(seconds)));
        QCOMPARE(gallery.count(), 1);
    }

    void takenTemporaryNameIsLeftAlone()
    {
        FfmpegTool::setPathOverride(spyTool());
        const QString input = copyClip(m_dir + "/clip.mp4");
        QVERIFY(tovi::test::writeFile(m_dir + "/clip_trim.mp4", "someone else's file"));
        QVERIFY(trim(input, input, 500, 2000));
        QCOMPARE(spyArguments().value(2), m_dir + "/clip_trim_2.mp4");
        QCOMPARE(tovi::test::readFile(m_dir + "/clip_trim.mp4"), QByteArray("someone else's file"));
        QVERIFY(!QFileInfo::exists(m_dir + "/clip_trim_2.mp4"));
        QVERIFY(QFileInfo(input).size() > 0);
    }

    void progressIsLoggedOnlyFromTimeFields()
    {
        // Prints a chunk without "time=", one at half the range, then copies the input.
        FfmpegTool::setPathOverride(writeTool(
            "progress", "printf 'frame=1 fps=0.0 q=0.0 size=0kB' >&2\nsleep 0.3\n"
                        "printf 'frame=2 size=1kB time=00:00:30.00 bitrate=1' >&2\nsleep 0.3\n"
                        "cp \"$3\" \"$out\""));
        static QStringList progressLines;
        progressLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& message) {
                if (message.startsWith("Transcoder::ffmpeg  "))
                    progressLines << message;
            });
        const QString input = copyClip(m_dir + "/in.mp4");
        const bool finished = trim(input, m_dir + "/out.mp4", 1500, 61500);
        qInstallMessageHandler(previous);
        QVERIFY(finished);
        QCOMPARE(progressLines.size(), 1);
        QVERIFY2(progressLines.at(0).startsWith("Transcoder::ffmpeg  50 "), qPrintable(progressLines.at(0)));
    }

    void shortRangeShowsNoProgress()
    {
        FfmpegTool::setPathOverride(writeTool(
            "progress", "printf 'time=00:00:00.04 ' >&2\nsleep 0.2\ncp \"$3\" \"$out\""));
        const QString input = copyClip(m_dir + "/in.mp4");
        QVERIFY(trim(input, m_dir + "/out.mp4", 0, 50));
        QVERIFY(QFileInfo(m_dir + "/out.mp4").size() > 0);
    }

    void missingToolLeavesTheSource()
    {
        const QString missing = m_root.filePath("tools/no-ffmpeg");
        FfmpegTool::setPathOverride(missing);
        const QString input = copyClip(m_dir + "/clip.mp4");
        QSignalSpy gallery(&Globals::instance(), &Globals::screenGalleryUpdate);
        QVERIFY(trim(input, input, 500, 2000));
        QMessageBox* box = messageBox("FFMPEG not found!");
        QVERIFY(box);
        QCOMPARE(box->text(), QString("No FFmpeg in %1!").arg(missing));
        QCOMPARE(digest(input), digest(m_master));
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{"clip.mp4"});
        QCOMPARE(gallery.count(), 0);
    }

    void failedTrimRestoresTheSource_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("inPlace");
        const QString partial = "printf 'partial' > \"$out\"\n";
        const QString exit1 = partial + "echo 'Error while filtering' >&2\nexit 1";
        const QString crash = partial + "kill -SEGV $$";
        // Longer than a trim is waited for: only the silence limit ends it in time.
        const QString hang = partial + "exec sleep 120";
        const QString empty = ": > \"$out\"\nexit 0";
        for (bool inPlace : {true, false}) {
            const char* where = inPlace ? "in place" : "new file";
            QTest::addRow("exit 1, %s", where) << exit1 << inPlace;
            QTest::addRow("crash, %s", where) << crash << inPlace;
            QTest::addRow("hang, %s", where) << hang << inPlace;
            QTest::addRow("empty output, %s", where) << empty << inPlace;
        }
    }
    void failedTrimRestoresTheSource()
    {
        QFETCH(QString, body);
        QFETCH(bool, inPlace);
        FfmpegTool::setPathOverride(writeTool("failing", body));
        FfmpegTool::setSilenceLimitMs(800);
        const QString input = copyClip(m_dir + "/clip.mp4");
        const QString output = inPlace ? input : m_dir + "/cut.mp4";
        QSignalSpy gallery(&Globals::instance(), &Globals::screenGalleryUpdate);
        QVERIFY(trim(input, output, 500, 2000));

        QCOMPARE(digest(input), digest(m_master));
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{"clip.mp4"});
        QCOMPARE(gallery.count(), 0);
        QMessageBox* box = messageBox("Trimming failed");
        QVERIFY(box);
        QVERIFY2(box->text().contains(input), qPrintable(box->text()));
    }

    void replacedFileSurvivesAFailureThatNeverTouchedIt()
    {
        FfmpegTool::setPathOverride(writeTool("failing", "exit 1"));
        const QString input = copyClip(m_dir + "/clip.mp4");
        QVERIFY(tovi::test::writeFile(m_dir + "/cut.mp4", "an older cut"));
        QVERIFY(trim(input, m_dir + "/cut.mp4", 500, 2000));
        QCOMPARE(tovi::test::readFile(m_dir + "/cut.mp4"), QByteArray("an older cut"));
        QVERIFY(messageBox("Trimming failed"));
    }

    void panelShowsWhileTheToolRuns()
    {
        FfmpegTool::setPathOverride(writeTool(
            "slow", "printf 'time=00:00:00.75 ' >&2\nsleep 0.5\ncp \"$3\" \"$out\""));
        const QString input = copyClip(m_dir + "/clip.mp4");
        QPointer<Transcoder> transcoder = new Transcoder(input, m_dir + "/cut.mp4", 0, 1500, QPoint(400, 300));
        QPointer<WaitSaved> panel;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<WaitSaved*>(widget))
                panel = found;
        QVERIFY(panel);
        // Shown on the next turn, and the tool started once it painted.
        QTRY_VERIFY(panel && panel->isVisible());
        QCOMPARE(panel->text(), QString("Saving file cut"));
        QCOMPARE(panel->geometry().center(), QPoint(400, 300));
        QVERIFY(panel->windowFlags() & Qt::WindowStaysOnTopHint);
        QTRY_COMPARE(panel ? panel->value() : -1, 50);
        QVERIFY(gone(transcoder, 20000));
        QTRY_VERIFY(panel.isNull());
    }

    // The tool starts on a later turn: a trim ended before then gives the source its name back
    // and never runs the tool.
    void endedBeforeTheToolStartsRestoresTheSource()
    {
        const QString ran = m_root.filePath("marker-ran");
        QFile::remove(ran);
        FfmpegTool::setPathOverride(writeTool("marker", QString("touch \"%1\"\nexit 1").arg(ran)));
        const QString input = copyClip(m_dir + "/clip.mp4");
        auto* transcoder = new Transcoder(input, input, 500, 2000, QPoint(300, 300));
        QVERIFY(QFileInfo::exists(m_dir + "/clip_trim.mp4"));
        delete transcoder;
        QCOMPARE(digest(input), digest(m_master));
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{"clip.mp4"});
        QTest::qWait(300);
        QVERIFY(!QFileInfo::exists(ran));
        QVERIFY(!messageBox("Trimming failed"));
    }

    // Last: the application runs its event loop once and quits.
    void quittingDuringATrimRestoresTheSource()
    {
        // The tool hangs for longer than the suite may run: the quit returns only if it does not
        // wait for the tool.
        FfmpegTool::setPathOverride(writeTool("hang", "printf 'partial' > \"$out\"\nexec sleep 3600"));
        const QString input = copyClip(m_dir + "/clip.mp4");
        QPointer<Transcoder> transcoder = new Transcoder(input, input, 500, 2000, QPoint(300, 300));
        QVERIFY(QFileInfo::exists(m_dir + "/clip_trim.mp4"));
        QTimer::singleShot(300, qApp, &QCoreApplication::quit);
        qApp->exec();
        QCOMPARE(digest(input), digest(m_master));
        QCOMPARE(QDir(m_dir).entryList(QDir::Files), QStringList{"clip.mp4"});
        QVERIFY(!messageBox("Trimming failed"));
        QTRY_VERIFY(transcoder.isNull());
    }
};

TOVI_TEST_MAIN(TestTranscoder)
#include "tst_transcoder.moc"
