#pragma once

#include "api/FilteredListAPI.h"

class EntityCollection;

// One page of the current company's tickets ("issues"), filtered and sorted as the main form
// asks; the page replaces the whole shared tickets collection. A reply that is not JSON or
// has no "issues" array ends in `error` and leaves the collection as it was. A reply for a
// page past the list's last page (the list shrank since the page was chosen) is not shown
// either: it ends in `error` and the last page is asked for at once.
class TicketsAPI : public FilteredListAPI
{
    Q_OBJECT
public:
    // The collection (tickets) is the caller's and must outlive this object.
    TicketsAPI(EntityCollection* tickets, QObject* parent = nullptr);

    // Filters and sort keys of the next call; new ones start again at page 1.
    void setParams(const QMap<QString, QString>& filters, const QStringList& sort);

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;

private:
    EntityCollection* m_tickets;
};
