#include "shell/UserQuit.h"

#include "core/Globals.h"
#include "mainform/MainForm.h"
#include "shell/MainWindow.h"
#include "shell/SessionClose.h"
#include "shell/UnsentStop.h"
#include "shell/TrayController.h"
#include "timetracking/TimeManager.h"
#include "widgets/InfoDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QLocale>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

QPointer<UserQuit>& currentQuit()
{
    static QPointer<UserQuit> quit;
    return quit;
}

QSystemTrayIcon* programTrayIcon()
{
    MainWindow* window = Globals::instance().mainWindow();
    return window ? window->trayIcon() : nullptr;
}

// The icon goes, and its check does not bring it back while the quit waits; or it comes back.
void showTrayIcon(bool show)
{
    MainWindow* window = Globals::instance().mainWindow();
    if (!window)
        return;
    if (show) {
        window->trayIcon()->show();
        window->tray()->startCheck();
    } else {
        window->tray()->stopCheck();
        window->trayIcon()->hide();
    }
}

} // namespace

void UserQuit::request()
{
    if (UserQuit* quit = currentQuit()) {
        // Asked again while the message is up: the user has heard it.
        if (quit->m_notice)
            quit->finish("asked again");
        return;
    }
    MainWindow* window = Globals::instance().mainWindow();
    MainForm* form = window ? window->mainForm() : nullptr;
    TimeManager* timer = form ? form->timeManager() : nullptr;
    // Stopped as the user's own press stops it, so the window, the tray and the floating bar say
    // so should the quit be called off; the STOP is queued before anything waits for the queue.
    if (timer && timer->isRunning()) {
        qInfo() << "UserQuit: stopping the running interval";
        form->startStopTimer();
    }
    const int waiting = DeliveryWait::waitingActions(timer);
    if (waiting <= 0) {
        qInfo() << "UserQuit: nothing waits to be sent - quitting";
        QCoreApplication::quit();
        return;
    }

    QSystemTrayIcon* tray = programTrayIcon();
    const bool trayShown = tray && tray->isVisible();
    currentQuit() = new UserQuit(timer, trayShown);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            widget->hide();
    }
    if (tray)
        showTrayIcon(false);
    qInfo() << "UserQuit:" << waiting << "actions wait to be sent - quitting once they are, within" << kDeliveryMs
            << "ms";
}

bool UserQuit::cancel()
{
    UserQuit* quit = currentQuit();
    if (!quit || quit->m_finished)
        return false;
    qInfo() << "UserQuit: called off";
    if (quit->m_trayShown) {
        showTrayIcon(true);
    }
    currentQuit() = nullptr;
    if (quit->m_notice)
        quit->m_notice->close();
    quit->deleteLater();
    return true;
}

InfoDialog* UserQuit::notice()
{
    UserQuit* quit = currentQuit();
    return quit ? quit->m_notice.data() : nullptr;
}

UserQuit::UserQuit(TimeManager* timer, bool trayShown)
    : QObject(qApp)
    , m_wait(timer)
    , m_trayShown(trayShown)
{
    connect(&m_wait, &DeliveryWait::ended, this, [this](DeliveryWait::End end) {
        finish(end == DeliveryWait::Sent        ? "everything was sent"
               : end == DeliveryWait::QueueGone ? "the queue is gone"
                                                : "time is up");
    });
    // Told the STOP could not be sent, the user need not wait for the rest once it has been.
    // Told time was lost, the user hears that it got there after all.
    connect(&m_wait, &DeliveryWait::stopDelivered, this, [this] {
        if (!m_notice || m_finished)
            return;
        if (!m_toldLost) {
            finish("the stop was sent");
            return;
        }
        const QList<QPair<QDateTime, QDateTime>> lost = m_wait.unstoredTime();
        const QString text = lost.isEmpty()
            ? tr("Your tracked time reached the service after all: nothing of it is lost.")
            : lostTimeText(lost, m_wait.leavesTimerRunning(), m_wait.stopMayHaveArrived());
        m_toldLost = !lost.isEmpty();
        m_notice->setText(text);
        qInfo().noquote() << "UserQuit: the stop was sent after all; told the user:" << text;
    });
}

