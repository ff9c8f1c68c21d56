#pragma once

#include "capture_frame/CacheManager.h"

#include <QList>
#include <QStringList>

// The screenshot cache of the signed-in user as tests set it up and read it back, through the
// real cache database (CacheStorage, opened by the test).
namespace tovi::test {

// Writes the entries as the user's stored record and loads the cache from it, as a sign-in does.
void loadCacheEntries(const QList<CachedImage>& entries);
// The names of the cache's entries, newest first.
QStringList cacheNames();
// Waits until the pictures handed to the database's worker are written.
bool drainCacheWrites();
// The stored record once written, as (ImagesProp, pixmap) pairs.
QVariantList storedCacheRecord();

} // namespace tovi::test
