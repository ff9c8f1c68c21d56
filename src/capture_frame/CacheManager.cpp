#include "capture_frame/CacheManager.h"

#include "core/CacheStorage.h"

CacheManager::CacheManager(QObject* parent)
    : QObject(parent)
{
}

void CacheManager::load()
{
    m_items = CacheStorage::instance().getData(CacheStorage::ScreenshotsCacheType);
    m_loaded = true;
}

void CacheManager::save()
{
    if (m_loaded && m_items.isValid())
        CacheStorage::instance().save(CacheStorage::ScreenshotsCacheType, m_items);
}

void CacheManager::clear()
{
    m_items = QVariant();
    m_loaded = false;
}
