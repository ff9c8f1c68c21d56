#include "api/TicketCategoryPostAPI.h"

#include "core/Utils.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

TicketCategoryPostAPI::TicketCategoryPostAPI(QObject* parent)
    : PostAPI(parent)
{
}

void TicketCategoryPostAPI::setParams(int idProject, const QString& name, int cntUse)
{
    m_idProject = idProject;
    m_name = name;
    m_cntUse = cntUse;
    m_id = -1;
}

QNetworkRequest TicketCategoryPostAPI::buildRequest()
{
    QNetworkRequest request(QUrl(QStringLiteral("%1/categories").arg(apiUrl())));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray TicketCategoryPostAPI::body()
{
    // Fixed: the service's keys.
    return QJsonDocument(QJsonObject{{QStringLiteral("id_project"), m_idProject},
                                     {QStringLiteral("name"), m_name},
                                     {QStringLiteral("cnt_use"), m_cntUse}})
        .toJson(QJsonDocument::Indented);
}

void TicketCategoryPostAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
        return;
    }
    // Fixed: the service's keys.
    const QJsonObject category = document.object().value(QLatin1String("category")).toObject();
    m_name = category.value(QLatin1String("name")).toString();
    m_id = category.value(QLatin1String("id")).toInt(-1);
}

#include "moc_TicketCategoryPostAPI.cpp"
