#pragma once

#include "api/PutAPI.h"

#include <QDateTime>

class Timer;

// Sets the end of a service timer ("timers/change-dta-end?id=<id>"). The service answers with
// the timer object itself, read into `timer()`. A reply that is not that timer with an end (not
// JSON, an empty object, a gateway's own JSON) clears it and fails the request (`error` with the
// reply's status): it does not say the end was set.
class TimerChangeEndAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TimerChangeEndAPI(QObject* parent = nullptr);

    void setParams(const QDateTime& dtaEnd, int idTimer);

    int idTimer() const { return m_idTimer; }
    QDateTime dtaEnd() const { return m_dtaEnd; }
    Timer* timer() const { return m_timer; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QDateTime m_dtaEnd;
    int m_idTimer = -1;
    Timer* m_timer = nullptr;
};
