#pragma once

#include "api/TimersListAPI.h"

// How much time the service counted for the given filters ("timers/issues-stats"): the reply's
// first timer carries the total in `Timer::spentSec`; no timer means none.
class IssuesStatsAPI : public TimersListAPI
{
    Q_OBJECT
public:
    IssuesStatsAPI(EntityCollection* timers, QObject* parent = nullptr);

    // The filters without sort fields.
    void setParams(const QMap<QString, QString>& filters);

protected:
    QString path() const override;
};
