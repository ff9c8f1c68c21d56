#include "api/TimerChangeEndAPI.h"

#include "core/Utils.h"
#include "entities/Timer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TimerChangeEndAPI::TimerChangeEndAPI(QObject* parent)
    : PutAPI(parent)
    , m_timer(new Timer(this))
{
}

void TimerChangeEndAPI::setParams(const QDateTime& dtaEnd, int idTimer)
{
    m_dtaEnd = dtaEnd;
    m_idTimer = idTimer;
}

QNetworkRequest TimerChangeEndAPI::buildRequest()
{
    // Fixed: the service's path and query item.
    QUrl url(QStringLiteral("%1/timers/change-dta-end").arg(apiUrl()));
    QUrlQuery query;
    addQueryItem(query, QStringLiteral("id"), QString::number(m_idTimer));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TimerChangeEndAPI::body()
{
    // Fixed: the service's key.
    return QJsonDocument(QJsonObject{{QStringLiteral("dta_end"), m_dtaEnd.toString(kServerDateTimeFormat)}})
        .toJson(QJsonDocument::Indented);
}

void TimerChangeEndAPI::parseReply(const QByteArray& data)
{
    QJsonObject object;
    if (!readReplyObject(data, &object)) {
        m_timer->clear();
        return;
    }
    // The service answers with the timer object itself here, its end set. Any other object (an
    // empty one, a gateway's {"success": false} or its error) does not say the end was set.
    m_timer->fromJson(object);
    const QJsonValue id = object.value(QLatin1String("id"));
    if (!id.isDouble() || id.toDouble() != m_idTimer || !m_timer->dtaEnd().isValid()) {
        m_timer->clear();
        failParse(QStringLiteral("TimerChangeEndAPI reply is not timer %1 with its end").arg(m_idTimer));
    }
}

#include "moc_TimerChangeEndAPI.cpp"
