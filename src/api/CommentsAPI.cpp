#include "api/CommentsAPI.h"

#include "core/Utils.h"
#include "entities/EntityCollection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

CommentsAPI::CommentsAPI(EntityCollection* comments, QObject* parent)
    : GetAPI(parent)
    , m_comments(comments)
{
    // Unless the owner pages the discussion itself.
    setFollowsPages(true);
}

void CommentsAPI::setParams(int number)
{
    m_number = number;
    m_hash.clear();
    // Another discussion starts from its first page, whatever page the last one was read to.
    resetPage();
}

void CommentsAPI::setParams(const QString& hash)
{
    m_hash = hash;
    resetPage();
}

void CommentsAPI::call()
{
    // Nothing of an earlier call that failed or was cut off goes into this one.
    m_pages = QJsonArray();
    m_gathered = false;
    // The page size the owner asks for, not the one the service answered last (a cap that may
    // differ from list to list); a size the owner set since is the owner's.
    if (m_ownPerPage > 0 && perPage() == m_answeredPerPage)
        setPerPage(m_ownPerPage);
    else
        m_ownPerPage = perPage();
    GetAPI::call();
}

void CommentsAPI::onReplyHeaders(QNetworkReply* reply)
{
    GetAPI::onReplyHeaders(reply);
    m_answeredPerPage = perPage();
}

QNetworkRequest CommentsAPI::buildRequest()
{
    // Fixed: the service's paths.
    const QString path = m_hash.isEmpty() ? QStringLiteral("%1/comments/index") : QStringLiteral("%1/comments/shared");
    QUrl url(path.arg(apiUrl()));
    QUrlQuery query;
    addQuery(query);
    url.setQuery(query);
    return QNetworkRequest(url);
}

void CommentsAPI::addQuery(QUrlQuery& query)
{
    GetAPI::addQuery(query);
    // Fixed: the service's query items.
    if (!m_hash.isEmpty())
        addQueryItem(query, QStringLiteral("hash"), m_hash);
    else
        addQueryItem(query, QStringLiteral("number"), QString::number(m_number));
}

void CommentsAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
        emit countCommentsStar(0);
    } else {
        // Fixed: the service's keys.
        const QJsonArray comments = document.object().value(QLatin1String("comments")).toArray();
        int stars = 0;
        for (const QJsonValue& comment : comments)
            stars += comment.toObject().value(QLatin1String("sections")).toArray().size();
        // A whole discussion counts its stars over all its pages and tells them once, after
        // the last; a paged one page by page.
        const bool whole = followsPages();
        m_stars = (whole && currentPage() > 1 ? m_stars : 0) + stars;
        if (whole) {
            if (currentPage() == 1)
                m_pages = QJsonArray();
            for (const QJsonValue& comment : comments)
                m_pages.append(comment);
            m_gathered = true;
            // The following pages are asked with the same hash; the collection takes them all
            // once no further page comes (continueAfterReply).
            return;
        }
        emit countCommentsStar(m_stars);
        if (currentPage() == 1)
            m_comments->setAll(comments);
        else
            m_comments->append(comments);
    }
    // A share hash serves one call; the next one goes back to the ticket's number.
    m_hash.clear();
}

bool CommentsAPI::continueAfterReply()
{
    if (GetAPI::continueAfterReply())
        return true;
    // The last page, or a service that names the same page again: what was read is the discussion.
    if (m_gathered) {
        m_gathered = false;
        const QJsonArray all = m_pages;
        m_pages = QJsonArray();
        m_hash.clear();
        emit countCommentsStar(m_stars);
        m_comments->setAll(all);
    }
    return false;
}

#include "moc_CommentsAPI.cpp"