void UserQuit::finish(const char* why)
{
    if (currentQuit() != this || m_finished)
        return;
    const int left = m_wait.left();
    const QDateTime stoppedAt = m_wait.undeliveredStop();
    // What memory alone holds goes where the data folder's failure does not reach, for the next
    // run to send; only what cannot go there either is lost.
    QList<QPair<QDateTime, QDateTime>> lost;
    if (!m_notice && !m_wait.keepUnwritten())
        lost = m_wait.unstoredTime();
    if (!lost.isEmpty()) {
        qInfo() << "UserQuit:" << why << "- tracked time that only memory holds is not sent: telling the user";
        m_toldLost = true;
        showNotice(lostTimeText(lost, m_wait.leavesTimerRunning(), m_wait.stopMayHaveArrived()));
        return;
    }
    if (left > 0 && stoppedAt.isValid() && !m_notice) {
        qInfo() << "UserQuit:" << why << "- the stop of" << stoppedAt << "is not sent: telling the user";
        showNotice(tr("Your timer was stopped at %1 on this computer, but the service\n"
                      "could not be told before Tovi closed. It will be told when Tovi\n"
                      "next reaches it; until then the service may show you as working.")
                       .arg(QLocale().toString(stoppedAt.time(), QStringLiteral("HH:mm"))));
        return;
    }
    // The windows went at the start: a message about tracked time shown since (the service
    // refused the STOP, its timer gone) would go with the program unread.
    if (!m_notice) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* shown = qobject_cast<InfoDialog*>(widget);
            if (!shown || !shown->isVisible()
                || (shown->objectName() != QLatin1String("timerRestartNotice")
                    && shown->objectName() != QLatin1String("setAsideNotice")))
                continue;
            qInfo() << "UserQuit:" << why << "- a message about tracked time came meanwhile: quitting once it is read";
            m_notice = shown;
            connect(shown, &QDialog::finished, this, [this] { finish("the message was closed"); });
            return;
        }
    }
    m_finished = true;
    if (m_notice)
        m_notice->close();
    // Should the next start need a sign-in, its page still says so.
    if (stoppedAt.isValid())
        UnsentStop::remember(SessionClose::account(), m_wait.timer());
    if (left > 0)
        qInfo() << "UserQuit:" << why << "-" << left << "actions stay queued for the next run";
    else
        qInfo() << "UserQuit:" << why << "- quitting";
    QCoreApplication::quit();
}

QString UserQuit::lostTimeText(const QList<QPair<QDateTime, QDateTime>>& spans, bool timerRunning,
                               bool mayHaveArrived)
{
    // To the second: a disk may fail moments before a quit.
    QStringList times;
    const QLocale locale;
    const QString format = QStringLiteral("HH:mm:ss");
    for (const auto& span : spans) {
        const QString from = locale.toString(span.first.time(), format);
        times << (span.second.isValid() ? tr("%1 to %2").arg(from, locale.toString(span.second.time(), format))
                                        : tr("%1 on").arg(from));
    }
    // Without an answer nobody knows whether the service took the STOP: the time is not called
    // lost when it may be there.
    QString text = mayHaveArrived
        ? tr("Tovi could not save your tracked time on this computer (is the disk full?),\n"
             "and the service did not answer your timer's stop before Tovi closed.\n"
             "The stop may not have reached the service; if not, this time is lost: %1.")
        : tr("Tovi could not save your tracked time on this computer (is the disk full?),\n"
             "and the service could not be told before Tovi closed.\n"
             "This time is lost: %1.");
    text = text.arg(times.join(QStringLiteral(", ")));
    if (timerRunning)
        text += QLatin1Char('\n') + tr("The service may show your timer as still running.");
    return text;
}

void UserQuit::showNotice(const QString& text)
{
    // The windows are gone: a message of its own, above everything, where the user looks.
    auto* notice = new InfoDialog();
    m_notice = notice;
    notice->setTitle(QStringLiteral("Tovi"));
    notice->setText(text);
    qInfo().noquote() << "UserQuit: told the user:" << text;
    connect(notice, &QDialog::finished, this, [this] { finish("the message was closed"); });
    notice->show();
    notice->raise();
    notice->activateWindow();
}

#include "moc_UserQuit.cpp"
