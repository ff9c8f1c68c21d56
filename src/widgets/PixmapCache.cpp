#include "widgets/PixmapCache.h"

#include <QCoreApplication>
#include <QHash>

namespace {

struct Tables
{
    QHash<QString, QPixmap> pictures;
    QHash<QString, JpgExif> exif;
};

void releaseTables();

Tables& tables()
{
    static Tables instance;
    // Pictures must not be freed after the application object is gone: empty the tables while
    // it is being destroyed.
    static const bool hooked = [] {
        qAddPostRoutine(releaseTables);
        return true;
    }();
    Q_UNUSED(hooked)
    return instance;
}

void releaseTables()
{
    Tables& t = tables();
    t.pictures.clear();
    t.exif.clear();
}

} // namespace

bool PixmapCache::find(const QString& key, QPixmap& out)
{
    auto& pictures = tables().pictures;
    const auto it = pictures.constFind(key);
    if (it == pictures.constEnd())
        return false;
    if (it->isNull()) {
        pictures.erase(it);
        return false;
    }
    out = *it;
    return true;
}

void PixmapCache::insert(const QString& key, const QPixmap& pixmap)
{
    tables().pictures.insert(key, pixmap);
}

int PixmapCache::count()
{
    return tables().pictures.size();
}

bool PixmapCache::findExif(const QString& url, JpgExif& out)
{
    const auto& exif = tables().exif;
    const auto it = exif.constFind(url);
    if (it == exif.constEnd())
        return false;
    out = *it;
    return true;
}

void PixmapCache::insertExif(const QString& url, const JpgExif& exif)
{
    tables().exif.insert(url, exif);
}
