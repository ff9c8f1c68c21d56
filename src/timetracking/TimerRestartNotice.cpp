#include "timetracking/TimerRestartNotice.h"

#include "timetracking/TimeManager.h"
#include "widgets/InfoDialog.h"

#include <QStringList>
#include <QWidget>

TimerRestartNotice::TimerRestartNotice(TimeManager* timer, QWidget* parent)
    : QObject(parent)
    , m_timer(timer)
    , m_parent(parent)
{
    connect(timer, &TimeManager::trackingRestarted, this, &TimerRestartNotice::onRestarted);
    connect(timer, &TimeManager::intervalLost, this, &TimerRestartNotice::onIntervalLost);
    connect(timer->actionQueue(), &ActionQueue::stopRefusedByService, this, &TimerRestartNotice::onStopRefused);
}

void TimerRestartNotice::onRestarted(const QDateTime& refusedStart, const QDateTime& refusedEnd)
{
    m_refusedStart = refusedStart;
    m_refusedEnd = refusedEnd;
    m_lost = false;
    if (!m_dialog)
        m_gone.clear();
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

void TimerRestartNotice::onStopRefused(const QDateTime& start, const QDateTime& end)
{
    // The restarted interval's own STOP: said with the restart (onIntervalLost).
    if (m_refusedStart.isValid() && start.toSecsSinceEpoch() == m_refusedStart.toSecsSinceEpoch())
        return;
    if (!m_dialog) {
        m_refusedStart = QDateTime();
        m_refusedEnd = QDateTime();
        m_lost = false;
        m_gone.clear();
    }
    m_gone.append({start, end});
    show();
}

QString TimerRestartNotice::clockTime(const QDateTime& tracked) const
{
    return m_timer->onThisClock(tracked).toString(QStringLiteral("HH:mm"));
}

QString TimerRestartNotice::span(const QDateTime& start, const QDateTime& end) const
{
    if (!end.isValid())
        return tr("from %1").arg(clockTime(start));
    QString from = clockTime(start);
    QString to = clockTime(end);
    if (from == to) {
        const QString seconds = QStringLiteral("HH:mm:ss");
        from = m_timer->onThisClock(start).toString(seconds);
        to = m_timer->onThisClock(end).toString(seconds);
    }
    return tr("%1 to %2").arg(from, to);
}

InfoDialog* TimerRestartNotice::dialog() const
{
    return m_dialog;
}

QString TimerRestartNotice::text() const
{
    QStringList lines;
    if (m_refusedStart.isValid()) {
        lines << tr("The service refused the timer you were tracking (it may have been deleted there).\n"
                    "Tovi went on with a new timer at %1.")
                     .arg(clockTime(m_refusedEnd));
        if (m_lost)
            lines << tr("The refused timer's time, %1, is not counted: the service no longer has it.")
                         .arg(span(m_refusedStart, m_refusedEnd));
    }
    if (!m_gone.isEmpty())
        lines << tr("The service refused your timer's stop (it may have been deleted there).");
    for (const auto& gone : m_gone)
        lines << tr("The refused timer's time, %1, is not counted: the service no longer has it.")
                     .arg(span(gone.first, gone.second));
    return lines.join(QLatin1Char('\n'));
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
