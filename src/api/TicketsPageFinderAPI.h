#pragma once

#include "api/FilteredListAPI.h"

// Finds on which page of the 20-a-page tickets list one ticket lies: it reads the same list
// (same filters and sort) 1000 issues a request and counts the issues before the ticket. One
// object serves one search; the count goes on over the finder's own next pages until the
// ticket is seen. Without the ticket, pageIndex is the number of issues seen.
class TicketsPageFinderAPI : public FilteredListAPI
{
    Q_OBJECT
public:
    explicit TicketsPageFinderAPI(QObject* parent = nullptr);

    void setParams(const QMap<QString, QString>& filters, const QStringList& sort, int ticketId);

    // Once found: the ticket's 0-based page of the tickets list.
    int pageIndex() const { return m_pageIndex; }
    bool isFound() const { return m_found; }
    int targetTicketId() const { return m_targetTicketId; }

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_pageIndex = 0;
    int m_targetTicketId = -1;
    bool m_found = false;
};
