#include "timetracking/TimerRestartNotice.h"

#include "timetracking/TimeManager.h"
#include "widgets/InfoDialog.h"

#include <QWidget>

TimerRestartNotice::TimerRestartNotice(TimeManager* timer, QWidget* parent)
    : QObject(parent)
    , m_timer(timer)
    , m_parent(parent)
{
    connect(timer, &TimeManager::trackingRestarted, this, &TimerRestartNotice::onRestarted);
    connect(timer, &TimeManager::intervalLost, this, &TimerRestartNotice::onIntervalLost);
}

void TimerRestartNotice::onRestarted(const QDateTime& refusedStart, const QDateTime& refusedEnd)
{
    m_refusedStart = refusedStart;
    m_refusedEnd = refusedEnd;
    m_lost = false;
    show();
}

void TimerRestartNotice::onIntervalLost(const QDateTime& start, const QDateTime& end)
{
    Q_UNUSED(end)
    if (!m_refusedStart.isValid() || m_lost || start.toSecsSinceEpoch() != m_refusedStart.toSecsSinceEpoch())
        return;
    m_lost = true;
    show();
}

QString TimerRestartNotice::clockTime(const QDateTime& tracked) const
{
    return m_timer->onThisClock(tracked).toString(QStringLiteral("HH:mm"));
}

InfoDialog* TimerRestartNotice::dialog() const
{
    return m_dialog;
}

QString TimerRestartNotice::text() const
{
    QString text = tr("The service refused the timer you were tracking (it may have been deleted there).\n"
                      "Tovi went on with a new timer at %1.")
                       .arg(clockTime(m_refusedEnd));
    if (m_lost)
        text += QLatin1Char('\n')
            + tr("The refused timer's time, %1 to %2, is not counted: the service no longer has it.")
                  .arg(clockTime(m_refusedStart), clockTime(m_refusedEnd));
    return text;
}

void TimerRestartNotice::show()
{
    if (!m_dialog) {
        m_dialog = new InfoDialog(m_parent);
        m_dialog->setObjectName(QStringLiteral("timerRestartNotice"));
    }
    m_dialog->setText(text());
    m_dialog->show();
    m_dialog->raise();
}

#include "moc_TimerRestartNotice.cpp"
