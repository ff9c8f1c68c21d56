#include "api/GetAPI.h"

#include "api/LogMasking.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QUrlQuery>
#include <algorithm>

GetAPI::GetAPI(QObject* parent)
    : BaseAPI(parent)
{
}

void GetAPI::setPaginated(bool on)
{
    m_paginated = on;
    m_perPage = on ? 20 : 1000;
}

void GetAPI::call()
{
    // A whole list is asked from its start: the last call may have ended on any page.
    callPage(followsPages() ? 1 : std::max(m_currentPage, 1));
}

void GetAPI::nextPage()
{
    if (!m_hasMore)
        return;
    m_followedPages = 0;
    m_followedPage = m_currentPage;
    BaseAPI::call();
}

void GetAPI::previousPage()
{
    callPage(std::max(m_currentPage - 1, 1));
}

void GetAPI::firstPage()
{
    callPage(1);
}

bool GetAPI::continueAfterReply()
{
    ++m_followedPages;
    // Only forward: a reply that names the same page again (or an earlier one) would loop.
    const bool forward = m_currentPage > m_followedPage;
    m_followedPage = m_currentPage;
    if (!followsPages() || !m_hasMore || !forward)
        return false;
    if (m_followedPages >= kMaxFollowedPages) {
        qWarning().noquote() << className() << "stops after" << m_followedPages << "pages of" << m_pageCount;
        return false;
    }
    continueCall();
    return true;
}

void GetAPI::callPage(int page)
{
    m_followedPages = 0;
    m_followedPage = 0;
    // addQuery asks for the page after the current one; the reply's headers set the current
    // page, so it is only borrowed here.
    const int current = m_currentPage;
    m_currentPage = page - 1;
    BaseAPI::call();
    m_currentPage = current;
}

void GetAPI::addQuery(QUrlQuery& query)
{
    // Fixed: the service's paging items.
    query.addQueryItem(QStringLiteral("per-page"), QString::number(m_perPage));
    query.addQueryItem(QStringLiteral("page"), QString::number(m_currentPage + 1));
}

void GetAPI::onReplyHeaders(QNetworkReply* reply)
{
    BaseAPI::onReplyHeaders(reply);
    // Fixed: the service's paging headers.
    if (!reply->hasRawHeader("X-Pagination-Page-Count"))
        return;
    m_totalCount = reply->rawHeader("X-Pagination-Total-Count").toInt();
    m_pageCount = reply->rawHeader("X-Pagination-Page-Count").toInt();
    m_currentPage = reply->rawHeader("X-Pagination-Current-Page").toInt();
    m_perPage = reply->rawHeader("X-Pagination-Per-Page").toInt();
    m_hasMore = m_currentPage < m_pageCount;
}

QNetworkReply* GetAPI::sendRequest()
{
    const QNetworkRequest request = prepareRequest();
    qInfo().noquote() << className() << "getRequest:" << maskedUrl(request.url());
    return networkManager()->get(request);
}

#include "moc_GetAPI.cpp"
