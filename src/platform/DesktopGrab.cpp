#include "platform/DesktopGrab.h"

#include "core/ScreenUtils.h"

#include <QDebug>
#include <QGuiApplication>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QX11Info>

#include <atomic>
#include <cstring>
#include <mutex>

#include <sys/ipc.h>
#include <sys/shm.h>

// X11 last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

// Errors of the grab's own connection are counted here instead of ending the program; the
// handler before ours (Qt's, the input hook's) keeps every other connection's.
std::atomic<Display*> g_trapped{nullptr};
std::atomic<int> g_errors{0};
XErrorHandler g_previousHandler = nullptr;

int onXError(Display* display, XErrorEvent* error)
{
    if (display == g_trapped.load()) {
        g_errors.fetch_add(1);
        qDebug() << "DesktopGrab: X error" << int(error->error_code) << "on request"
                 << int(error->request_code) << "." << int(error->minor_code);
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

void trapErrorsOn(Display* display)
{
    static std::once_flag installed;
    std::call_once(installed, [] { g_previousHandler = XSetErrorHandler(onXError); });
    g_trapped.store(display);
}

// Whether the server's pixels are QImage::Format_RGB32 as they stand (little-endian 0x00RRGGBB).
bool isRgb32(const XImage* image)
{
    return image && image->bits_per_pixel == 32 && image->byte_order == LSBFirst
           && image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
}

// Copies `source` into `target` at `at`, clipped, with every pixel made opaque (the server leaves
// the fourth byte undefined, RGB32 wants it 0xff).
void copyOpaque(const QImage& source, QImage& target, const QPoint& at)
{
    const QRect area = QRect(at, source.size()).intersected(target.rect());
    if (area.isEmpty())
        return;
    const int sx = area.x() - at.x();
    const int sy = area.y() - at.y();
    for (int y = 0; y < area.height(); ++y) {
        const auto* src = reinterpret_cast<const quint32*>(source.constScanLine(sy + y)) + sx;
        auto* dst = reinterpret_cast<quint32*>(target.scanLine(area.y() + y)) + area.x();
        for (int x = 0; x < area.width(); ++x)
            dst[x] = src[x] | 0xff000000u;
    }
}

// The scaled drawing carries the server's undefined fourth byte over; RGB32 wants it 0xff.
void makeOpaque(QImage& image, const QRect& area)
{
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y)) + inside.left();
        for (int x = 0; x < inside.width(); ++x)
            line[x] |= 0xff000000u;
    }
}

} // namespace

struct DesktopGrab::Private {
    Display* display = nullptr;
    bool openTried = false;
    Window root = 0;
    Visual* visual = nullptr;
    int depth = 0;

    bool shmAllowed = true;
    bool shmUsable = false;
    XShmSegmentInfo shm = {};
    size_t shmSize = 0;
    XImage* shmImage = nullptr; // a header over the segment for the last size read

    QImage picture;
    // Gives the buffers back after a while without grabs: they are 16 MB at 1080p.
    QTimer idle;

    ~Private()
    {
        releaseSegment();
        if (display) {
            if (g_trapped.load() == display)
                g_trapped.store(nullptr);
            XCloseDisplay(display);
        }
    }

    bool open()
    {
        if (display)
            return true;
        if (openTried || !QX11Info::isPlatformX11() || !QX11Info::display())
            return false;
        openTried = true;
        // A connection of our own: a failed shared-memory attach must not touch Qt's.
        display = XOpenDisplay(DisplayString(QX11Info::display()));
        if (!display) {
            qWarning() << "DesktopGrab: cannot open the display";
            return false;
        }
        trapErrorsOn(display);
        const int screen = DefaultScreen(display);
        root = RootWindow(display, screen);
        visual = DefaultVisual(display, screen);
        depth = DefaultDepth(display, screen);
        shmUsable = XShmQueryExtension(display);
        if (!shmUsable)
            qInfo() << "DesktopGrab: no MIT-SHM, reading through XGetImage";
        return true;
    }

    void releaseSegment()
    {
        if (shmImage) {
            XDestroyImage(shmImage); // the shared-memory header frees only itself
            shmImage = nullptr;
        }
        if (shm.shmaddr) {
            XShmDetach(display, &shm);
            XSync(display, False);
            shmdt(shm.shmaddr);
        }
        shm = {};
        shmSize = 0;
    }

