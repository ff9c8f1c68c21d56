#include "TestSupport.h"

#include "core/AppEventFilter.h"
#include "core/Globals.h"
#include "core/TrayActions.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

namespace {

// A window with one button, shown, with the filter on the application object.
struct Scene {
    QWidget window;
    QPushButton* button = nullptr;

    Scene()
    {
        auto* layout = new QVBoxLayout(&window);
        button = new QPushButton(QStringLiteral("Press"), &window);
        layout->addWidget(button);
        window.resize(200, 120);
        window.show();
    }
    QPoint buttonCentreInWindow() const { return button->mapTo(&window, button->rect().center()); }
};

} // namespace

class TestAppEventFilter : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<QEvent*>(); }

    // First, so that nothing has touched the tray actions before.
    void startStopEnabledCreatesTheActions()
    {
        Globals& globals = Globals::instance();
        globals.setStartStopActionEnabled(false);
        TrayActions* actions = globals.trayActions();
        QVERIFY(actions);
        QCOMPARE(actions->startStopAction()->text(), QStringLiteral("Start tracking"));
        QVERIFY(!actions->startStopAction()->isEnabled());

        // Both menus show the one action: disabled in one is disabled in all.
        QMenu tray;
        QMenu window;
        tray.addAction(actions->startStopAction());
        window.addAction(actions->startStopAction());
        QVERIFY(!tray.actions().first()->isEnabled());
        QVERIFY(!window.actions().first()->isEnabled());
        globals.setStartStopActionEnabled(true);
        QVERIFY(tray.actions().first()->isEnabled());
        QVERIFY(window.actions().first()->isEnabled());
        QCOMPARE(globals.trayActions(), actions);
    }

    void initialTexts()
    {
        TrayActions actions;
        QCOMPARE(actions.showMainWindowAction()->text(), QStringLiteral("Show main window"));
        QCOMPARE(actions.startStopAction()->text(), QStringLiteral("Start tracking"));
        QCOMPARE(actions.makeScreenshotAction()->text(), QStringLiteral("Make screenshot "));
        QCOMPARE(actions.captureVideoAction()->text(), QStringLiteral("Capture video "));
        QCOMPARE(actions.saveLastScreenRecordingAction()->text(), QStringLiteral("Save last screen recording"));
        QCOMPARE(actions.continuousRecordingAction()->text(), QStringLiteral("Start continuous recording"));
        QCOMPARE(actions.quitAction()->text(), QStringLiteral("&Quit"));
        QCOMPARE(actions.logoutAction()->text(), QStringLiteral("Logout"));
        QVERIFY(!actions.startStopAction()->parent());
    }

    void hotkeySuffixes_data()
    {
        QTest::addColumn<QString>("hotkey");
        QTest::newRow("sequence") << "ALT+1";
        QTest::newRow("empty") << "";
        QTest::newRow("place marker kept literally") << "CTRL+%2";
    }
    // The start/stop entry keeps naming what it does now, whoever sets its hotkey.
    void hotkeySuffixes()
    {
        QFETCH(QString, hotkey);
        TrayActions actions;
        actions.setShowMainWindowHotkey(hotkey);
        actions.setStartStopHotkey(hotkey);
        actions.setMakeScreenshotHotkey(hotkey);
        actions.setCaptureVideoHotkey(hotkey);
        QCOMPARE(actions.showMainWindowAction()->text(), QStringLiteral("Show main window ") + hotkey);
        QCOMPARE(actions.startStopAction()->text(), QStringLiteral("Start tracking ") + hotkey);
        Globals::instance().setTimerStarted(true);
        actions.setStartStopHotkey(hotkey);
        Globals::instance().setTimerStarted(false);
        QCOMPARE(actions.startStopAction()->text(), QStringLiteral("Stop tracking ") + hotkey);
        QCOMPARE(actions.makeScreenshotAction()->text(), QStringLiteral("Make screenshot ") + hotkey);
        QCOMPARE(actions.captureVideoAction()->text(), QStringLiteral("Capture video ") + hotkey);
    }

    void pressOnAButtonIsReportedOnceAndNotConsumed()
    {
        Scene scene;
        QVERIFY(QTest::qWaitForWindowExposed(&scene.window));
        AppEventFilter filter;
        qApp->installEventFilter(&filter);
        QSignalSpy reports(&filter, &AppEventFilter::mousePressed);
        QSignalSpy pressed(scene.button, &QPushButton::pressed);
        QSignalSpy clicked(scene.button, &QPushButton::clicked);

        // Through the window system: the press passes the widget window, then the button.
        QTest::mousePress(scene.window.windowHandle(), Qt::LeftButton, {}, scene.buttonCentreInWindow());
        QCOMPARE(reports.count(), 1);
        QCOMPARE(reports.first().at(0).value<QObject*>(), scene.button);
        QCOMPARE(pressed.count(), 1);
        QVERIFY(scene.button->isDown());

        QTest::mouseRelease(scene.window.windowHandle(), Qt::LeftButton, {}, scene.buttonCentreInWindow());
        QCOMPARE(reports.count(), 1);
        QCOMPARE(clicked.count(), 1);

        // Straight to the widget.
        QTest::mouseClick(scene.button, Qt::LeftButton);
        QCOMPARE(reports.count(), 2);
        QCOMPARE(reports.last().at(0).value<QObject*>(), scene.button);
        qApp->removeEventFilter(&filter);
    }

    void otherEventsAreNotReported_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("release") << int(QEvent::MouseButtonRelease);
        QTest::newRow("double click") << int(QEvent::MouseButtonDblClick);
        QTest::newRow("move") << int(QEvent::MouseMove);
        QTest::newRow("key press") << int(QEvent::KeyPress);
        QTest::newRow("wheel") << int(QEvent::Wheel);
    }
    void otherEventsAreNotReported()
    {
        QFETCH(int, kind);
        Scene scene;
        AppEventFilter filter;
        qApp->installEventFilter(&filter);
        QSignalSpy reports(&filter, &AppEventFilter::mousePressed);
        const QPoint at = scene.button->rect().center();
        switch (kind) {
        case QEvent::MouseButtonRelease:
            QTest::mouseRelease(scene.button, Qt::LeftButton, {}, at);
            break;
        case QEvent::MouseButtonDblClick: {
            QMouseEvent event(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, {});
            QApplication::sendEvent(scene.button, &event);
            break;
        }
        case QEvent::MouseMove:
            QTest::mouseMove(scene.window.windowHandle(), scene.buttonCentreInWindow());
            break;
        case QEvent::KeyPress:
            QTest::keyPress(scene.button, Qt::Key_Space);
            break;
        case QEvent::Wheel: {
            QWheelEvent event(QPointF(at), QPointF(scene.button->mapToGlobal(at)), QPoint(), QPoint(0, 120),
                              Qt::NoButton, {}, Qt::NoScrollPhase, false);
            QApplication::sendEvent(scene.button, &event);
            break;
        }
        }
        QCoreApplication::processEvents();
        QCOMPARE(reports.count(), 0);
        qApp->removeEventFilter(&filter);
    }

    void neverConsumes_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("press") << int(QEvent::MouseButtonPress);
        QTest::newRow("release") << int(QEvent::MouseButtonRelease);
        QTest::newRow("meta call") << int(QEvent::MetaCall);
        QTest::newRow("paint") << int(QEvent::Paint);
    }
    void neverConsumes()
    {
        QFETCH(int, type);
        AppEventFilter filter;
        QObject watched;
        watched.setObjectName(QStringLiteral("desktop"));
        QSignalSpy reports(&filter, &AppEventFilter::mousePressed);
        QSignalSpy metaCalls(&filter, &AppEventFilter::desktopWidgetMetaCall);
        QEvent event{QEvent::Type(type)};
        QVERIFY(!filter.eventFilter(&watched, &event));
        QCOMPARE(reports.count(), type == QEvent::MouseButtonPress ? 1 : 0);
        QCOMPARE(metaCalls.count(), 0);
    }

    void registryHoldsOneFilter()
    {
        Globals& globals = Globals::instance();
        QCOMPARE(globals.appEventFilter(), globals.appEventFilter());
        QVERIFY(!globals.appEventFilter()->parent());
    }
};

TOVI_TEST_MAIN(TestAppEventFilter)
#include "tst_appeventfilter.moc"
