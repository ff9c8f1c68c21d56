#include "entities/Company.h"

#include <QJsonValue>
#include <QVariantMap>

namespace {
// Fixed: the service's JSON keys.
const QLatin1String kJsonId("id");
const QLatin1String kJsonIdUser("id_user");
const QLatin1String kJsonUid("uid");
const QLatin1String kJsonName("name");
const QLatin1String kJsonTimezone("timezone");
const QLatin1String kJsonTimezoneOffset("timezone_offset");
const QLatin1String kJsonScreensInterval("screens_interval");
const QLatin1String kJsonScreensQuality("screens_quality");
const QLatin1String kJsonIsMy("is_my");

// Fixed: keys of the cache form in the per-user cache; stored caches mix camel case and the
// service's spelling.
const QString kId = QStringLiteral("id");
const QString kIdUser = QStringLiteral("idUser");
const QString kUid = QStringLiteral("uid");
const QString kName = QStringLiteral("name");
const QString kTimezone = QStringLiteral("timezone");
const QString kTimezoneOffset = QStringLiteral("timezone_offset");
const QString kScreensInterval = QStringLiteral("screens_interval");
const QString kScreensQuality = QStringLiteral("screens_quality");
const QString kIsMy = QStringLiteral("is_my");

// The service names its screenshot heights or sends a number of pixels; anything else gets the
// middle height.
constexpr int kDefaultQuality = 720;

int qualityFromJson(const QJsonValue& value)
{
    if (value.isString()) {
        // Fixed: the service's quality names, compared exactly.
        const QString text = value.toString();
        if (text == QLatin1String("fullhd"))
            return 1080;
        if (text == QLatin1String("hd"))
            return 720;
        if (text == QLatin1String("sd"))
            return 480;
        return kDefaultQuality;
    }
    return value.toInt(kDefaultQuality);
}
} // namespace

Company::Company(QObject* parent) : EntityBase(parent) {}

void Company::fromJson(const QJsonObject& object)
{
    m_id = object.value(kJsonId).toInt(-1);
    m_idUser = object.value(kJsonIdUser).toInt(-1);
    m_uid = object.value(kJsonUid).toString();
    m_name = object.value(kJsonName).toString();
    m_timezone = object.value(kJsonTimezone).toString();
    m_timezoneOffset = object.value(kJsonTimezoneOffset).toInt(0);
    m_screensInterval = object.value(kJsonScreensInterval).toInt(0);
    m_screensQuality = qualityFromJson(object.value(kJsonScreensQuality));
    m_isMy = object.value(kJsonIsMy).toBool(false);
}

void Company::clear()
{
    m_id = -1;
    m_idUser = -1;
    m_uid.clear();
    m_isMy = false;
}

QVariant Company::toVariant() const
{
    QVariantMap map;
    map.insert(kId, m_id);
    map.insert(kIdUser, m_idUser);
    map.insert(kUid, m_uid);
    map.insert(kName, m_name);
    map.insert(kTimezone, m_timezone);
    map.insert(kTimezoneOffset, m_timezoneOffset);
    map.insert(kScreensInterval, m_screensInterval);
    map.insert(kScreensQuality, m_screensQuality);
    map.insert(kIsMy, m_isMy);
    return map;
}

void Company::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return;
    clear();
    const QVariantMap map = value.toMap();
    m_id = map.value(kId).toInt();
    m_idUser = map.value(kIdUser).toInt();
    m_uid = map.value(kUid).toString();
    m_name = map.value(kName).toString();
    m_timezone = map.value(kTimezone).toString();
    m_timezoneOffset = map.value(kTimezoneOffset).toInt();
    m_screensInterval = map.value(kScreensInterval).toInt();
    m_screensQuality = map.value(kScreensQuality).toInt();
    m_isMy = map.value(kIsMy).toBool();
}

#include "moc_Company.cpp"
