#pragma once

#include "api/BaseAPI.h"

class QUrlQuery;

// A GET endpoint, with the service's paging: "per-page" and "page" in the query (when the
// endpoint calls addQuery), the X-Pagination-* headers of the reply read back.
class GetAPI : public BaseAPI
{
    Q_OBJECT
public:
    explicit GetAPI(QObject* parent = nullptr);

    // Asks for the current page again (page 1 before any page was read).
    void call() override;
    // The page after the current one, only when the last reply said there is one. Like the two
    // below, it starts at once, without the queue, and leaves the current page to the reply.
    virtual void nextPage();
    void previousPage();
    void firstPage();

    // On: 20 items a page; off: 1000.
    void setPaginated(bool on);
    bool isPaginated() const { return m_paginated; }
    void setPerPage(int perPage) { m_perPage = perPage; }
    int perPage() const { return m_perPage; }
    void setCurrentPage(int page) { m_currentPage = page; }
    void resetPage() { m_currentPage = 0; }
    // 1 while no page has been read.
    int currentPage() const { return m_currentPage == 0 ? 1 : m_currentPage; }
    int pageCount() const { return m_pageCount; }
    int totalCount() const { return m_totalCount; }
    bool hasMore() const { return m_hasMore; }

protected:
    // Appends "per-page" and "page" (the page after the current one).
    virtual void addQuery(QUrlQuery& query);
    void onReplyHeaders(QNetworkReply* reply) override;
    QNetworkReply* sendRequest() override;

private:
    void callPage(int page);

    bool m_paginated = false;
    bool m_hasMore = false;
    int m_totalCount = 0;
    int m_pageCount = 0;
    int m_currentPage = 0;
    int m_perPage = 1000;
};
