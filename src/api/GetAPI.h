#pragma once

#include "api/BaseAPI.h"

class QUrlQuery;

// A GET endpoint, with the service's paging: "per-page" and "page" in the query (when the
// endpoint calls addQuery), the X-Pagination-* headers of the reply read back.
//
// An endpoint that asks for a whole list (setFollowsPages, unless the owner pages it with
// setPaginated) gets it whole from a service that caps the page size: a call starts at page 1,
// and while a reply says more pages follow, the next one is asked for at once; parseReply sees
// every page (currentPage() tells which) and `finished` comes after the last. A page that fails
// fails the call.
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
    bool followsPages() const { return m_followsPages && !m_paginated; }

    // Pages one call follows at most: a service that never stops saying "more" ends there.
    static constexpr int kMaxFollowedPages = 1000;

protected:
    void setFollowsPages(bool on) { m_followsPages = on; }
    bool continueAfterReply() override;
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
    bool m_followsPages = false;
    // Pages read so far in the running call, and the last of them.
    int m_followedPages = 0;
    int m_followedPage = 0;
};
