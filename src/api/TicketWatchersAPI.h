#pragma once

#include "api/PutAPI.h"

// Changes who is left out of a ticket's watchers: ids to add to and to take off the exclusion
// list. `watchersExclude` is the list as the service reports it back.
class TicketWatchersAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit TicketWatchersAPI(QObject* parent = nullptr);

    void setParams(int id, const QList<int>& excludeAdd, const QList<int>& excludeDel);

    int id() const { return m_id; }
    QList<int> excludeAdd() const { return m_excludeAdd; }
    QList<int> excludeDel() const { return m_excludeDel; }
    QList<int> watchersExclude() const { return m_watchersExclude; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_id = -1;
    QList<int> m_excludeAdd;
    QList<int> m_excludeDel;
    QList<int> m_watchersExclude;
};
