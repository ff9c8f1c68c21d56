#include "api/CommentsAPI.h"

#include "core/Utils.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <utility>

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
    m_pageTexts.clear();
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
    QNetworkRequest request(url);
    readsBodyInPlace(request, kMaxReplyBytes);
    return request;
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

CommentsAPI::Page CommentsAPI::readPage(const QByteArray& data)
{
    Page page;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        page.problem = QStringLiteral("not JSON: %1").arg(error.errorString());
        return page;
    }
    // Fixed: the service's keys.
    const QJsonValue comments = document.object().value(QLatin1String("comments"));
    if (!comments.isArray()) {
        page.problem = QStringLiteral("no list of comments");
        return page;
    }
    page.readable = true;
    page.comments = comments.toArray();
    page.texts.reserve(page.comments.size());
    for (const QJsonValue& value : qAsConst(page.comments)) {
        const QJsonObject comment = value.toObject();
        page.stars += comment.value(QLatin1String("sections")).toArray().size();
        page.texts.append(comment.value(QLatin1String("text")).toString());
    }
    return page;
}

void CommentsAPI::parseReply(const QByteArray& data)
{
    if (data.size() <= kReadNowBytes) {
        takePage(readPage(data));
        return;
    }
    const quint64 ticket = deferEnd();
    // The body may point into the network's buffer: held while the worker reads it.
    const QSharedPointer<char> buffer = replyBuffer();
    auto* watcher = new QFutureWatcher<Page>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket] {
        const Page page = watcher->result();
        watcher->deleteLater();
        // Dropped when the call was aborted or replaced meanwhile.
        if (!awaitsEnd(ticket))
            return;
        takePage(page);
        endDeferred(ticket);
    });
    QElapsedTimer timer;
    timer.start();
    const int bytes = data.size();
    watcher->setFuture(QtConcurrent::run([data, buffer, bytes, timer] {
        Page page = readPage(data);
        qInfo().noquote() << "CommentsAPI: a reply of" << bytes / 1024 << "KB read off the GUI thread in"
                          << timer.elapsed() << "ms";
        return page;
    }));
}

void CommentsAPI::takePage(const Page& page)
{
    if (!page.readable) {
        qInfo().noquote() << className() << "reply is not readable:" << page.problem;
        // Never an empty discussion: the call fails, and the collection stays as it was.
        failParse(page.problem);
        return;
    }
    // A whole discussion counts its stars over all its pages and tells them once, after the
    // last; a paged one page by page.
    const bool whole = followsPages();
    m_stars = (whole && currentPage() > 1 ? m_stars : 0) + page.stars;
    if (whole) {
        if (currentPage() == 1) {
            m_pages = QJsonArray();
            m_pageTexts.clear();
        }
        for (const QJsonValue& comment : page.comments)
            m_pages.append(comment);
        m_pageTexts += page.texts;
        m_gathered = true;
        // The following pages are asked with the same hash; the collection takes them all
        // once no further page comes (continueAfterReply).
        return;
    }
    emit countCommentsStar(m_stars);
    fill(page.comments, page.texts, currentPage() == 1);
    // A share hash serves one call; the next one goes back to the ticket's number.
    m_hash.clear();
}

void CommentsAPI::fill(const QJsonArray& comments, const QVector<QString>& texts, bool replace)
{
    const auto giveText = [&texts](EntityBase* entity, int index) {
        if (auto* comment = qobject_cast<Comment*>(entity); comment && index < texts.size())
            comment->takeText(texts.at(index));
    };
    if (replace)
        m_comments->setAll(comments, giveText);
    else
        m_comments->append(comments);
}

bool CommentsAPI::continueAfterReply()
{
    if (GetAPI::continueAfterReply())
        return true;
    // The last page, or a service that names the same page again: what was read is the discussion.
    if (m_gathered) {
        m_gathered = false;
        const QJsonArray all = std::exchange(m_pages, QJsonArray());
        const QVector<QString> texts = std::exchange(m_pageTexts, {});
        m_hash.clear();
        emit countCommentsStar(m_stars);
        fill(all, texts, true);
    }
    return false;
}

#include "moc_CommentsAPI.cpp"
