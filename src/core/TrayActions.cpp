#include "core/TrayActions.h"

#include "core/Globals.h"
#include "widgets/UiPalette.h"

#include <QAction>
#include <QObject>

TrayActions::TrayActions()
    : m_showMainWindowAction(new QAction(QObject::tr("Show main window")))
    , m_startStopAction(new QAction(UiPalette::startTrackingText))
    , m_makeScreenshotAction(new QAction())
    , m_captureVideoAction(new QAction())
    , m_saveLastScreenRecordingAction(new QAction(QObject::tr("Save last screen recording")))
    , m_continuousRecordingAction(new QAction(QObject::tr("Start continuous recording")))
    , m_quitAction(new QAction(QObject::tr("&Quit")))
    , m_logoutAction(new QAction(QObject::tr("Logout")))
{
    // Until a sequence is set these read "Make screenshot " and "Capture video ", trailing blank.
    setMakeScreenshotHotkey(QString());
    setCaptureVideoHotkey(QString());
}

TrayActions::~TrayActions()
{
    delete m_showMainWindowAction;
    delete m_startStopAction;
    delete m_makeScreenshotAction;
    delete m_captureVideoAction;
    delete m_saveLastScreenRecordingAction;
    delete m_continuousRecordingAction;
    delete m_quitAction;
    delete m_logoutAction;
}

void TrayActions::setShowMainWindowHotkey(const QString& hotkey)
{
    m_showMainWindowAction->setText(QObject::tr("Show main window %1").arg(hotkey));
}

void TrayActions::setStartStopHotkey(const QString& hotkey)
{
    // The entry keeps naming what it does now, as the main form names it, also when the hotkeys
    // are registered again (every load of the account's settings does that).
    const QString action = Globals::instance().isTimerStarted() ? UiPalette::stopTrackingText
                                                                : UiPalette::startTrackingText;
    m_startStopAction->setText(QStringLiteral("%1 %2").arg(action, hotkey));
}

void TrayActions::setMakeScreenshotHotkey(const QString& hotkey)
{
    m_makeScreenshotAction->setText(QObject::tr("Make screenshot %1").arg(hotkey));
}

void TrayActions::setCaptureVideoHotkey(const QString& hotkey)
{
    m_captureVideoAction->setText(QObject::tr("Capture video %1").arg(hotkey));
}
