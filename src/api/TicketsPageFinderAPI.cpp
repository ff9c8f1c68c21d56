#include "api/TicketsPageFinderAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
// The tickets list's page size.
constexpr int kListPageSize = 20;
} // namespace

TicketsPageFinderAPI::TicketsPageFinderAPI(QObject* parent)
    : FilteredListAPI(parent)
{
}

void TicketsPageFinderAPI::setParams(const QMap<QString, QString>& filters, const QStringList& sort,
                                     int ticketId)
{
    m_targetTicketId = ticketId;
    setListParams(filters, sort);
}

QNetworkRequest TicketsPageFinderAPI::buildRequest()
{
    // Fixed: the service's path, the tickets list's.
    return listRequest(QStringLiteral("/issues"));
}

void TicketsPageFinderAPI::parseReply(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        failParse(QStringLiteral("issues reply is not JSON: %1").arg(error.errorString()));
        return;
    }
    // Fixed: the service's keys.
    const QJsonArray issues = document.object().value(QLatin1String("issues")).toArray();
    for (const QJsonValue& issue : issues) {
        if (m_found)
            break;
        if (issue.toObject().value(QLatin1String("id")).toInt(0) == m_targetTicketId) {
            m_pageIndex /= kListPageSize;
            m_found = true;
        } else {
            ++m_pageIndex;
        }
    }
}

#include "moc_TicketsPageFinderAPI.cpp"
