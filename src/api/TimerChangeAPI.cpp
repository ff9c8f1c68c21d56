#include "api/TimerChangeAPI.h"

#include "core/Utils.h"
#include "entities/Timer.h"

#include <QJsonDocument>
#include <QUrl>

TimerChangeAPI::TimerChangeAPI(QObject* parent)
    : PutAPI(parent)
    , m_timer(new Timer(this))
{
}

// Fixed: the service's keys. Each setter replaces the body, so one request changes one value.
void TimerChangeAPI::setNote(const QString& note, int idTimer)
{
    m_idTimer = idTimer;
    m_body = QJsonObject{{QStringLiteral("note"), note}};
}

void TimerChangeAPI::setBug(bool isBug, int idTimer)
{
    m_idTimer = idTimer;
    m_body = QJsonObject{{QStringLiteral("is_bug"), isBug}};
}

void TimerChangeAPI::setDtaEnd(const QDateTime& dtaEnd, int idTimer)
{
    m_idTimer = idTimer;
    m_body = QJsonObject{{QStringLiteral("dta_end"), dtaEnd.toString(kServerDateTimeFormat)}};
}

QNetworkRequest TimerChangeAPI::buildRequest()
{
    // Fixed: the service's path.
    QNetworkRequest request(QUrl(QStringLiteral("%1/timers/%2").arg(apiUrl(), QString::number(m_idTimer))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TimerChangeAPI::body()
{
    return QJsonDocument(m_body).toJson(QJsonDocument::Indented);
}

void TimerChangeAPI::parseReply(const QByteArray& data)
{
    QJsonObject object;
    if (!readReplyObject(data, &object)) {
        m_timer->clear();
        return;
    }
    // Fixed: the service's key.
    m_timer->fromJson(object.value(QLatin1String("timer")).toObject());
}

#include "moc_TimerChangeAPI.cpp"
