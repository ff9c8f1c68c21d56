#pragma once

#include "api/GetAPI.h"

#include <QDateTime>
#include <QJsonArray>
#include <QMap>

// The tracked time per day for the given filters, and how much of it (all, bugs only) falls on
// or after a day. The answers come from the last reply that parsed.
class TimersAggregateAPI : public GetAPI
{
    Q_OBJECT
public:
    explicit TimersAggregateAPI(QObject* parent = nullptr);

    // Sent as "filters[key]" = value, in key order; kept until replaced.
    void setParams(const QMap<QString, QString>& filters);

    int spentSeconds(const QDateTime& since) const;
    int spentSecondsBugs(const QDateTime& since) const;
    QJsonArray timers() const { return m_timers; }

protected:
    QNetworkRequest buildRequest() override;
    void addQuery(QUrlQuery& query) override;
    void parseReply(const QByteArray& data) override;

private:
    int sum(const QDateTime& since, const QString& key) const;

    QMap<QString, QString> m_filters;
    QJsonArray m_timers;
};
