#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

class InfoDialog;
class QWidget;
class TimeManager;

// Tells the user that tracking went on with a new timer because the service refused the running
// one (deleted there, say), at what time, in local time; and, should the refused timer's STOP
// then be refused too (the timer is gone), that its time is not counted. A STOP the service
// refuses so of a timer no upload found gone (deleted there before the interval sent anything
// but its START) is told the same way. One notice at a time: a later restart replaces what it
// says; refused STOPs add to it while it is open. GUI thread only.
class TimerRestartNotice : public QObject
{
    Q_OBJECT
public:
    // Listens to `timer`; the notice is a window of `parent`, which also owns this object.
    TimerRestartNotice(TimeManager* timer, QWidget* parent);

    // The open notice, null when none is shown.
    InfoDialog* dialog() const;
    QString text() const;

private:
    void onRestarted(const QDateTime& refusedStart, const QDateTime& refusedEnd);
    void onIntervalLost(const QDateTime& start, const QDateTime& end);
    void onStopRefused(const QDateTime& start, const QDateTime& end);
    void show();
    QString clockTime(const QDateTime& tracked) const;
    // "%1 to %2" on this computer's clock, to the second when the minutes would read the same.
    QString span(const QDateTime& start, const QDateTime& end) const;

    TimeManager* m_timer;
    QWidget* m_parent;
    QPointer<InfoDialog> m_dialog;
    // The refused timer's interval, in tracked time.
    QDateTime m_refusedStart;
    QDateTime m_refusedEnd;
    bool m_lost = false;
    // Intervals whose STOP was refused, their timer gone, without a restart before.
    QList<QPair<QDateTime, QDateTime>> m_gone;
};
