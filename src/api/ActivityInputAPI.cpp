#include "api/ActivityInputAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

ActivityInputAPI::ActivityInputAPI(QObject* parent)
    : PostAPI(parent)
{
}

void ActivityInputAPI::setParams(int timerId, const QDateTime& dta, int keyboard, int mouse,
                                 int keystrokes, int clicks, int cursorDistance, int wheelDistance,
                                 int cursorDistanceNorm, int wheelDistanceNorm)
{
    m_timerId = timerId;
    m_dta = dta;
    m_keyboard = keyboard;
    m_mouse = mouse;
    m_keystrokes = keystrokes;
    m_clicks = clicks;
    m_cursorDistance = cursorDistance;
    m_wheelDistance = wheelDistance;
    m_cursorDistanceNorm = cursorDistanceNorm;
    m_wheelDistanceNorm = wheelDistanceNorm;
}

QNetworkRequest ActivityInputAPI::buildRequest()
{
    // Fixed: the service's path and query item; -1 goes as it is when no timer id is known.
    QUrl url(QStringLiteral("%1/timers-activity-input/create").arg(apiUrl()));
    QUrlQuery query;
    addQueryItem(query, QStringLiteral("id_timer"), QString::number(m_timerId));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

void ActivityInputAPI::parseReply(const QByteArray& data)
{
    // Nothing in the answer is used, but a body that is not the service's (a maintenance page
    // served with 200) says nothing of whether the record was stored.
    QJsonObject object;
    if (!readReplyObject(data, &object))
        return;
    if (saysFailure(object))
        failParse(QStringLiteral("ActivityInputAPI reply is a word of failure, not the service's answer"));
}

bool ActivityInputAPI::saysFailure(const QJsonObject& object)
{
    // The service answers an object of its own, with none of these; a gateway or a proxy in front
    // of it answers 200 with its own: {"success": false, ...}, {"name", "message", "status": 503}.
    const QJsonValue success = object.value(QLatin1String("success"));
    const QJsonValue status = object.value(QLatin1String("status"));
    return (success.isBool() && !success.toBool()) || (status.isDouble() && status.toInt() / 100 != 2)
        || (object.value(QLatin1String("name")).isString() && object.value(QLatin1String("message")).isString());
}

QByteArray ActivityInputAPI::body()
{
    // Fixed: the service's keys; every one is sent, zeros included.
    const QJsonObject object{
        {QStringLiteral("dta"), m_dta.toString(kServerDateTimeFormat)},
        {QStringLiteral("keyboard"), m_keyboard},
        {QStringLiteral("mouse"), m_mouse},
        {QStringLiteral("keyboard_keystrokes"), m_keystrokes},
        {QStringLiteral("mouse_clicks"), m_clicks},
        {QStringLiteral("mouse_cursor_distance"), m_cursorDistance},
        {QStringLiteral("mouse_wheel_distance"), m_wheelDistance},
        {QStringLiteral("mouse_cursor_distance_norm"), m_cursorDistanceNorm},
        {QStringLiteral("mouse_wheel_distance_norm"), m_wheelDistanceNorm},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

#include "moc_ActivityInputAPI.cpp"
