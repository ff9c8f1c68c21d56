#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

class TimeManager;

// A STOP this computer owes the service: an interval ended here, and its STOP waits in the queue
// of the account it was tracked for, which only that account's next sign-in here can send. One
// per account (its latest) is kept in the settings until that account's queue delivers it, so the
// sign-in page can say so and name the account, across runs and other accounts' sessions. GUI
// thread only.
struct UnsentStop
{
    QString account;
    // When the interval ended, on this computer's clock.
    QDateTime stoppedAt;
    // The end as it goes to the service (its clock, UTC): a delivered interval ending at or after
    // it means this STOP went too, since the queue sends in order.
    QDateTime serviceEnd;

    static QList<UnsentStop> all();
    // Keeps the STOP of `timer`'s last interval for `account` while it is not delivered.
    static void remember(const QString& account, TimeManager* timer);
    // `account`'s queue delivered an interval ending at `end`; an invalid `end`: the queue holds
    // nothing any more.
    static void delivered(const QString& account, const QDateTime& end = QDateTime());
};