    bool ensureSegment(size_t bytes)
    {
        if (!shmUsable || !shmAllowed)
            return false;
        if (shm.shmaddr && shmSize >= bytes)
            return true;
        releaseSegment();
        shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (shm.shmid < 0) {
            qWarning() << "DesktopGrab: shmget failed for" << bytes << "bytes";
            shmUsable = false;
            return false;
        }
        void* address = shmat(shm.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(shm.shmid, IPC_RMID, nullptr);
            shm = {};
            shmUsable = false;
            return false;
        }
        shm.shmaddr = static_cast<char*>(address);
        shm.readOnly = False;
        const int errorsBefore = g_errors.load();
        const bool attached = XShmAttach(display, &shm);
        XSync(display, False);
        // Marked for removal now: it goes away with the last detach, also when we crash.
        shmctl(shm.shmid, IPC_RMID, nullptr);
        if (!attached || g_errors.load() != errorsBefore) {
            qInfo() << "DesktopGrab: the server cannot attach shared memory, reading through XGetImage";
            shmdt(shm.shmaddr);
            shm = {};
            shmUsable = false;
            return false;
        }
        shmSize = bytes;
        // Touched once here, so no grab pays the page faults.
        memset(shm.shmaddr, 0, bytes);
        return true;
    }

    QRect rootRect()
    {
        Window unusedRoot = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, rootDepth = 0;
        if (!XGetGeometry(display, root, &unusedRoot, &x, &y, &width, &height, &border, &rootDepth))
            return QRect();
        return QRect(0, 0, int(width), int(height));
    }

    // The pixels of `native` (root coordinates, inside the root). The image views the shared
    // segment and stays valid until the next read; the XGetImage one owns its copy.
    QImage read(const QRect& native)
    {
        const size_t bytes = size_t(native.width()) * size_t(native.height()) * 4;
        if (ensureSegment(bytes)) {
            if (!shmImage || shmImage->width != native.width() || shmImage->height != native.height()) {
                if (shmImage)
                    XDestroyImage(shmImage);
                shmImage = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, shm.shmaddr, &shm,
                                           unsigned(native.width()), unsigned(native.height()));
            }
            if (isRgb32(shmImage)) {
                const int errorsBefore = g_errors.load();
                if (XShmGetImage(display, root, shmImage, native.x(), native.y(), AllPlanes)
                    && g_errors.load() == errorsBefore) {
                    return QImage(reinterpret_cast<const uchar*>(shmImage->data), shmImage->width,
                                  shmImage->height, shmImage->bytes_per_line, QImage::Format_RGB32);
                }
                qDebug() << "DesktopGrab: XShmGetImage failed for" << native;
            }
        }
        const int errorsBefore = g_errors.load();
        XImage* image = XGetImage(display, root, native.x(), native.y(), unsigned(native.width()),
                                  unsigned(native.height()), AllPlanes, ZPixmap);
        if (!image || g_errors.load() != errorsBefore || !isRgb32(image)) {
            if (image)
                XDestroyImage(image);
            qWarning() << "DesktopGrab: XGetImage failed for" << native;
            return QImage();
        }
        return QImage(reinterpret_cast<const uchar*>(image->data), image->width, image->height,
                      image->bytes_per_line, QImage::Format_RGB32,
                      [](void* info) { XDestroyImage(static_cast<XImage*>(info)); }, image);
    }

    // The kept picture at this size, not shared with any earlier result.
    void ensurePicture(const QSize& size)
    {
        if (picture.size() != size || !picture.isDetached())
            picture = QImage(size, QImage::Format_RGB32);
        picture.setDevicePixelRatio(1.0);
    }
};

DesktopGrab& DesktopGrab::instance()
{
    static DesktopGrab grab;
    return grab;
}

DesktopGrab::DesktopGrab()
    : d(new Private)
{
    d->idle.setSingleShot(true);
    d->idle.setInterval(kIdleReleaseMs);
    d->idle.setTimerType(Qt::VeryCoarseTimer);
    QObject::connect(&d->idle, &QTimer::timeout, [this] { release(); });
}

void DesktopGrab::release()
{
    d->idle.stop();
    d->releaseSegment();
    // A result still held keeps its own reference.
    d->picture = QImage();
}

bool DesktopGrab::holdsBuffers() const { return d->shm.shmaddr || !d->picture.isNull(); }

void DesktopGrab::setIdleReleaseMs(int ms) { d->idle.setInterval(ms); }

DesktopGrab::~DesktopGrab() = default;

