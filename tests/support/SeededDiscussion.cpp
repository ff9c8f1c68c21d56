#include "SeededDiscussion.h"

#include "LocalService.h"

#include <QJsonObject>
#include <QUrlQuery>

namespace tovi::test {

QJsonArray seededDiscussion(LocalService& service, int count)
{
    bool ok = false;
    const QJsonDocument seeded =
        service.control("POST", "/seed-comments", QJsonDocument(QJsonObject{{"count", count}}), {}, &ok);
    if (!ok)
        return {};
    const int perPage = 100;
    QJsonArray array;
    for (int page = 1; page <= (count + perPage - 1) / perPage; ++page) {
        QUrlQuery query;
        query.addQueryItem("per-page", QString::number(perPage));
        query.addQueryItem("page", QString::number(page));
        query.addQueryItem("number", QString::number(seeded.object().value("number").toInt()));
        const QJsonDocument reply = service.api("GET", "/comments/index", {}, query, &ok);
        for (const QJsonValue& comment : reply.object().value("comments").toArray())
            array.append(comment);
    }
    return array;
}

} // namespace tovi::test
