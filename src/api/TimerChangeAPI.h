#pragma once

#include "api/PutAPI.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

class Timer;

// Changes one value of a service timer ("timers/<id>"): each setter replaces the whole body,
// so one request sends exactly one key. A reply that is not a JSON object clears `timer()` and
// fails the request (`error` with the reply's status).
class TimerChangeAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TimerChangeAPI(QObject* parent = nullptr);

    void setNote(const QString& note, int idTimer);
    void setBug(bool isBug, int idTimer);
    void setDtaEnd(const QDateTime& dtaEnd, int idTimer);

    int idTimer() const { return m_idTimer; }
    QJsonObject requestBody() const { return m_body; }
    // The timer as the service returned it, after `finished`.
    Timer* timer() const { return m_timer; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QJsonObject m_body;
    int m_idTimer = -1;
    Timer* m_timer = nullptr;
};
