#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

class BaseAPI;
class QObject;

// Before the action queue sends the STOP that a later run wrote for an interval an earlier run
// left open (at its last stored tick), it asks the service for the interval's timer: only a
// timer still open there takes that STOP. One whose end the service has already (the earlier
// run's own STOP got there from memory while the data folder refused to note it, or the user
// ended it on the web pages) keeps that end: the late STOP would move it back and cut paid time.
// GUI thread only.
class LeftOpenCheck
{
public:
    enum Outcome {
        Open,    // the timer runs on the service: the STOP goes
        Closed,  // the timer has its end there, `end`
        Missing, // the service lists no such timer (deleted there): the STOP's own answer tells
        Failed,  // no answer to go by: `failed` says why (deleted after the call)
    };
    using Done = std::function<void(Outcome outcome, const QDateTime& end, BaseAPI* failed)>;

    // Sends the look-up for timer `idTimer` of the user `idUser` (none when 0 or less) under the
    // company `companyUid`; `done` is called once, in `context`, unless the service signs the
    // user out. The request, to be tracked as the one in flight.
    static BaseAPI* start(int idTimer, int idUser, const QString& companyUid, QObject* context, Done done);
};
