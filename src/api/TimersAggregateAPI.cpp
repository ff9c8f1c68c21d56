#include "api/TimersAggregateAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TimersAggregateAPI::TimersAggregateAPI(QObject* parent)
    : GetAPI(parent)
{
    setFollowsPages(true);
}

void TimersAggregateAPI::setParams(const QMap<QString, QString>& filters)
{
    m_filters = filters;
    resetPage();
}

QNetworkRequest TimersAggregateAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/timers/aggregate").arg(apiUrl()));
    QUrlQuery query;
    addQuery(query);
    url.setQuery(query);
    return QNetworkRequest(url);
}

void TimersAggregateAPI::addQuery(QUrlQuery& query)
{
    GetAPI::addQuery(query);
    // Fixed: the service's query items.
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
        addQueryItem(query, QStringLiteral("filters[%1]").arg(it.key()), it.value());
    addQueryItem(query, QStringLiteral("mode"), QStringLiteral("day"));
}

void TimersAggregateAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
        return;
    }
    // Fixed: the service's key. Later pages extend the first.
    const QJsonArray timers = document.object().value(QLatin1String("timers")).toArray();
    if (currentPage() == 1) {
        m_timers = timers;
        return;
    }
    for (const QJsonValue& day : timers)
        m_timers.append(day);
}

int TimersAggregateAPI::sum(const QDateTime& since, const QString& key) const
{
    const QDate first = since.date();
    int total = 0;
    for (const QJsonValue& item : m_timers) {
        const QJsonObject entry = item.toObject();
        // Fixed: the service's keys.
        const QJsonValue days = entry.value(QLatin1String("data"));
        if (days.isNull())
            continue;
        const QDate date = QDate::fromString(entry.value(QLatin1String("date")).toString(), Qt::ISODate);
        if (!date.isValid() || date < first)
            continue;
        total += days.toArray().at(0).toObject().value(key).toInt();
    }
    return total;
}

int TimersAggregateAPI::spentSeconds(const QDateTime& since) const
{
    return sum(since, QStringLiteral("spent_sec"));
}

int TimersAggregateAPI::spentSecondsBugs(const QDateTime& since) const
{
    return sum(since, QStringLiteral("spent_sec_bug"));
}

#include "moc_TimersAggregateAPI.cpp"
