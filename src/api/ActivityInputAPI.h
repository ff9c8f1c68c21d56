#pragma once

#include "api/PostAPI.h"

#include <QDateTime>
#include <QJsonObject>

// Sends one minute's activity record of a service timer ("timers-activity-input/create"): the
// keyboard and mouse shares and the raw measures behind them. Every value is sent, zeros
// included. Nothing of the reply is used, but a reply that is not a JSON object, or one that is a
// gateway's word of failure (see saysFailure), fails the request (`error` with the reply's
// status): it does not say the record was stored.
class ActivityInputAPI : public PostAPI
{
    Q_OBJECT
public:
    explicit ActivityInputAPI(QObject* parent = nullptr);

    void setParams(int timerId, const QDateTime& dta, int keyboard, int mouse, int keystrokes,
                   int clicks, int cursorDistance, int wheelDistance, int cursorDistanceNorm,
                   int wheelDistanceNorm);

    int timerId() const { return m_timerId; }

    // Whether a 200 answer's object is a failure in a front's own words, not the endpoint's.
    static bool saysFailure(const QJsonObject& object);

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;
    QByteArray body() override;

private:
    int m_timerId = -1;
    QDateTime m_dta;
    int m_keyboard = 0;
    int m_mouse = 0;
    int m_keystrokes = 0;
    int m_clicks = 0;
    int m_cursorDistance = 0;
    int m_wheelDistance = 0;
    int m_cursorDistanceNorm = 0;
    int m_wheelDistanceNorm = 0;
};
