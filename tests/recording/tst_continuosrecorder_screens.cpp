#include "TestSupport.h"

#include "MediaProbe.h"
#include "RecordingTestSupport.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/ContinuosRecorder.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

// Runs on a nested X display with two Xinerama heads side by side (see CMakeLists.txt):
// 640 x 480 at (0, 0) and 320 x 240 at (640, 0).

class TestContinuosRecorderScreens : public QObject
{
    Q_OBJECT

private slots:
    void nullAreaRecordsBothScreens_data()
    {
        QTest::addColumn<int>("method");
        QTest::newRow("x11grab") << 1;
        QTest::newRow("Qt grab") << 2;
    }

    void nullAreaRecordsBothScreens()
    {
        QFETCH(int, method);
        QCOMPARE(QGuiApplication::screens().size(), 2);
        PatternWindow left(QRect(0, 0, 640, 480), Qt::red);
        PatternWindow right(QRect(640, 0, 320, 240), Qt::blue);
        left.show();
        right.show();
        QVERIFY(QTest::qWaitForWindowExposed(&left));
        QVERIFY(QTest::qWaitForWindowExposed(&right));
        Settings* settings = Globals::instance().settings();
        settings->setScreenCaptureMethod(method);
        settings->setVideorecMaxFPS(15);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("screens.mp4"));
        auto* recorder = new ContinuosRecorder();
        std::atomic<bool> gone{false};
        int finished = 0;
        connect(recorder, &QObject::destroyed, [&] { gone = true; });
        connect(recorder, &ScreenRecorderBase::recordingFinished, this, [&] { ++finished; });
        int error = 0;
        QVERIFY(recorder->start(path, &error, QRect(), 1.0));
        QVERIFY(tovi::test::waitFor([&] { return recorder->saveBuffer(); }, 8000));
        recorder->stop();
        QVERIFY(tovi::test::waitFor([&] { return gone.load(); }, 20000));
        QVERIFY(tovi::test::waitFor([&] { return finished == 1; }));
        // The recorder's own thread object goes in the GUI thread's next deferred deletions.
        QTest::qWait(100);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY(info.video());
        QCOMPARE(info.video()->width, 960);
        QCOMPARE(info.video()->height, 480);
        const QVector<QImage> frames = MediaProbe::decodeFrames(path);
        QVERIFY(!frames.isEmpty());
        const QImage& last = frames.last();
        last.save(QStringLiteral(TOVI_BINARY_DIR "/continuous_two_screens_%1.png").arg(method));
        QVERIFY(nearColour(last.pixel(100, 100), Qt::red));
        QVERIFY(nearColour(last.pixel(800, 400), Qt::black));
        QVERIFY(nearColour(last.pixel(800, 120), Qt::blue));
    }
};

TOVI_TEST_MAIN(TestContinuosRecorderScreens)
#include "tst_continuosrecorder_screens.moc"
