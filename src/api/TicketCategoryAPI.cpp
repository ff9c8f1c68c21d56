#include "api/TicketCategoryAPI.h"

#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

TicketCategoryAPI::TicketCategoryAPI(QObject* parent)
    : GetAPI(parent)
{
}

void TicketCategoryAPI::setParams(int idProject, int isAuto)
{
    m_idProject = idProject;
    m_isAuto = isAuto;
    m_names.clear();
    m_ids.clear();
    m_counts.clear();
}

QNetworkRequest TicketCategoryAPI::buildRequest()
{
    QUrl url(QStringLiteral("%1/categories").arg(apiUrl()));
    QUrlQuery query;
    addQuery(query);
    url.setQuery(query);
    return QNetworkRequest(url);
}

void TicketCategoryAPI::addQuery(QUrlQuery& query)
{
    // Fixed: the service's filter keys, in this order.
    query.addQueryItem(QStringLiteral("filters[id_project]"), QString::number(m_idProject));
    query.addQueryItem(QStringLiteral("filters[is_auto]"), QString::number(m_isAuto));
}

void TicketCategoryAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
        return;
    }
    // Fixed: the service's keys.
    const QJsonArray categories = document.object().value(QLatin1String("categories")).toArray();
    for (const QJsonValue& value : categories) {
        const QJsonObject category = value.toObject();
        m_names.append(category.value(QLatin1String("name")).toString());
        m_ids.append(category.value(QLatin1String("id")).toInt(0));
        m_counts.append(category.value(QLatin1String("cnt_use")).toInt(0));
    }
}

#include "moc_TicketCategoryAPI.cpp"
