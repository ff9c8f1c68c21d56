#pragma once

#include "api/GetAPI.h"

#include <QMap>
#include <QString>
#include <QStringList>

// A list endpoint narrowed by "filters[<key>]" items and ordered by a "sort" item, the shape of
// the service's projects and issues lists. A change of the filters or of the sort starts the
// list again at its first page; the same ones keep the page the caller is on.
class FilteredListAPI : public GetAPI
{
    Q_OBJECT
public:
    explicit FilteredListAPI(QObject* parent = nullptr);

    QMap<QString, QString> filters() const { return m_filters; }
    QStringList sort() const { return m_sort; }

protected:
    void setListParams(const QMap<QString, QString>& filters, const QStringList& sort);
    // The paging items, then one "filters[key]" item per filter in ascending key order, then
    // "sort" with the keys joined by "," when there are any.
    void addQuery(QUrlQuery& query) override;
    // GET on the API base URL followed by `path`, with that query.
    QNetworkRequest listRequest(const QString& path);

private:
    QMap<QString, QString> m_filters;
    QStringList m_sort;
};
