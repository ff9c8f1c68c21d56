#include "api/NewEventAPI.h"

#include "core/Globals.h"
#include "core/Utils.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

NewEventAPI::NewEventAPI(QObject* parent)
    : GetAPI(parent)
{
}

QNetworkRequest NewEventAPI::buildRequest()
{
    // No paging items: the service answers every project at once.
    return QNetworkRequest(QUrl(QStringLiteral("%1/events/counts-by-project-unread").arg(apiUrl())));
}

void NewEventAPI::parseReply(const QByteArray& data)
{
    Globals& globals = Globals::instance();
    EntityCollection* projects = globals.projects();
    for (int row = 0; row < projects->count(); ++row) {
        if (auto* project = qobject_cast<Project*>(projects->at(row)))
            project->setEventsCount(0);
    }

    int total = 0;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << className() << "reply is not JSON:" << error.errorString();
    } else {
        // Fixed: the service's keys; both values come as JSON strings.
        const QJsonArray counts = document.object().value(QLatin1String("counts_by_project")).toArray();
        for (const QJsonValue& item : counts) {
            const QJsonObject entry = item.toObject();
            const int count = entry.value(QLatin1String("count")).toString().toInt();
            const int idProject = entry.value(QLatin1String("id_project")).toString().toInt();
            // Projects the client does not know are not counted.
            if (Project* project = globals.project(idProject)) {
                project->setEventsCount(count);
                total += count;
            }
        }
    }
    emit countChanged(total);
}

#include "moc_NewEventAPI.cpp"
