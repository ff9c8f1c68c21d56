#include "api/IssuesStatsAPI.h"

IssuesStatsAPI::IssuesStatsAPI(EntityCollection* timers, QObject* parent)
    : TimersListAPI(timers, parent)
{
}

void IssuesStatsAPI::setParams(const QMap<QString, QString>& filters)
{
    TimersListAPI::setParams(filters, {});
}

QString IssuesStatsAPI::path() const
{
    // Fixed: the service's path.
    return QStringLiteral("timers/issues-stats");
}

#include "moc_IssuesStatsAPI.cpp"
