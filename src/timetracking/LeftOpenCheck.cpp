#include "timetracking/LeftOpenCheck.h"

#include "api/TimersListAPI.h"
#include "entities/EntityCollection.h"
#include "entities/Timer.h"

#include <QMap>

BaseAPI* LeftOpenCheck::start(int idTimer, int idUser, const QString& companyUid, QObject* context, Done done)
{
    auto* timers = new EntityCollection(&Timer::makeNew);
    auto* api = new TimersListAPI(timers);
    timers->setParent(api);
    api->setCompanyUid(companyUid);
    QObject::connect(api, &BaseAPI::finished, context, [api, timers, idTimer, done] {
        Outcome outcome = Missing;
        QDateTime end;
        for (int i = 0; i < timers->count(); ++i) {
            auto* timer = qobject_cast<Timer*>(timers->at(i));
            if (!timer || timer->id() != idTimer)
                continue;
            end = timer->dtaEnd();
            outcome = end.isValid() ? Closed : Open;
        }
        api->deleteLater();
        done(outcome, end, nullptr);
    });
    QObject::connect(api, &BaseAPI::error, context, [done](BaseAPI* failed) {
        failed->deleteLater();
        done(Failed, QDateTime(), failed);
    });
    QObject::connect(api, &BaseAPI::authenticationError, api, &QObject::deleteLater);
    QMap<QString, QString> filters;
    filters.insert(QStringLiteral("id"), QString::number(idTimer));
    if (idUser > 0)
        filters.insert(QStringLiteral("id_user"), QString::number(idUser));
    enqueueApiRequest(api, filters, QStringList());
    return api;
}
