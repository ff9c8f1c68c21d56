#include "shell/UnsentStop.h"

#include "timetracking/TimeManager.h"

#include <QDebug>
#include <algorithm>
#include <QSettings>
#include <QVariantMap>

namespace {

// Fixed: where the owed STOPs are kept, and their fields.
const QString kUnsentStopsKey = QStringLiteral("Authentication/unsent_stops");
const QString kAccountField = QStringLiteral("account");
const QString kStoppedAtField = QStringLiteral("stopped_at");
const QString kServiceEndField = QStringLiteral("service_end");

void store(const QList<UnsentStop>& stops)
{
    QSettings settings;
    if (stops.isEmpty()) {
        settings.remove(kUnsentStopsKey);
        return;
    }
    QVariantList list;
    for (const UnsentStop& stop : stops) {
        list << QVariantMap{{kAccountField, stop.account},
                            {kStoppedAtField, stop.stoppedAt.toString(Qt::ISODateWithMs)},
                            {kServiceEndField, stop.serviceEnd.toUTC().toString(Qt::ISODate)}};
    }
    settings.setValue(kUnsentStopsKey, list);
}

bool sameAccount(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

QList<UnsentStop> UnsentStop::all()
{
    QList<UnsentStop> stops;
    for (const QVariant& entry : QSettings().value(kUnsentStopsKey).toList()) {
        const QVariantMap fields = entry.toMap();
        UnsentStop stop;
        stop.account = fields.value(kAccountField).toString();
        stop.stoppedAt = QDateTime::fromString(fields.value(kStoppedAtField).toString(), Qt::ISODateWithMs);
        stop.serviceEnd = QDateTime::fromString(fields.value(kServiceEndField).toString(), Qt::ISODate);
        // A damaged entry says nothing true: it is dropped with the next change.
        if (!stop.account.isEmpty() && stop.stoppedAt.isValid() && stop.serviceEnd.isValid())
            stops << stop;
    }
    return stops;
}

void UnsentStop::remember(const QString& account, TimeManager* timer)
{
    const QDateTime stoppedAt = timer ? timer->undeliveredStop() : QDateTime();
    if (account.isEmpty() || !stoppedAt.isValid())
        return;
    QList<UnsentStop> stops = all();
    stops.erase(std::remove_if(stops.begin(), stops.end(),
                               [&account](const UnsentStop& stop) { return sameAccount(stop.account, account); }),
                stops.end());
    // The time the service keeps is the timer's, on the service's clock.
    stops << UnsentStop{account, stoppedAt, stoppedAt.toUTC().addSecs(timer->intervalShift())};
    qInfo().noquote() << "UnsentStop: the stop of" << stoppedAt.toString(Qt::ISODate) << "waits for" << account
                      << "to sign in here again";
    store(stops);
}

void UnsentStop::delivered(const QString& account, const QDateTime& end)
{
    QList<UnsentStop> stops = all();
    const int before = stops.size();
    stops.erase(std::remove_if(stops.begin(), stops.end(),
                               [&](const UnsentStop& stop) {
                                   return sameAccount(stop.account, account)
                                          && (!end.isValid()
                                              || end.toSecsSinceEpoch() >= stop.serviceEnd.toSecsSinceEpoch());
                               }),
                stops.end());
    if (stops.size() == before)
        return;
    qInfo().noquote() << "UnsentStop: the stop" << account << "owed the service is delivered";
    store(stops);
}
