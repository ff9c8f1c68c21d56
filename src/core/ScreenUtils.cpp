#include "core/ScreenUtils.h"

#include <algorithm>

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QVector>

namespace {

struct CachedScreen {
    QRect geometry;
    QSizeF physicalSize;
};

QVector<CachedScreen>& screensCache()
{
    static QVector<CachedScreen> cache;
    return cache;
}

const CachedScreen* cachedScreenAt(const QPoint& point)
{
    for (const CachedScreen& entry : screensCache()) {
        if (entry.geometry.contains(point, false))
            return &entry;
    }
    return nullptr;
}

} // namespace

namespace ScreenUtils {

QScreen* screenAt(const QPoint& point) { return QGuiApplication::screenAt(point); }

QScreen* primaryScreen() { return QGuiApplication::primaryScreen(); }

QRect screenGeometry(QScreen* screen) { return screen ? screen->geometry() : QRect(); }

QRect availableGeometry(QScreen* screen) { return screen ? screen->availableGeometry() : QRect(); }

QSizeF physicalSize(QScreen* screen) { return screen ? screen->physicalSize() : QSizeF(); }

qreal devicePixelRatio(QScreen* screen) { return screen ? screen->devicePixelRatio() : 1.0; }

qreal screenScale(QScreen*) { return 1.0; }

qreal screenScaleAt(const QPoint&) { return 1.0; }

QPoint cursorPos() { return QCursor::pos(); }

namespace {

QRect toNative(const QRect& logical, const QRect& screen, qreal ratio)
{
    const QPointF topLeft = QPointF(screen.topLeft()) + QPointF(logical.topLeft() - screen.topLeft()) * ratio;
    return QRect(topLeft.toPoint(), (QSizeF(logical.size()) * ratio).toSize());
}

} // namespace

QRect nativeGeometry(const QScreen* screen)
{
    if (!screen)
        return QRect();
    return toNative(screen->geometry(), screen->geometry(), screen->devicePixelRatio());
}

QRect nativeAvailableGeometry(const QScreen* screen)
{
    if (!screen)
        return QRect();
    return toNative(screen->availableGeometry(), screen->geometry(), screen->devicePixelRatio());
}

QRect nativeDesktopRect()
{
    QRect result;
    for (const QScreen* screen : QGuiApplication::screens())
        result = result | nativeGeometry(screen);
    return result;
}

QRect virtualDesktopRect(bool log)
{
    QRect result;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        const QRect geometry = screen->geometry();
        if (log)
            qDebug() << "screen geometry" << geometry;
        result = result | geometry;
    }
    return result;
}

QRect activeScreensRect()
{
    QRect result;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen->availableGeometry().isValid())
            result = result | screen->geometry();
    }
    return result;
}

void updateScreensCache()
{
    QVector<CachedScreen>& cache = screensCache();
    cache.clear();
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        // The screen's own size: looking it up again by its top-left corner would answer with
        // another screen wherever screens overlap (mirrored heads), or with none at all.
        cache.append({screen->geometry(), screen->physicalSize()});
    }
}

QRect screenRectAt(const QPoint& point)
{
    const CachedScreen* entry = cachedScreenAt(point);
    return entry ? entry->geometry : QRect(0, 0, 1, 1);
}

QSizeF physicalSizeAt(const QPoint& point)
{
    const CachedScreen* entry = cachedScreenAt(point);
    return entry ? entry->physicalSize : QSizeF(1, 1);
}

bool onScreens(const QRect& global)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QPoint& corner : {global.topLeft(), global.topRight(), global.bottomLeft(), global.bottomRight()}) {
        const bool on = std::any_of(screens.cbegin(), screens.cend(),
                                    [&corner](const QScreen* s) { return s->geometry().contains(corner); });
        if (!on)
            return false;
    }
    return true;
}

} // namespace ScreenUtils
