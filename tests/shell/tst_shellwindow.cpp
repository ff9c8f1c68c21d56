#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "mainform/MainForm.h"
#include "shell/MainWindow.h"
#include "shell/SettingsForm.h"
#include "shell/TrayBadge.h"
#include "shell/TrayController.h"
#include "shell/UpdateController.h"
#include "core/Logging.h"
#include "shell/UpdateOffer.h"
#include "timetracking/MinimalBarWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/GlobalHotKey.h"

#include <QAction>
#include <QPushButton>
#include <QScopeGuard>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

using tovi::test::waitFor;

namespace {

bool isBadgeRed(QRgb pixel)
{
    const QColor c(pixel);
    return qAbs(c.red() - 0xc4) < 30 && qAbs(c.green() - 0x45) < 30 && qAbs(c.blue() - 0x12) < 30;
}

QWidget* visibleTopLevel(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->inherits(className))
            return widget;
    }
    return nullptr;
}

} // namespace

// The main window as the desktop sees it, under openbox with a tray panel that this suite starts
// itself (after the window, to see the icon dock late): the tray menu, clicks on the icon, the
// badges on the tray and on the window icon, hiding to the tray and coming back, the change log,
// the input-hook error box and the update offer.
class TestShellWindow : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    XTestInput m_input;
    QProcess m_trayer;

    MainWindow* window() { return m_harness.window(); }
    TrayController* tray() { return window()->tray(); }
    unsigned long windowId() { return static_cast<unsigned long>(window()->winId()); }
    bool isActive() { return x11probe::activeWindow() == windowId(); }

    bool startTrayer()
    {
        m_trayer.start(QStringLiteral("trayer"), {"--edge", "top", "--align", "right", "--widthtype", "request",
                                                  "--height", "24"});
        return m_trayer.waitForStarted(5000);
    }
    bool docked() { return QSystemTrayIcon::isSystemTrayAvailable() && tray()->icon()->geometry().isValid(); }
    void clickTray(int button = 1)
    {
        m_input.moveTo(tray()->icon()->geometry().center());
        m_input.sync();
        m_input.click(button);
        m_input.sync();
    }
    // Clicks the middle of a widget once the window manager has placed its window where Qt
    // believes it is: a box just shown can be on the screen while Qt still has it at 0,0.
    bool clickPlaced(QWidget* widget)
    {
        QWidget* top = widget->window();
        const unsigned long id = static_cast<unsigned long>(top->winId());
        if (!waitFor([&] {
                return x11probe::isViewable(id)
                       && x11probe::rootGeometry(id) == QRect(top->mapToGlobal(QPoint(0, 0)), top->size());
            }))
            return false;
        m_input.moveTo(widget->mapToGlobal(widget->rect().center()));
        m_input.sync();
        m_input.click(1);
        m_input.sync();
        return true;
    }
    bool signIn()
    {
        m_harness.open();
        return m_harness.waitSignedIn() && waitFor([this] { return isActive(); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString()));
        QVERIFY(m_input.isOpen());
        // No panel yet: the first case docks late.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }
    void init()
    {
        QVERIFY(m_harness.reset(true));
        QSettings().remove("MainWindow");
        Globals::instance().settings()->setMinimizeToTray(true);
        Globals::instance().settings()->setCloseToTray(true);
    }
    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase()
    {
        m_harness.stop();
        if (m_trayer.state() != QProcess::NotRunning) {
            m_trayer.terminate();
            m_trayer.waitForFinished(3000);
        }
    }

    // Without a panel, hiding leaves the window minimised (it would be lost otherwise); a panel
    // that starts after us takes the icon.
    void noTrayThenLateTrayer()
    {
        QVERIFY(signIn());
        QVERIFY(!tray()->isDocked());
        window()->close();
        QVERIFY(waitFor([this] { return x11probe::wmState(windowId()) == 3; }));
        QVERIFY(window()->isMinimized());
        QCOMPARE(tray()->messagesShown(), 0);
        window()->onRaiseMainWindow();
        QVERIFY(waitFor([this] { return x11probe::wmState(windowId()) == 1 && isActive(); }));

        QVERIFY(startTrayer());
        QVERIFY(waitFor([this] { return docked(); }, 15000));
        QVERIFY(tray()->isDocked());
    }

    // The menu's order, and its raise; a left click (Trigger) or a double click on the icon
    // raises the window, a right click opens the menu.
    void menuAndClicks()
    {
        QVERIFY(signIn());
        QVERIFY(waitFor([this] { return docked(); }, 15000));
        TrayActions* actions = Globals::instance().trayActions();
        const QList<QAction*> menu = tray()->menu()->actions();
        QCOMPARE(menu.size(), 8);
        QCOMPARE(menu.at(0), actions->showMainWindowAction());
        QCOMPARE(menu.at(1), actions->startStopAction());
        QCOMPARE(menu.at(2), actions->makeScreenshotAction());
        QCOMPARE(menu.at(3), actions->captureVideoAction());
        QCOMPARE(menu.at(4), actions->continuousRecordingAction());
        QCOMPARE(menu.at(5), actions->saveLastScreenRecordingAction());
        QVERIFY(menu.at(6)->isSeparator());
        QCOMPARE(menu.at(7), actions->quitAction());
        QVERIFY(actions->continuousRecordingAction()->isVisible());
        QVERIFY(!actions->saveLastScreenRecordingAction()->isVisible());
        QCOMPARE(actions->showMainWindowAction()->text(), QString("Show main window CTRL+ALT+1"));

        window()->close();
        QVERIFY(waitFor([this] { return !x11probe::isViewable(windowId()); }));
        clickTray();
        QVERIFY(waitFor([this] { return window()->isVisible() && isActive(); }));

        window()->close();
        QVERIFY(waitFor([this] { return !x11probe::isViewable(windowId()); }));
        actions->showMainWindowAction()->trigger();
        QVERIFY(waitFor([this] { return isActive(); }));

        clickTray(3);
        QVERIFY(waitFor([this] { return tray()->menu()->isVisible(); }));
        QVERIFY(!tovi::test::savePicture(tray()->menu(), "shell-tray-menu").isNull());
        m_input.key(Evdev::Esc, true);
        m_input.key(Evdev::Esc, false);
        m_input.sync();
        QVERIFY(waitFor([this] { return !tray()->menu()->isVisible(); }));
    }

    // The badge counts unread events and hotkeys that failed; above 99 it shows 99; the window
    // icon (_NET_WM_ICON, what taskbars show) carries it too; a tracking timer changes the picture.
    void badges()
    {
        QVERIFY(signIn());
        Settings* settings = Globals::instance().settings();
        const QKeySequence capture = settings->captureFrameKeySequence();
        const QKeySequence video = settings->videoRecordKeySequence();
        // Keys of another layout are refused: two hotkeys failed.
        settings->setCaptureFrameKeySequence(QKeySequence(0x128));
        settings->setVideoRecordKeySequence(QKeySequence(0x129));
        QCOMPARE(settings->failedHotKeysCount(), 2);
        const int dockSide = qRound(0.45 * 96);
        const QPoint dockProbe(4 + dockSide / 2, 95 - dockSide + 3);
        QVERIFY(waitFor([&] {
            const QImage icon = x11probe::windowIcon(windowId());
            return icon.width() >= 96 && isBadgeRed(icon.scaled(96, 96).pixel(dockProbe));
        }));
        QVERIFY(tray()->icon()->icon().availableSizes().size() > 1);
        QVERIFY(tray()->icon()->icon().availableSizes().contains(QSize(22, 22)));
        QVERIFY(isBadgeRed(tray()->icon()->icon().pixmap(48, 48).toImage().pixel(14, 3)));

        window()->setNotificationCount(100);
        QVERIFY(!tray()->blinkPhase());
        QVERIFY(waitFor([this] { return tray()->blinkPhase(); }, 8000));
        QVERIFY(isBadgeRed(tray()->icon()->icon().pixmap(48, 48).toImage().pixel(14, 3)));
        QVERIFY(!tovi::test::savePicture(window(), "shell-window-with-badge").isNull());

        settings->setCaptureFrameKeySequence(capture);
        settings->setVideoRecordKeySequence(video);
        window()->setNotificationCount(0);
        QVERIFY(waitFor([this] { return tray()->blinkPhase(); }, 8000));
        QCOMPARE(tray()->icon()->icon().availableSizes().size(), 1);
        QVERIFY(waitFor([&] { return !isBadgeRed(x11probe::windowIcon(windowId()).scaled(96, 96).pixel(dockProbe)); }));

        Globals::instance().setTimerStarted(true);
        window()->updateTrayIcon();
        QCOMPARE(tray()->icon()->icon().pixmap(48, 48).toImage(),
                 TrayBadge::plainPixmap(QIcon(":/assets/images/logo/tracking_On_128x128.png")).toImage());
        Globals::instance().setTimerStarted(false);
        window()->updateTrayIcon();
    }

    // Minimising and closing hide the window to the tray (the balloon once); it comes back by
    // the tray, the show-window hotkey and the floating bar, where it was, maximised if it was.
    void hideAndComeBack()
    {
        QSettings().setValue("MainWindow/geometry", QRect(120, 140, 1100, 840));
        QVERIFY(signIn());
        QVERIFY(waitFor([this] { return docked(); }, 15000));
        const QRect before = window()->geometry();

        window()->showMinimized();
        QVERIFY(waitFor([this] { return !window()->isVisible() && !x11probe::isViewable(windowId()); }));
        QCOMPARE(tray()->messagesShown(), 1);
        QVERIFY(waitFor([] { return visibleTopLevel("QBalloonTip") != nullptr; }));
        // It covers the icon: the user reads it and it goes.
        QWidget* balloon = visibleTopLevel("QBalloonTip");
        const unsigned long balloonId = static_cast<unsigned long>(balloon->winId());
        // As the screen shows it (it is shaped: a grab of the widget leaves its corners unpainted).
        QTest::qWait(300);
        const QRect area = balloon->geometry().adjusted(-4, -4, 4, 4);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                    .save(TOVI_BINARY_DIR "/shell-tray-balloon.png"));
        balloon->close();
        QVERIFY(waitFor([balloonId] { return !x11probe::isViewable(balloonId); }));
        clickTray();
        QVERIFY(waitFor([this] { return isActive(); }));
        // And it stays up.
        QTest::qWait(1200);
        QVERIFY(isActive() && !window()->isMinimized());
        QCOMPARE(window()->geometry(), before);

        window()->close();
        QVERIFY(waitFor([this] { return !x11probe::isViewable(windowId()); }));
        QCOMPARE(tray()->messagesShown(), 1);
        emit Globals::instance().settings()->showMainWindowHotKey()->activated();
        QVERIFY(waitFor([this] { return isActive(); }));
        QCOMPARE(window()->geometry(), before);

        window()->close();
        QVERIFY(waitFor([this] { return !x11probe::isViewable(windowId()); }));
        emit window()->floatingBar()->raiseMainWindow();
        QVERIFY(waitFor([this] { return isActive(); }));

        window()->showMaximized();
        QVERIFY(waitFor([this] { return window()->isMaximized(); }));
        window()->close();
        QVERIFY(waitFor([this] { return !x11probe::isViewable(windowId()); }));
        clickTray();
        QVERIFY(waitFor([this] { return isActive() && window()->isMaximized(); }));
    }

    // The change log over a dimmed screen; closing one closes the other.
    void changelog()
    {
        QVERIFY(signIn());
        window()->showChangelog();
        auto* dialog = window()->findChild<QDialog*>("changelogDialog");
        auto* backdrop = window()->findChild<QDialog*>("changelogBackdrop");
        QVERIFY(dialog && backdrop);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Tovi %1 Changelog").arg(Globals::version()));
        QVERIFY(dialog->findChild<QPlainTextEdit*>()->toPlainText().contains("Tovi 0.1.446"));
        QVERIFY(waitFor([dialog] { return dialog->isVisible(); }));
        QVERIFY(!tovi::test::savePicture(dialog, "shell-changelog").isNull());
        QPointer<QDialog> guard(backdrop);
        dialog->close();
        WindowHarness::flushDeletes();
        QVERIFY(waitFor([&] { return guard.isNull(); }));
    }

    // Four failures of the input hook are retried quietly, the fifth shows the error box; the
    // code of a display without RECORD is said in words.
    void hookFailureBox()
    {
        QVERIFY(signIn());
        for (int i = 0; i < 4; ++i) {
            window()->onKeyMouseTrackerFailed(0x21);
            QVERIFY(!window()->findChild<QMessageBox*>("hookErrorBox"));
        }
        window()->onKeyMouseTrackerFailed(0x21);
        auto* box = window()->findChild<QMessageBox*>("hookErrorBox");
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QString("KeyMouseEvents Error"));
        QVERIFY(box->text().startsWith("Error 33 occured. Please call to support"));
        QVERIFY(box->text().contains("RECORD"));
        QVERIFY(box->text().contains("Wayland"));
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Retry));
        QVERIFY(waitFor([box] { return box->isVisible(); }));
        QVERIFY(!tovi::test::savePicture(box, "shell-hook-error-box").isNull());
        // Closing it quits the program: here only the box goes.
        QObject::disconnect(box, &QMessageBox::finished, nullptr, nullptr);
        box->done(QMessageBox::Cancel);
    }

    // A found update is offered (bar, settings, one balloon once the icon is in the tray, also
    // when it was found before the icon was up), never installed unasked: the bar asks first in
    // a box naming the version; "Later" leaves the program running, "Update now" installs, and
    // an installation started while the window is hidden comes back hidden.
    void updateOffer()
    {
        QTemporaryDir tools;
        // A tool that finds nothing (so the periodic check runs) and no update helper: an
        // installation asked for fails to start and the program goes on.
        QVERIFY(tovi::test::writeFile(tools.path() + "/maintenancetool", "#!/bin/sh\nexit 0\n",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        UpdateController::setToolDirectory(tools.path());
        QSettings().setValue("updateFailed", true);
        const auto restore = qScopeGuard([] {
            QSettings().remove("forceHiddenStart");
            QSettings().remove("updateFailed");
            UpdateController::setToolDirectory(QString());
        });
        const int logStart = tovi::test::readFile(logFilePath()).size();
        const auto newLog = [logStart] { return QString::fromUtf8(tovi::test::readFile(logFilePath()).mid(logStart)); };

        m_harness.open();
        UpdateController* updater = Globals::instance().updateController();
        // Found by the start-up check, before the sign-in shows the tray icon.
        const int before = tray()->messagesShown();
        emit updater->updateFound(QVersionNumber(9, 0, 0));
        QVERIFY(!tray()->icon()->isVisible());
        QVERIFY(tray()->hasWaitingMessage());
        QCOMPARE(tray()->messagesShown(), before);
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(window()->updateOffer()->periodicCheck().isActive());
        QVERIFY(waitFor([] { return visibleTopLevel("QBalloonTip") != nullptr; }, 15000));
        QCOMPARE(tray()->messagesShown(), before + 1);
        emit updater->updateFound(QVersionNumber(9, 0, 0));
        QCOMPARE(tray()->messagesShown(), before + 1);
        visibleTopLevel("QBalloonTip")->close();
        QVERIFY(window()->settingsForm()->findChild<QLabel*>("newVersionLabel")->text().contains("last attempt"));

        // One click on the bar only asks.
        ClickableLabel* bar = m_harness.mainForm()->notificationBar();
        QVERIFY(bar);
        QVERIFY(waitFor([&] { return bar->isVisible() && isActive(); }));
        QVERIFY(clickPlaced(bar));
        QPointer<QMessageBox> box;
        QVERIFY(waitFor([&] {
            box = window()->findChild<QMessageBox*>("updateOfferBox");
            return box && box->isVisible();
        }));
        QVERIFY(box->text().contains("Tovi 9.0.0"));
        auto* later = box->findChild<QPushButton*>("updateLaterButton");
        auto* now = box->findChild<QPushButton*>("updateNowButton");
        QVERIFY(later && now);
        QCOMPARE(later->text(), QString("Later"));
        QCOMPARE(now->text(), QString("Update now"));
        QVERIFY(later->width() >= later->sizeHint().width() && now->width() >= now->sizeHint().width());
        QVERIFY(!tovi::test::savePicture(box, "shell-update-box").isNull());
        QVERIFY(clickPlaced(later));
        QVERIFY(waitFor([&] { return box.isNull() || !box->isVisible(); }));
        QTest::qWait(200);
        QVERIFY(!newLog().contains("application update started"));
        QVERIFY(window()->isVisible());

        // Hidden, "Update" in the settings asks the same; "Update now" installs, hidden again.
        window()->close();
        QVERIFY(waitFor([this] { return !window()->isVisible(); }));
        emit window()->settingsForm()->startUpdate();
        QVERIFY(waitFor([&] {
            box = window()->findChild<QMessageBox*>("updateOfferBox");
            return box && box->isVisible();
        }));
        box->findChild<QPushButton*>("updateNowButton")->click();
        QVERIFY(waitFor([&] { return newLog().contains("starting update_helper failed"); }));
        QVERIFY(newLog().contains("application update started"));
        QVERIFY(QSettings().value("forceHiddenStart").toBool());
    }
};

TOVI_TEST_MAIN(TestShellWindow)
#include "tst_shellwindow.moc"
