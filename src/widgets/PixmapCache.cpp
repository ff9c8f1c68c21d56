#include "widgets/PixmapCache.h"

#include <QCoreApplication>
#include <QHash>

#include <list>

namespace {

struct Entry
{
    QPixmap pixmap;
    qint64 cost = 0;
    // Its place in the order of use.
    std::list<QString>::iterator use;
};

struct Tables
{
    QHash<QString, Entry> pictures;
    // Most recently used first.
    std::list<QString> order;
    qint64 bytes = 0;
    qint64 budget = PixmapCache::kDefaultBudget;
    QHash<QString, JpgExif> exif;

    void erase(QHash<QString, Entry>::iterator it)
    {
        bytes -= it->cost;
        order.erase(it->use);
        pictures.erase(it);
    }

    void evict()
    {
        while (bytes > budget && !order.empty())
            erase(pictures.find(order.back()));
    }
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
    t.order.clear();
    t.bytes = 0;
    t.exif.clear();
}

} // namespace

qint64 PixmapCache::costOf(const QPixmap& pixmap)
{
    if (pixmap.isNull())
        return 0;
    return qint64(pixmap.width()) * pixmap.height() * std::max(1, pixmap.depth() / 8);
}

bool PixmapCache::find(const QString& key, QPixmap& out)
{
    Tables& t = tables();
    const auto it = t.pictures.find(key);
    if (it == t.pictures.end())
        return false;
    if (it->pixmap.isNull()) {
        t.erase(it);
        return false;
    }
    t.order.splice(t.order.begin(), t.order, it->use);
    out = it->pixmap;
    return true;
}

void PixmapCache::insert(const QString& key, const QPixmap& pixmap)
{
    Tables& t = tables();
    const auto old = t.pictures.find(key);
    if (old != t.pictures.end())
        t.erase(old);
    const qint64 cost = costOf(pixmap);
    if (cost > t.budget)
        return;
    t.order.push_front(key);
    t.pictures.insert(key, Entry{pixmap, cost, t.order.begin()});
    t.bytes += cost;
    t.evict();
}

void PixmapCache::remove(const QString& key)
{
    Tables& t = tables();
    const auto it = t.pictures.find(key);
    if (it != t.pictures.end())
        t.erase(it);
}

int PixmapCache::count()
{
    return tables().pictures.size();
}

qint64 PixmapCache::bytes()
{
    return tables().bytes;
}

void PixmapCache::setBudget(qint64 bytes)
{
    Tables& t = tables();
    t.budget = std::max<qint64>(0, bytes);
    t.evict();
}

qint64 PixmapCache::budget()
{
    return tables().budget;
}

void PixmapCache::releaseLarge()
{
    Tables& t = tables();
    for (auto it = t.pictures.begin(); it != t.pictures.end();) {
        if (it->cost > kLargeBytes) {
            t.bytes -= it->cost;
            t.order.erase(it->use);
            it = t.pictures.erase(it);
        } else {
            ++it;
        }
    }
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
