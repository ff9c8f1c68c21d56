#include "mainform/TicketCreateCheck.h"

#include "api/BaseAPI.h"
#include "api/TicketsAPI.h"
#include "comments/CommentSendCheck.h"
#include "comments/SafeTextDocument.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/EntityCollection.h"
#include "entities/JsonEntity.h"

#include <QDebug>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The words of a text, in order, any case: the service makes a ticket's description from its
// first comment in its own way (blanks, line ends, pictures left out).
QStringList wordsOf(const QString& text)
{
    static const QRegularExpression gaps(QStringLiteral("\\W+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.toLower().split(gaps, Qt::SkipEmptyParts);
}

// Fixed: the service's keys and date form ("yyyy-MM-dd HH:mm:ss", UTC).
QDateTime createdAt(const QJsonObject& ticket)
{
    QDateTime made = QDateTime::fromString(ticket.value(QLatin1String("dta_create")).toString(),
                                           QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    made.setTimeSpec(Qt::UTC);
    return made;
}

} // namespace

TicketCreateCheck::TicketCreateCheck(QObject* parent)
    : QObject(parent)
    , m_tickets(new EntityCollection(&JsonEntity::makeNew, this))
    , m_api(new TicketsAPI(m_tickets, this))
{
    m_api->setPaginated(true);
    m_api->setPerPage(kPerPage);
    connect(m_api, &BaseAPI::finished, this, &TicketCreateCheck::onRead);
    connect(m_api, &BaseAPI::error, this, [this] {
        m_readFailure = CommentSendCheck::failureReason(*m_api);
        qWarning().noquote() << "TicketCreateCheck: the tickets of project" << m_sent.projectId
                             << "could not be read:" << m_readFailure;
        emit finished(Outcome::Unknown, {});
    });
}

bool TicketCreateCheck::isOutcomeUnknown(const BaseAPI& request)
{
    return CommentSendCheck::isOutcomeUnknown(request);
}

bool TicketCreateCheck::mayStillArrive(const BaseAPI& request)
{
    return CommentSendCheck::mayStillArrive(request);
}

QString TicketCreateCheck::failureReason(const BaseAPI& request)
{
    const int status = request.statusCode();
    if (status >= 200 && status < 300)
        return tr("the service's answer does not hold the ticket");
    return CommentSendCheck::failureReason(request);
}

BaseAPI* TicketCreateCheck::request() const
{
    return m_api;
}

QDateTime TicketCreateCheck::earliestCreation(const Sent& sent, int serverTimeDifference)
{
    return sent.sentAt.toUTC().addSecs(serverTimeDifference - kClockSlackSecs);
}

bool TicketCreateCheck::isListOf(const Sent& sent, const QJsonArray& tickets, bool more, const QDateTime& earliest)
{
    QDateTime previous;
    bool reachesBack = false;
    for (const QJsonValue& value : tickets) {
        const QJsonObject ticket = value.toObject();
        // Fixed: the service's key.
        if (ticket.value(QLatin1String("id_project")).toInt(-1) != sent.projectId)
            return false;
        const QDateTime made = createdAt(ticket);
        if (!made.isValid())
            continue;
        if (previous.isValid() && made > previous)
            return false;
        previous = made;
        reachesBack = reachesBack || made < earliest;
    }
    return !more || reachesBack;
}

QJsonObject TicketCreateCheck::match(const Sent& sent, const QJsonArray& tickets, const QDateTime& earliest)
{
    const QString name = sent.name.simplified();
    const QStringList words = wordsOf(SafeTextDocument::plainText(sent.html));
    for (const QJsonValue& value : tickets) {
        const QJsonObject ticket = value.toObject();
        // Fixed: the service's keys.
        const int id = ticket.value(QLatin1String("id")).toInt(-1);
        if (id <= 0 || sent.madeBefore.contains(id))
            continue;
        if (ticket.value(QLatin1String("id_project")).toInt(-1) != sent.projectId
            || ticket.value(QLatin1String("id_user")).toInt(-1) != sent.authorId)
            continue;
        // Older: another ticket of the same words, which the user made before.
        const QDateTime made = createdAt(ticket);
        if (!made.isValid() || made < earliest)
            continue;
        // Without a subject the service names the ticket by the start of its text.
        if (!name.isEmpty()
            && ticket.value(QLatin1String("name")).toString().simplified().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (wordsOf(ticket.value(QLatin1String("description")).toString()) == words)
            return ticket;
    }
    return {};
}

void TicketCreateCheck::start(const Sent& sent)
{
    m_sent = sent;
    m_readFailure.clear();
    // Fixed: the service's filter and sort keys.
    const QMap<QString, QString> filters{{QStringLiteral("id_project"), QString::number(sent.projectId)}};
    enqueueApiRequest(m_api, filters, QStringList{QStringLiteral("-dta_create")});
}

void TicketCreateCheck::onRead()
{
    QJsonArray tickets;
    for (int i = 0; i < m_tickets->count(); ++i) {
        if (const auto* ticket = static_cast<const JsonEntity*>(m_tickets->at(i)))
            tickets.append(ticket->json());
    }
    m_tickets->clearAll();
    // The answer's date has just set the clock difference: the send is placed on the service's
    // clock as it is now known.
    const QDateTime earliest = earliestCreation(m_sent, Globals::instance().options()->serverTimeDifference());
    // Another project's tickets, a list in another order, or the newest of many made since the
    // send: nothing it lacks says that the ticket was not made.
    if (!isListOf(m_sent, tickets, m_api->hasMore(), earliest)) {
        m_readFailure = tr("the service answered with another list");
        qWarning() << "TicketCreateCheck: the read of project" << m_sent.projectId
                   << "is not its newest tickets back to the create; whether the ticket was made is not known";
        emit finished(Outcome::Unknown, {});
        return;
    }
    const QJsonObject ticket = match(m_sent, tickets, earliest);
    const int id = ticket.value(QLatin1String("id")).toInt(-1);
    qInfo() << "TicketCreateCheck: after the lost answer, the newest tickets of project" << m_sent.projectId
            << (id > 0 ? "hold the ticket" : "do not hold the ticket") << id;
    emit finished(id > 0 ? Outcome::Created : Outcome::NotCreated, ticket);
}

#include "moc_TicketCreateCheck.cpp"
