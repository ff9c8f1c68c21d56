#include "api/PostTicketsAPI.h"

#include "core/Globals.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

PostTicketsAPI::PostTicketsAPI(QObject* parent)
    : PostAPI(parent)
{
    // What the user wrote stays out of the log.
    setBodyLogged(false);
    // Qt would send it again by itself after a connection closed without an answer, making the
    // ticket twice when the service had made it: the failure comes to the creator, which looks
    // for the ticket among the project's newest first.
    setSentOnce(true);
}

void PostTicketsAPI::setParams(int projectId, const QString& name, const QString& text,
                               int priorityWeight, bool isBug, int categoryId)
{
    m_projectId = projectId;
    m_name = name;
    m_text = text;
    m_priorityWeight = priorityWeight;
    m_isBug = isBug;
    m_categoryId = categoryId;
    m_createdTicketId = -1;
}

QNetworkRequest PostTicketsAPI::buildRequest()
{
    // Fixed: the service's path.
    QNetworkRequest request(QUrl(QStringLiteral("%1/issues").arg(apiUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray PostTicketsAPI::body()
{
    // Fixed: the service's keys.
    QJsonObject object{{QStringLiteral("name"), m_name},
                       {QStringLiteral("id_project"), m_projectId},
                       {QStringLiteral("priority_weight"), m_priorityWeight},
                       {QStringLiteral("is_bug"), m_isBug},
                       {QStringLiteral("comment"), QJsonObject{{QStringLiteral("text"), m_text}}}};
    if (m_categoryId != -1)
        object.insert(QStringLiteral("id_category"), m_categoryId);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

void PostTicketsAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        failParse(QStringLiteral("reply is not JSON: %1").arg(error.errorString()));
        return;
    }
    // Fixed: the service's keys.
    const QJsonObject issue = document.object().value(QLatin1String("issue")).toObject();
    const int id = issue.value(QLatin1String("id")).toInt(0);
    // Without an id there is no ticket to open or to list.
    if (id <= 0) {
        failParse(QStringLiteral("reply names no created issue"));
        return;
    }
    m_createdTicketId = id;
    EntityCollection* tickets = Globals::instance().tickets();
    if (!tickets->byId(id))
        tickets->append(issue);
}

#include "moc_PostTicketsAPI.cpp"
