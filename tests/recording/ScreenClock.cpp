#include "ScreenClock.h"

#include "recording/ScreenshotEncoder.h"

#include <QColor>

#include <chrono>

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr auto kPaintEvery = std::chrono::milliseconds(2);

qint64 now() { return ScreenshotEncoder::monotonicMs(); }

} // namespace

ScreenClock::ScreenClock(const QPoint& topLeft)
    : m_topLeft(topLeft)
    , m_image(kBits * kBlock, kBlock, QImage::Format_RGB32)
{
    m_display = XOpenDisplay(nullptr);
    if (!m_display)
        return;
    m_window = openTopWindow(m_display, strip());
    m_origin = now();
    m_thread = std::thread([this] { run(); });
}

unsigned long ScreenClock::openTopWindow(Display* display, const QRect& geometry)
{
    const int screen = DefaultScreen(display);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display, screen);
    const Window window = XCreateWindow(display, RootWindow(display, screen), geometry.x(), geometry.y(),
                                        unsigned(geometry.width()), unsigned(geometry.height()), 0, CopyFromParent,
                                        InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, window);
    XSync(display, False);
    return window;
}

ScreenClock::~ScreenClock()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_display) {
        XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
}

void ScreenClock::paint(qint64 time)
{
    const quint32 shown = quint32(time - m_origin);
    for (int bit = 0; bit < kBits; ++bit) {
        const QRgb colour = (shown >> (kBits - 1 - bit)) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
        for (int y = 0; y < kBlock; ++y) {
            auto* line = reinterpret_cast<QRgb*>(m_image.scanLine(y)) + bit * kBlock;
            std::fill(line, line + kBlock, colour);
        }
    }
    const int screen = DefaultScreen(m_display);
    XImage* image = XCreateImage(m_display, DefaultVisual(m_display, screen), unsigned(DefaultDepth(m_display, screen)),
                                 ZPixmap, 0, reinterpret_cast<char*>(m_image.bits()), unsigned(m_image.width()),
                                 unsigned(m_image.height()), 32, int(m_image.bytesPerLine()));
    if (!image)
        return;
    // One request: the server never shows half of it.
    XPutImage(m_display, m_window, DefaultGC(m_display, screen), image, 0, 0, 0, 0, unsigned(m_image.width()),
              unsigned(m_image.height()));
    image->data = nullptr;
    XDestroyImage(image);
    XSync(m_display, False);
}

void ScreenClock::run()
{
    while (!m_stop) {
        int stallMs = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            stallMs = m_stallMs;
            m_stallMs = 0;
        }
        if (stallMs > 0) {
            XGrabServer(m_display);
            XSync(m_display, False);
            const qint64 start = now();
            while (now() < start + stallMs) {
                paint(now());
                std::this_thread::sleep_for(kPaintEvery);
            }
            paint(now());
            XUngrabServer(m_display);
            XSync(m_display, False);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stallStart = start;
            m_stallEnd = now();
            m_stallDone = true;
            m_changed.notify_all();
            continue;
        }
        paint(now());
        std::this_thread::sleep_for(kPaintEvery);
    }
}

void ScreenClock::stall(int ms, qint64* start, qint64* end)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_stallDone = false;
    m_stallMs = ms;
    m_changed.wait(lock, [this] { return m_stallDone; });
    *start = m_stallStart;
    *end = m_stallEnd;
}

qint64 ScreenClock::timeShown(const QImage& picture, const QPoint& at) const
{
    quint32 shown = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        // The middle of the block, away from the coding's softened edges.
        const QRect middle(at.x() + bit * kBlock + kBlock / 3, at.y() + kBlock / 3, kBlock / 3, kBlock / 3);
        if (!picture.rect().contains(middle))
            return -1;
        int sum = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                sum += qGray(picture.pixel(x, y));
        const int mean = sum / (middle.width() * middle.height());
        // Neither black nor white: something else covers the strip.
        if (mean > 60 && mean < 195)
            return -1;
        shown = (shown << 1) | (mean >= 128 ? 1u : 0u);
    }
    return m_origin + shown;
}
