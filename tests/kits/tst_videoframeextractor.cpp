#include "MediaClips.h"
#include "OddVideos.h"
#include "TestSupport.h"

#include "kits/VideoFrameExtractor.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

using QtAV::VideoFrame;
using QtAV::VideoFrameExtractor;

// First-frame extraction with the FFmpeg libraries, on the shared worker pool.
class TestVideoFrameExtractor : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_redBlue;
    QString m_hd;
    QString m_oddVideos;

    // Set in the copy of this suite that decodes the odd videos under glibc's checking allocator:
    // the folder the first copy made them in.
    static QString oddVideosFolder() { return qEnvironmentVariable("TOVI_ODD_VIDEOS"); }

    static QRgb centre(const QImage& image) { return image.pixel(image.width() / 2, image.height() / 2); }
    static bool near(QRgb a, QColor b)
    {
        return std::abs(qRed(a) - b.red()) < 40 && std::abs(qGreen(a) - b.green()) < 40
            && std::abs(qBlue(a) - b.blue()) < 40;
    }

    // One extraction to its end; the spy's first argument is the frame.
    static VideoFrame extract(const QString& path, qint64 position, const QSize& target = {},
                              bool async = true)
    {
        VideoFrameExtractor extractor;
        extractor.setTargetSize(target);
        QSignalSpy frames(&extractor, &VideoFrameExtractor::frameExtracted);
        extractor.setAsync(async);
        extractor.setSource(path);
        extractor.setPosition(position);
        extractor.setPrecision(100);
        if (!frames.wait(60000))
            return {};
        return frames.first().first().value<VideoFrame>();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QString error;
        m_oddVideos = oddVideosFolder();
        if (!m_oddVideos.isEmpty())
            return;
        m_oddVideos = m_dir.filePath("odd");
        QVERIFY2(tovi::test::makeOddVideos(m_oddVideos, &error), qPrintable(error));
        m_redBlue = m_dir.filePath("redblue.mp4");
        QVERIFY2(tovi::test::makeTwoColourClip(m_redBlue, "red", "blue", 1.0, {160, 120}, &error), qPrintable(error));
        m_hd = m_dir.filePath("hd.mp4");
        tovi::test::ClipSpec hd;
        hd.seconds = 0.5;
        hd.size = {1920, 1080};
        QVERIFY2(tovi::test::makeClip(m_hd, hd, &error), qPrintable(error));
    }

    void firstFrameAtItsOwnSize()
    {
        const VideoFrame frame = extract(m_redBlue, 0);
        QVERIFY(frame.isValid());
        QCOMPARE(frame.size(), QSize(160, 120));
        QCOMPARE(frame.timestamp(), 0);
        const QImage image = frame.toImage(QImage::Format_ARGB32);
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        QVERIFY2(near(centre(image), Qt::red), qPrintable(QColor(centre(image)).name()));
        QCOMPARE(qAlpha(centre(image)), 255);
    }

    void frameAtAPosition_data()
    {
        QTest::addColumn<qint64>("position");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("start") << qint64(0) << QColor(Qt::red);
        QTest::newRow("inside the first second") << qint64(600) << QColor(Qt::red);
        QTest::newRow("second colour") << qint64(1500) << QColor(Qt::blue);
    }
    void frameAtAPosition()
    {
        QFETCH(qint64, position);
        QFETCH(QColor, colour);
        const VideoFrame frame = extract(m_redBlue, position);
        QVERIFY(frame.isValid());
        QVERIFY(frame.timestamp() >= position - 100);
        QVERIFY2(near(centre(frame.toImage()), colour), qPrintable(QColor(centre(frame.toImage())).name()));
    }

    // A thumbnail never needs the full picture: 1080p comes back just covering the target.
    void targetSizeCoversWithoutUpscaling_data()
    {
        QTest::addColumn<QSize>("target");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("square thumbnail") << QSize(250, 250) << QSize(444, 250);
        QTest::newRow("wide target") << QSize(400, 100) << QSize(400, 225);
        QTest::newRow("larger than the video") << QSize(4000, 4000) << QSize(1920, 1080);
        QTest::newRow("no target") << QSize() << QSize(1920, 1080);
    }
    void targetSizeCoversWithoutUpscaling()
    {
        QFETCH(QSize, target);
        QFETCH(QSize, expected);
        const VideoFrame frame = extract(m_hd, 0, target);
        QVERIFY(frame.isValid());
        QCOMPARE(frame.size(), expected);
    }

    void synchronousExtraction()
    {
        VideoFrameExtractor extractor;
        QSignalSpy frames(&extractor, &VideoFrameExtractor::frameExtracted);
        extractor.setAutoExtract(false);
        extractor.setAsync(false);
        extractor.setSource(m_redBlue);
        QCOMPARE(frames.count(), 0);
        extractor.extract();
        QCOMPARE(frames.count(), 1);
        QVERIFY(frames.first().first().value<VideoFrame>().isValid());
    }

    // A file that is there but holds no picture is an invalid frame (shown as a placeholder);
    // nothing to open at all is an error.
    void undecodableAndMissingFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("expectError");
        QTest::newRow("garbage") << QByteArray(4096, 'x') << true << false;
        QTest::newRow("empty file") << QByteArray() << true << false;
        QTest::newRow("truncated mp4") << QByteArray("truncated") << true << false;
        QTest::newRow("missing") << QByteArray() << false << true;
    }
    void undecodableAndMissingFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, create);
        QFETCH(bool, expectError);
        const QString path = m_dir.filePath(QStringLiteral("bad-%1.mp4").arg(QTest::currentDataTag()).replace(' ', '_'));
        if (create) {
            QByteArray bytes = content;
            if (content == "truncated")
                bytes = tovi::test::readFile(m_redBlue).left(2000);
            QVERIFY(tovi::test::writeFile(path, bytes));
        }
        VideoFrameExtractor extractor;
        QSignalSpy frames(&extractor, &VideoFrameExtractor::frameExtracted);
        QSignalSpy errors(&extractor, &VideoFrameExtractor::error);
        extractor.setSource(path);
        extractor.setPosition(0);
        QVERIFY(tovi::test::waitFor([&] { return frames.count() + errors.count() > 0; }));
        QTest::qWait(50);
        QCOMPARE(errors.count(), expectError ? 1 : 0);
        QCOMPARE(frames.count(), expectError ? 0 : 1);
        if (!expectError)
            QVERIFY(!frames.first().first().value<VideoFrame>().isValid());
    }

    // Whatever a recordings folder holds decodes to a picture of the video's own shape (scaled down
    // only, as for the gallery's thumbnails, or at its own size), or to none; nothing else.
    void oddVideos_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("mayDecode");
        for (const tovi::test::OddVideo& video : tovi::test::oddVideos())
            QTest::newRow(qPrintable(video.label)) << video.fileName << video.size << video.mayDecode;
    }
    void oddVideos()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(bool, mayDecode);
        const QString path = QDir(m_oddVideos).filePath(file);
        for (const QSize& target : {QSize(135, 135), QSize()}) {
            QString error;
            bool opened = false;
            const VideoFrame frame = VideoFrameExtractor::decode(path, 0, 10000, target, &error, &opened);
            QVERIFY(opened);
            if (mayDecode)
                continue;
            QCOMPARE(frame.isValid(), !size.isEmpty());
            if (size.isEmpty())
                continue;
            QVERIFY2(frame.width() <= size.width() && frame.height() <= size.height(),
                     qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
            if (target.isEmpty())
                QCOMPARE(frame.size(), size);
            else
                QVERIFY(frame.width() >= std::min(size.width(), target.width())
                        && frame.height() >= std::min(size.height(), target.height()));
            // Written up to its last pixel (the test pattern is opaque in every format).
            const QImage image = frame.toImage();
            QCOMPARE(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 255);
        }
    }

    // The scaler writes with vector stores past the end of some lines; glibc's checking allocator
    // (libc_malloc_debug) marks the bytes after every block and aborts the process when one of
    // them changed. A copy of this suite decodes the odd videos under it.
    void oddVideosUnderCheckingAllocator()
    {
        if (!oddVideosFolder().isEmpty())
            QSKIP("the copy under the checking allocator");
        const QString checker = QStringLiteral("/lib/x86_64-linux-gnu/libc_malloc_debug.so.0");
        if (!QFileInfo::exists(checker))
            QSKIP("glibc's malloc_debug library is not installed");
        QProcess copy;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LD_PRELOAD", checker);
        environment.insert("MALLOC_CHECK_", "3");
        environment.insert("TOVI_ODD_VIDEOS", m_oddVideos);
        copy.setProcessEnvironment(environment);
        copy.setProcessChannelMode(QProcess::MergedChannels);
        copy.start(QCoreApplication::applicationFilePath(), {"oddVideos"});
        QVERIFY(copy.waitForFinished(240000));
        const QByteArray output = copy.readAll();
        QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, output.right(3000).constData());
    }

    // Results come back on the GUI thread, and a page of many videos decodes only a few at a time.
    void boundedPoolDeliversOnTheGuiThread()
    {
        VideoFrameExtractor::setMaxConcurrent(2);
        VideoFrameExtractor::resetPeakRunning();
        std::vector<std::unique_ptr<VideoFrameExtractor>> extractors;
        int delivered = 0;
        bool allOnGuiThread = true;
        for (int i = 0; i < 12; ++i) {
            auto extractor = std::make_unique<VideoFrameExtractor>();
            connect(extractor.get(), &VideoFrameExtractor::frameExtracted, this, [&](const VideoFrame& frame) {
                allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
                delivered += frame.isValid() ? 1 : 0;
            });
            extractor->setTargetSize({100, 100});
            extractor->setSource(m_hd);
            extractor->setPosition(0);
            extractors.push_back(std::move(extractor));
        }
        QVERIFY(tovi::test::waitFor([&] { return delivered == 12; }));
        QVERIFY(allOnGuiThread);
        QVERIFY2(VideoFrameExtractor::peakRunning() <= 2, qPrintable(QString::number(VideoFrameExtractor::peakRunning())));
        QCOMPARE(VideoFrameExtractor::pending(), 0);
        VideoFrameExtractor::setMaxConcurrent(4);
    }

    // Extractors deleted while their pictures decode (or wait in the pool) report nothing.
    void deletedExtractorsStaySilent()
    {
        int signals_ = 0;
        std::vector<VideoFrameExtractor*> extractors;
        for (int i = 0; i < 20; ++i) {
            auto* extractor = new VideoFrameExtractor;
            connect(extractor, &VideoFrameExtractor::frameExtracted, this, [&] { ++signals_; });
            extractor->setAutoExtract(false);
            extractor->setSource(m_hd);
            extractor->extract();
            extractors.push_back(extractor);
        }
        // Some start decoding meanwhile (and some finish); none of their results is delivered
        // before the deletion, as the event loop does not run in between.
        QTest::qSleep(40);
        qDeleteAll(extractors);
        QVERIFY(tovi::test::waitFor([] { return VideoFrameExtractor::pending() == 0; }));
        QTest::qWait(50);
        QCOMPARE(signals_, 0);
    }
};

TOVI_TEST_MAIN(TestVideoFrameExtractor)
#include "tst_videoframeextractor.moc"
