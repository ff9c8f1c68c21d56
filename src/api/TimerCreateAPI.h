#pragma once

#include "api/PostAPI.h"

#include <QDateTime>
#include <QString>

class Timer;

// Creates a timer on the service ("timers"). Optional values are left out of the body rather
// than sent empty. A reply that does not parse, or that carries no "timer" with a service id
// (an integer of 1 or more), fails the request through `error` with `timer()` cleared, so a
// caller never takes a created timer without its id. Sent once: an answer lost on the way (the
// connection closed before it) fails the request as a connection error, as Qt would otherwise
// send it again by itself and the service make one timer per try.
class TimerCreateAPI : public PostAPI
{
    Q_OBJECT
public:
    explicit TimerCreateAPI(QObject* parent = nullptr);

    // An invalid end, an id of -1, an empty note and isBug false are not sent.
    void setParams(const QDateTime& dtaStart, const QDateTime& dtaEnd, int idIssue, int idProject,
                   const QString& note, bool isBug);

    // The timer the service created, after `finished`.
    Timer* timer() const { return m_timer; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    Timer* m_timer = nullptr;
    QDateTime m_dtaStart;
    QDateTime m_dtaEnd;
    int m_idIssue = -1;
    int m_idProject = -1;
    QString m_note;
    bool m_isBug = false;
};
