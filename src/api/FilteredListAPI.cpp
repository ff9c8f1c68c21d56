#include "api/FilteredListAPI.h"

#include "core/Utils.h"

#include <QUrl>
#include <QUrlQuery>

FilteredListAPI::FilteredListAPI(QObject* parent)
    : GetAPI(parent)
{
}

void FilteredListAPI::setListParams(const QMap<QString, QString>& filters, const QStringList& sort)
{
    if (filters != m_filters || sort != m_sort)
        resetPage();
    m_filters = filters;
    m_sort = sort;
}

void FilteredListAPI::addQuery(QUrlQuery& query)
{
    GetAPI::addQuery(query);
    // Fixed: the service's query items.
    for (auto it = m_filters.cbegin(); it != m_filters.cend(); ++it)
        addQueryItem(query, QStringLiteral("filters[%1]").arg(it.key()), it.value());
    if (!m_sort.isEmpty())
        addQueryItem(query, QStringLiteral("sort"), m_sort.join(QLatin1Char(',')));
}

QNetworkRequest FilteredListAPI::listRequest(const QString& path)
{
    QUrl url(apiUrl() + path);
    QUrlQuery query;
    addQuery(query);
    url.setQuery(query);
    return QNetworkRequest(url);
}

#include "moc_FilteredListAPI.cpp"
