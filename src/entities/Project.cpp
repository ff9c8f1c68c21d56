#include "entities/Project.h"

#include "core/Globals.h"
#include "widgets/PixmapCache.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiPalette.h"

#include <QJsonValue>
#include <QVariantMap>

namespace {
// Fixed: keys of the cache form in the per-user cache. "events_count" and the misspelt
// "logoPixamp" are what stored caches hold.
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kUid = QStringLiteral("uid");
const QString kLogoUrl = QStringLiteral("logoUrl");
const QString kPosition = QStringLiteral("position");
const QString kIsActive = QStringLiteral("isActive");
const QString kIsOwnerWatcher = QStringLiteral("isOwnerWatcher");
const QString kIdChannel = QStringLiteral("idChannel");
const QString kEventsCount = QStringLiteral("events_count");
const QString kLogoPixmap = QStringLiteral("logoPixamp");
} // namespace

Project::Project(QObject* parent) : EntityBase(parent)
{
    clear();
}

void Project::fromJson(const QJsonObject& object)
{
    // Fixed: the service's JSON keys.
    m_id = object.value(QLatin1String("id")).toInt(-1);
    m_name = object.value(QLatin1String("name")).toString();
    m_uid = object.value(QLatin1String("uid")).toString();
    m_logoUrl = object.value(QLatin1String("logo_url")).toString();
    m_position = object.value(QLatin1String("position")).toInt(-1);
    m_isActive = object.value(QLatin1String("is_active")).toBool(false);
    m_isOwnerWatcher = object.value(QLatin1String("is_owner_watcher")).toBool(false);
    m_idChannel = object.value(QLatin1String("id_channel")).toInt(-1);
    fetchLogo();
}

void Project::clear()
{
    m_id = -1;
    m_name.clear();
    m_uid.clear();
    m_logoUrl.clear();
    m_position = -1;
    m_isActive = false;
    m_isOwnerWatcher = false;
    m_idChannel = -1;
    m_eventsCount = 0;
}

QVariant Project::toVariant() const
{
    QVariantMap map;
    map.insert(kId, m_id);
    map.insert(kName, m_name);
    map.insert(kUid, m_uid);
    map.insert(kLogoUrl, m_logoUrl);
    map.insert(kPosition, m_position);
    map.insert(kIsActive, m_isActive);
    map.insert(kIsOwnerWatcher, m_isOwnerWatcher);
    map.insert(kIdChannel, m_idChannel);
    map.insert(kEventsCount, m_eventsCount);
    map.insert(kLogoPixmap, QVariant::fromValue(m_logoPixmap));
    return map;
}

void Project::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return;
    const QVariantMap map = value.toMap();
    m_id = map.value(kId).toInt();
    m_name = map.value(kName).toString();
    m_uid = map.value(kUid).toString();
    m_logoUrl = map.value(kLogoUrl).toString();
    m_position = map.value(kPosition).toInt();
    m_isActive = map.value(kIsActive).toBool();
    m_isOwnerWatcher = map.value(kIsOwnerWatcher).toBool();
    m_idChannel = map.value(kIdChannel).toInt();
    m_eventsCount = map.value(kEventsCount).toInt();
    m_logoPixmap = map.value(kLogoPixmap).value<QPixmap>();
    if (!m_logoUrl.isEmpty() && !m_logoPixmap.isNull())
        PixmapCache::insert(m_logoUrl, m_logoPixmap);
    fetchLogo();
}

QPixmap Project::logo(const QSize& size, bool ring) const
{
    if (m_logoPixmap.isNull())
        return PixmapUtils::nameLogo(m_name, UiPalette::initialsTextColor,
                                     UiPalette::initialsBackgroundColor, size, ring, false, 0,
                                     QStringLiteral("Sans Serif"));
    return PixmapUtils::roundLogo(m_logoPixmap, size, ring, false);
}

void Project::fetchLogo()
{
    // Logos come over the requests whatever the live channel does: a projects list loaded while
    // it is down keeps its pictures. Without the main window's channel (the entity on its own)
    // nothing is fetched.
    if (Globals::instance().socket())
        setPixmap(m_logoUrl, &m_logoPixmap);
}

#include "moc_Project.cpp"
