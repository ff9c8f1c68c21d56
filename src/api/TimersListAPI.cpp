#include "api/TimersListAPI.h"

#include "core/Utils.h"
#include "entities/EntityCollection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TimersListAPI::TimersListAPI(EntityCollection* collection, QObject* parent)
    : GetAPI(parent)
    , m_collection(collection)
{
    setFollowsPages(true);
}

void TimersListAPI::setParams(const QMap<QString, QString>& filters, const QStringList& sort)
{
    m_filters = filters;
    m_sort = sort;
}

QString TimersListAPI::path() const
{
    // Fixed: the service's path.
    return QStringLiteral("timers");
}

QNetworkRequest TimersListAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/%2").arg(apiUrl(), path()));
    QUrlQuery query;
    addQuery(query);
    url.setQuery(query);
    return QNetworkRequest(url);
}

void TimersListAPI::addQuery(QUrlQuery& query)
{
    GetAPI::addQuery(query);
    // Fixed: the service's query items; "sort" goes even when empty.
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
        addQueryItem(query, QStringLiteral("filters[%1]").arg(it.key()), it.value());
    addQueryItem(query, QStringLiteral("sort"), m_sort.join(QLatin1Char(',')));
}

void TimersListAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        failParse(QStringLiteral("%1 reply is not JSON, timers kept: %2").arg(className(), error.errorString()));
        return;
    }
    // Fixed: the service's key. An answer without it says nothing of the timers, least of all
    // that there are none.
    const QJsonValue list = document.object().value(QLatin1String("timers"));
    if (!list.isArray()) {
        failParse(QStringLiteral("%1 reply has no \"timers\" list, timers kept").arg(className()));
        return;
    }
    if (!m_collection)
        return;
    // Later pages extend the first.
    const QJsonArray timers = list.toArray();
    if (currentPage() == 1)
        m_collection->setAll(timers);
    else
        m_collection->append(timers);
}

#include "moc_TimersListAPI.cpp"