bool DesktopGrab::usesSharedMemory() const
{
    return d->shmUsable && d->shmAllowed && d->shm.shmaddr;
}

void DesktopGrab::setSharedMemoryAllowedForTesting(bool allowed)
{
    d->shmAllowed = allowed;
}

namespace {

QRect nativeGeometry(const QScreen* screen)
{
    return ScreenUtils::nativeGeometry(screen);
}

QSize pictureSize(const QRect& desktop, qreal ratio)
{
    return (QSizeF(desktop.size()) * ratio).toSize();
}

} // namespace

void DesktopGrab::prepare(const QRect& desktop, qreal ratio)
{
    if (desktop.isEmpty() || ratio < 0.1 || !d->open())
        return;
    size_t largest = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect native = nativeGeometry(screen);
        largest = std::max(largest, size_t(native.width()) * size_t(native.height()) * 4);
    }
    d->ensureSegment(largest);
    d->ensurePicture(pictureSize(desktop, ratio));
    d->picture.fill(Qt::black);
    d->idle.start();
}

QPixmap DesktopGrab::grab(const QRect& desktop, qreal ratio)
{
    if (desktop.isEmpty() || ratio < 0.1)
        return QPixmap();
    if (!d->open()) {
        // Not on X11: Qt's own grab of the whole desktop window, as good as it gets there.
        QScreen* primary = QGuiApplication::primaryScreen();
        if (!primary)
            return QPixmap();
        const QPoint offset = desktop.topLeft() - primary->geometry().topLeft();
        QPixmap picture = primary->grabWindow(0, offset.x(), offset.y(), desktop.width(), desktop.height());
        if (!picture.isNull())
            picture.setDevicePixelRatio(primary->devicePixelRatio());
        return picture;
    }

    const QRect root = d->rootRect();
    if (root.isEmpty())
        return QPixmap();
    d->idle.start();
    d->ensurePicture(pictureSize(desktop, ratio));
    QImage& picture = d->picture;

    QRegion uncovered(desktop);
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        uncovered -= screen->geometry();
    if (!uncovered.isEmpty())
        picture.fill(Qt::black);

    bool anyRead = false;
    for (const QScreen* screen : screens) {
        const QRect logical = screen->geometry();
        if (!logical.intersects(desktop))
            continue;
        const QRect native = nativeGeometry(screen).intersected(root);
        if (native.isEmpty())
            continue;
        const QImage pixels = d->read(native);
        if (pixels.isNull())
            continue;
        anyRead = true;
        const qreal screenRatio = screen->devicePixelRatio();
        // Where the screen's native top-left lands in the picture.
        const QPointF at = QPointF(logical.topLeft() - desktop.topLeft()) * ratio
                           + QPointF(native.topLeft() - logical.topLeft()) * (ratio / screenRatio);
        if (qFuzzyCompare(screenRatio, ratio)) {
            copyOpaque(pixels, picture, at.toPoint());
        } else {
            const QRectF target(at, QSizeF(native.size()) * (ratio / screenRatio));
            {
                QPainter painter(&picture);
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(target, pixels);
            }
            makeOpaque(picture, target.toAlignedRect());
        }
    }
    if (!anyRead)
        return QPixmap();
    picture.setDevicePixelRatio(ratio);
    // Shares the kept buffer: the raster pixmap takes an RGB32 image as it is.
    return QPixmap::fromImage(picture, Qt::NoFormatConversion);
}

QPixmap DesktopGrab::grabDevicePixels(const QRect& native, qreal ratio)
{
    if (native.isEmpty() || ratio < 0.1 || !d->open())
        return QPixmap();
    const QRect root = d->rootRect();
    if (root.isEmpty())
        return QPixmap();
    d->ensurePicture(native.size());
    QImage& picture = d->picture;
    QRegion uncovered(native);
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        uncovered -= nativeGeometry(screen);
    if (!uncovered.isEmpty())
        picture.fill(Qt::black);
    bool anyRead = false;
    for (const QScreen* screen : screens) {
        const QRect part = nativeGeometry(screen).intersected(root).intersected(native);
        if (part.isEmpty())
            continue;
        const QImage pixels = d->read(part);
        if (pixels.isNull())
            continue;
        anyRead = true;
        copyOpaque(pixels, picture, part.topLeft() - native.topLeft());
    }
    if (!anyRead)
        return QPixmap();
    picture.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(picture, Qt::NoFormatConversion);
}
