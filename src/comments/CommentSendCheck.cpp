#include "comments/CommentSendCheck.h"

#include "api/BaseAPI.h"
#include "api/CommentsAPI.h"
#include "api/ServiceWords.h"
#include "comments/SafeTextDocument.h"
#include "entities/EntityCollection.h"
#include "entities/JsonEntity.h"

#include <QDebug>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

namespace {

// The uploaded files a comment's markup names, by their ids.
QSet<QString> namedFiles(const QString& html)
{
    static const QRegularExpression dataId(QStringLiteral("data-id\\s*=\\s*[\"']?(\\d+)"));
    QSet<QString> ids;
    for (auto it = dataId.globalMatch(html); it.hasNext();)
        ids.insert(it.next().captured(1));
    return ids;
}

QString shownText(const QString& html)
{
    return SafeTextDocument::plainText(html).simplified();
}

} // namespace

CommentSendCheck::CommentSendCheck(QObject* parent)
    : QObject(parent)
    , m_comments(new EntityCollection(&JsonEntity::makeNew, this))
    , m_api(new CommentsAPI(m_comments, this))
{
    connect(m_api, &BaseAPI::finished, this, &CommentSendCheck::onRead);
    connect(m_api, &BaseAPI::error, this, [this] {
        m_readFailure = failureReason(*m_api);
        qWarning().noquote() << "CommentSendCheck: the discussion of ticket" << m_sent.ticketId
                             << "could not be read:" << m_readFailure;
        emit finished(Outcome::Unknown, -1);
    });
}

bool CommentSendCheck::isOutcomeUnknown(const BaseAPI& request)
{
    if (request.timedOut())
        return true;
    const int status = request.statusCode();
    // The service, or a front that waited for it, gave up on a request it may have acted on.
    if (status == 408 || (status >= 500 && status < 600))
        return true;
    // A success status whose body is not the service's answer (a front's page, a cut-off body):
    // the service may have acted.
    if (status >= 200 && status < 300)
        return true;
    if (status != -2)
        return false;
    switch (request.networkError()) {
    // The connection ended after the request may have gone out.
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        // Not reached at all (refused, no such host, a TLS failure), or never sent.
        return false;
    }
}

bool CommentSendCheck::mayStillArrive(const BaseAPI& request)
{
    if (request.timedOut())
        return true;
    const int status = request.statusCode();
    // A gateway that gave up waiting: the service, or a front on the way, may still have it.
    if (status == 504)
        return true;
    // Any other status comes once the request is done with: refused, failed, or not taken whole
    // (408). A connection closed under it leaves it wherever it was on its way.
    return status == -2 && isOutcomeUnknown(request);
}

QString CommentSendCheck::failureReason(const BaseAPI& request)
{
    if (request.timedOut())
        return tr("the service did not answer in time");
    const int status = request.statusCode();
    if (status > 0) {
        const QString words = ServiceWords::of(request);
        if (!words.isEmpty())
            return tr("the service answered \u201c%1\u201d (error %2)").arg(words).arg(status);
        if (status == 502 || status == 504)
            return tr("the service's gateway answered with error %1").arg(status);
        // An answer that came without an error status, only not a usable one.
        if (status < 400)
            return tr("the service's answer could not be read");
        return tr("the service answered with error %1").arg(status);
    }
    if (isOutcomeUnknown(request))
        return tr("the connection was lost before the service answered");
    if (request.isConnectionError())
        return tr("the service cannot be reached (check the connection)");
    return tr("the request could not be made");
}

QString CommentSendCheck::sendFailureReason(const BaseAPI& request)
{
    const int status = request.statusCode();
    if (status >= 200 && status < 300)
        return tr("the service's answer does not hold the comment");
    return failureReason(request);
}

BaseAPI* CommentSendCheck::request() const
{
    return m_api;
}

bool CommentSendCheck::sameComment(const QString& html, const QString& otherHtml)
{
    return namedFiles(html) == namedFiles(otherHtml) && shownText(html) == shownText(otherHtml);
}

bool CommentSendCheck::isDiscussionOf(const Sent& sent, const QJsonArray& comments)
{
    bool newestThere = sent.newestKnownId <= 0;
    for (const QJsonValue& value : comments) {
        const QJsonObject comment = value.toObject();
        // Fixed: the service's keys.
        if (comment.value(QLatin1String("id_issue")).toInt(-1) != sent.ticketId)
            return false;
        newestThere = newestThere || comment.value(QLatin1String("id")).toInt(-1) == sent.newestKnownId;
    }
    return newestThere;
}

int CommentSendCheck::match(const Sent& sent, const QJsonArray& comments)
{
    const QString text = shownText(sent.html);
    const QSet<QString> files = namedFiles(sent.html);
    for (const QJsonValue& value : comments) {
        const QJsonObject comment = value.toObject();
        // Fixed: the service's keys.
        const int id = comment.value(QLatin1String("id")).toInt(-1);
        if (id <= sent.newestKnownId || comment.value(QLatin1String("id_user")).toInt(-1) != sent.authorId)
            continue;
        const int ticketId = comment.value(QLatin1String("id_issue")).toInt(-1);
        if (ticketId >= 0 && ticketId != sent.ticketId)
            continue;
        const int parentId = comment.value(QLatin1String("id_parent")).toInt(-1);
        if (sent.parentId > 0 ? parentId != sent.parentId : parentId > 0)
            continue;
        const QString html = comment.value(QLatin1String("text")).toString();
        if (namedFiles(html) == files && shownText(html) == text)
            return id;
    }
    return -1;
}

void CommentSendCheck::start(const Sent& sent)
{
    m_sent = sent;
    m_readFailure.clear();
    if (sent.ticketNumber <= 0) {
        m_readFailure = tr("the ticket's number is not known");
        qWarning() << "CommentSendCheck: the number of ticket" << sent.ticketId << "is not known; its discussion is not read";
        QTimer::singleShot(0, this, [this] { emit finished(Outcome::Unknown, -1); });
        return;
    }
    enqueueApiRequest(m_api, sent.ticketNumber);
}

void CommentSendCheck::onRead()
{
    QJsonArray comments;
    for (int i = 0; i < m_comments->count(); ++i) {
        if (const auto* comment = static_cast<const JsonEntity*>(m_comments->at(i)))
            comments.append(comment->json());
    }
    m_comments->clearAll();
    // Another ticket's comments, or a discussion without what it showed: nothing it lacks says
    // that the comment was not stored.
    if (!isDiscussionOf(m_sent, comments)) {
        m_readFailure = tr("the service answered with another discussion");
        qWarning() << "CommentSendCheck: the read of ticket" << m_sent.ticketId
                   << "is not its discussion; whether the comment was stored is not known";
        emit finished(Outcome::Unknown, -1);
        return;
    }
    const int id = match(m_sent, comments);
    qInfo() << "CommentSendCheck: after the lost answer, the discussion of ticket" << m_sent.ticketId
            << (id > 0 ? "holds the comment" : "does not hold the comment") << id;
    emit finished(id > 0 ? Outcome::Stored : Outcome::NotStored, id);
}
