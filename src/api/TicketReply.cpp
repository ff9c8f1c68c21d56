#include "api/TicketReply.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

bool readIssueReply(const char* className, const QByteArray& data, QJsonObject* issue, bool* hasIssue)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className << "reply is not JSON:" << error.errorString();
        return false;
    }
    // Fixed: the service's key.
    const QJsonValue value = document.object().value(QLatin1String("issue"));
    *issue = value.toObject();
    if (hasIssue)
        *hasIssue = value.isObject();
    return true;
}

bool isIssueOf(const QJsonObject& issue, int id)
{
    // Fixed: the service's key.
    return issue.value(QLatin1String("id")).toInt(-1) == id;
}
