#pragma once

#include "api/GetAPI.h"

#include <QMap>
#include <QString>
#include <QStringList>

class EntityCollection;

// The service's timers for the given filters ("timers"), filled into a collection of `Timer`s
// made with `Timer::makeNew`. A reply that is not JSON, or holds no "timers" list, leaves the
// collection as it was and fails the request (`error`, with the reply's status): it tells
// nothing of the timers, so a caller never reads it as an empty list.
class TimersListAPI : public GetAPI
{
    Q_OBJECT
public:
    // The collection is not owned and must outlive the object's requests.
    TimersListAPI(EntityCollection* collection, QObject* parent = nullptr);

    // Sent as "filters[key]" = value in key order, then "sort" = the fields joined with ",";
    // kept until replaced.
    void setParams(const QMap<QString, QString>& filters, const QStringList& sort);

    EntityCollection* collection() const { return m_collection; }
    QMap<QString, QString> filters() const { return m_filters; }
    QStringList sort() const { return m_sort; }

protected:
    QNetworkRequest buildRequest() override;
    void addQuery(QUrlQuery& query) override;
    void parseReply(const QByteArray& data) override;
    // Path under the API base; subclasses with the same query and reply give their own.
    virtual QString path() const;

private:
    EntityCollection* m_collection = nullptr;
    QMap<QString, QString> m_filters;
    QStringList m_sort;
};
