#include "TestSupport.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "recording/ContinuosRecorder.h"
#include "timetracking/KeyMouseEventsTracker.h"

#include <QDesktopWidget>
#include <QPixmap>
#include <QPointer>
#include <QSettings>

class TestGlobals : public QObject
{
    Q_OBJECT
private slots:
    void singleInstance() { QCOMPARE(&Globals::instance(), &Globals::instance()); }

    void lazyGettersCreateOnce()
    {
        Globals& g = Globals::instance();
        QVERIFY(g.settings());
        QCOMPARE(g.settings(), g.settings());
        QCOMPARE(g.lastScreenshotPixmap(), g.lastScreenshotPixmap());
        QVERIFY(g.lastScreenshotPixmap()->isNull());
        QCOMPARE(g.cacheManager(), g.cacheManager());
        QVERIFY(QMetaType::type("ImagesProp") != QMetaType::UnknownType);
        QCOMPARE(g.captureFrame(), g.captureFrame());
        QCOMPARE(g.continuousRecorder(), g.continuousRecorder());
        QCOMPARE(g.updateController(), g.updateController());
    }

    void destroyedOverlayIsRebuiltWithAreas()
    {
        Globals& g = Globals::instance();
        g.initCaptureFrame();
        CaptureFrame* first = g.captureFrame();
        first->setVideoCapture(false);
        emit first->framePainted(QRect(10, 20, 300, 200));
        first->setVideoCapture(true);
        emit first->framePainted(QRect(1, 2, 640, 480));
        QCOMPARE(g.lastSelectedArea(0), QRect(10, 20, 300, 200));
        QCOMPARE(g.lastSelectedArea(1), QRect(1, 2, 640, 480));
        QCOMPARE(g.lastSelectedArea(5), QRect(1, 2, 640, 480));

        QSignalSpy started(&g, &Globals::recordingStarted);
        emit first->recordingStarted();
        QCOMPARE(started.count(), 1);

        delete first;
        CaptureFrame* second = g.captureFrame();
        QVERIFY(second);
        QCOMPARE(second->selectionRect(), QRect(10, 20, 300, 200));
        QCOMPARE(second->lastRecordRect(), QRect(1, 2, 640, 480));
        emit second->recordingStarted();
        QCOMPARE(started.count(), 2);
    }

    void continuousRecorderIsReleasedAndRebuilt()
    {
        Globals& g = Globals::instance();
        ContinuosRecorder* first = g.continuousRecorder();
        QPointer<ContinuosRecorder> watch(first);
        g.deleteContinuousRecorder();
        QTRY_VERIFY(watch.isNull());
        ContinuosRecorder* second = g.continuousRecorder();
        QVERIFY(second);
        QCOMPARE(g.continuousRecorder(), second);
        // Gone on its own (a finished recording takes it), in its own thread as always: deleted
        // from another thread while its thread runs, it could get a deferred deletion of its own
        // after it was freed.
        QPointer<ContinuosRecorder> secondWatch(second);
        second->deleteLater();
        QTRY_VERIFY(secondWatch.isNull());
        g.deleteContinuousRecorder(); // nothing to release: no effect
        QVERIFY(g.continuousRecorder());
    }

    void flagsAndSharedStates()
    {
        Globals& g = Globals::instance();
        g.hideTimerFloatingPanel(); // no main window registered: nothing happens

        const int resets = KeyMouseEventsTracker::instance()->resetCount();
        g.setTimerStarted(true);
        QVERIFY(g.isTimerStarted());
        g.setTimerStarted(false);
        QCOMPARE(KeyMouseEventsTracker::instance()->resetCount(), resets + 2);

        g.setEffectsOnVideo(true, false);
        QVERIFY(g.clickEffectOnVideo());
        QVERIFY(!g.cursorEffectOnVideo());

        auto* viewer = new QObject;
        g.setFullScreenDisplay(viewer);
        QVERIFY(g.fullScreenDisplayOpen());
        delete viewer;
        QVERIFY(!g.fullScreenDisplayOpen());
        QVERIFY(!g.popupHostWidget());
    }

    void desktopWidgetIsWatchedOnce()
    {
        Globals& g = Globals::instance();
        g.setDesktopWidget();
        const WId first = g.desktopWinId();
        QVERIFY(first != 0);
        g.setDesktopWidget();
        QCOMPARE(g.desktopWinId(), first);
        // One filter only: a WinIdChange reaches one callback, which keeps the current id.
        QEvent change(QEvent::WinIdChange);
        QCoreApplication::sendEvent(QApplication::desktop(), &change);
        QCOMPARE(g.desktopWinId(), QApplication::desktop()->winId());
    }

    void versionTexts()
    {
        QCOMPARE(Globals::version(), QString("0.1.446"));
        QCOMPARE(Globals::versionNumber(), QVersionNumber(0, 1, 446));
        QCOMPARE(Globals::appNameWithVersion(), QString("Tovi 0.1.446"));
        QVERIFY(Globals::versionWithOs().startsWith("0.1.446 "));
        QVERIFY(!Globals::versionWithOs().contains("  "));
        QCOMPARE(Globals::platform(), 0);
        const QAudioFormat format = Globals::instance().audioFormat();
        QCOMPARE(format.sampleRate(), 44100);
        QCOMPARE(format.channelCount(), 2);
        QCOMPARE(format.sampleSize(), 16);
    }

    // Last: the ordered teardown, while the application object lives, then the exit handlers.
    void teardownLeavesNoOverlayBehind()
    {
        Globals& g = Globals::instance();
        QPointer<CaptureFrame> frame = g.captureFrame();
        g.shutdown();
        QVERIFY(g.isTearingDown());
        // The overlay goes with the registry (it owns a manual recording) and is not rebuilt.
        QVERIFY(frame.isNull());
        QVERIFY(!g.captureFrameVisible());
        QSignalSpy none(&g, &Globals::recordingStarted);
        QCOMPARE(none.count(), 0);
        g.shutdown(); // twice is harmless
    }
};

TOVI_TEST_MAIN(TestGlobals)
#include "tst_globals.moc"
