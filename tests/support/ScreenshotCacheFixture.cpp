#include "ScreenshotCacheFixture.h"

#include "TestSupport.h"

#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/User.h"

namespace tovi::test {

namespace {
QString userKey() { return QString::number(Globals::instance().options()->user()->id()); }
}

void loadCacheEntries(const QList<CachedImage>& entries)
{
    QVariantList list;
    for (const CachedImage& entry : entries)
        list << QVariant::fromValue(entry.prop()) << QVariant::fromValue(entry.pixmap);
    CacheStorage& store = CacheStorage::instance();
    store.syncWrites = true;
    store.save(CacheStorage::ScreenshotsCacheType, list, userKey());
    store.syncWrites = false;
    Globals::instance().cacheManager()->load();
}

QStringList cacheNames()
{
    QStringList names;
    for (const CachedImage& entry : Globals::instance().cacheManager()->images())
        names << entry.name;
    return names;
}

bool drainCacheWrites()
{
    // The worker hands pictures back in order: once a marker saved after them is in the file, so
    // are they.
    static int round = 0;
    const QString key = QStringLiteral("drain-%1").arg(++round);
    CacheStorage::instance().save(CacheStorage::ScreenshotsCacheType, round, key);
    return waitFor([&key] { return CacheStorage::instance().getData(CacheStorage::ScreenshotsCacheType, key).isValid(); });
}

QVariantList storedCacheRecord()
{
    drainCacheWrites();
    return CacheStorage::instance().getData(CacheStorage::ScreenshotsCacheType, userKey()).toList();
}

} // namespace tovi::test
