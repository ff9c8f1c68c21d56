#include "shell/InstanceControl.h"

#include "core/Globals.h"
#include "core/ProcessRoles.h"
#include "platform/InputHook.h"
#include "shell/MainWindow.h"
#include "shell/TrackingResume.h"
#include "shell/UserQuit.h"
#include "timetracking/KeyMouseEventsTracker.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QProcess>
#include <QLockFile>
#include <QTimer>

namespace {
constexpr int kHookRetryMs = 1000;
constexpr int kQuietHookRetries = 4;
// Fixed: the options of a start without the window (the autostart entry writes the first).
const QStringList kHiddenStartOptions{QStringLiteral("--autostart"), QStringLiteral("--start-hidden")};
}

InstanceControl::InstanceControl(MainWindow* window)
    : QObject(window)
    , m_window(window)
{
}

void InstanceControl::onMessage(quint32 instanceId, const QByteArray& message)
{
    Q_UNUSED(instanceId)
    qInfo().noquote() << "Received '" + QString::fromUtf8(message) + "' message from another instance";
    if (message == "uninstall") {
        Globals::instance().setUninstall(true);
        QCoreApplication::quit();
    } else if (message == "quit") {
        UserQuit::request();
    } else if (message == "raise") {
        // A launch while a quit delivers what it holds: the user wants the program back.
        UserQuit::cancel();
        m_window->onRaiseMainWindow();
    }
}

QStringList InstanceControl::restartArguments(const QStringList& arguments)
{
    QStringList kept;
    for (const QString& argument : arguments) {
        if (!kHiddenStartOptions.contains(argument))
            kept << argument;
    }
    return kept;
}

void InstanceControl::restart()
{
    if (MainWindow* window = Globals::instance().mainWindow())
        TrackingResume::remember(window->mainForm());
    QStringList arguments = QCoreApplication::arguments();
    const QString program = arguments.isEmpty() ? QCoreApplication::applicationFilePath() : arguments.takeFirst();
    arguments = restartArguments(arguments);
    {
        const std::unique_ptr<QLockFile> lock = acquireRestartLock();
        Globals::instance().setRestart(true);
    }
    QProcess::startDetached(program, arguments);
    QCoreApplication::quit();
}

void InstanceControl::onInputHookFailed(int status)
{
    const int before = m_hookFailures++;
    if (before < kQuietHookRetries) {
        qInfo() << "uiohookworker error" << status << ", retrying...";
        QTimer::singleShot(kHookRetryMs, this, [] { KeyMouseEventsTracker::instance()->startUiohookWorker(); });
        return;
    }
    qInfo() << "uiohookworker error" << status << ", showing dialog...";
    QString text = MainWindow::tr("Error %1 occured. Please call to support").arg(status);
    // The one failure a user can act on: a display server without the RECORD extension.
    if (status == HOOK_ERROR_X_RECORD_NOT_FOUND)
        text += MainWindow::tr("\n\nThe display server has no X RECORD extension (a Wayland session, for example), so "
                               "Tovi can't count keyboard and mouse activity. Sign in to an X11 (Xorg) session.");
    auto* box = new QMessageBox(QMessageBox::Critical, MainWindow::tr("KeyMouseEvents Error"), text, QMessageBox::Retry,
                                m_window);
    box->setObjectName(QStringLiteral("hookErrorBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Asked without a nested event loop: the timer, the queue and the socket go on meanwhile.
    connect(box, &QMessageBox::finished, this, [](int result) {
        if (result == QMessageBox::Retry)
            restart();
        else
            QCoreApplication::quit();
    });
    box->open();
}

#include "moc_InstanceControl.cpp"
