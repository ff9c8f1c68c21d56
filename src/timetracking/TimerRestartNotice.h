#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

class InfoDialog;
class QWidget;
class TimeManager;

// Tells the user that tracking went on with a new timer because the service refused the running
// one (deleted there, say), at what time, in local time; and, should the refused timer's STOP
// then be refused too (the timer is gone), that its time is not counted. One notice at a time: a
// later restart replaces what it says. GUI thread only.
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
    void show();
    QString clockTime(const QDateTime& tracked) const;

    TimeManager* m_timer;
    QWidget* m_parent;
    QPointer<InfoDialog> m_dialog;
    // The refused timer's interval, in tracked time.
    QDateTime m_refusedStart;
    QDateTime m_refusedEnd;
    bool m_lost = false;
};
