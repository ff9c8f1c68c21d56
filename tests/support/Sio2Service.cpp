#include "Sio2Service.h"

Sio2Service::Sio2Service()
    : LocalService(QStringLiteral("test-support/sio2/server.js"))
{
}

int Sio2Service::leaveNamespace(const QString& uid)
{
    QJsonObject body{{QStringLiteral("close"), false}};
    if (!uid.isEmpty())
        body.insert(QStringLiteral("uid"), uid);
    bool ok = false;
    const QJsonDocument reply = control("POST", QStringLiteral("/disconnect"), QJsonDocument(body), {}, &ok);
    return ok ? reply.object().value(QStringLiteral("count")).toInt(-1) : -1;
}

bool Sio2Service::refuse(bool refused)
{
    bool ok = false;
    control("POST", QStringLiteral("/refuse"), QJsonDocument(QJsonObject{{QStringLiteral("refuse"), refused}}), {},
            &ok);
    return ok;
}

bool Sio2Service::closeBeforeOpen(int count)
{
    bool ok = false;
    control("POST", QStringLiteral("/close-before-open"),
            QJsonDocument(QJsonObject{{QStringLiteral("count"), count}}), {}, &ok);
    return ok;
}

QList<qint64> Sio2Service::attempts()
{
    QList<qint64> times;
    bool ok = false;
    const QJsonDocument reply = control("GET", QStringLiteral("/state"), {}, {}, &ok);
    for (const QJsonValue& value : reply.object().value(QStringLiteral("attempts")).toArray())
        times.append(qint64(value.toDouble()));
    return times;
}
