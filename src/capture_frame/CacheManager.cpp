#include "capture_frame/CacheManager.h"

CacheManager::CacheManager(QObject* parent)
    : QObject(parent)
{
}
