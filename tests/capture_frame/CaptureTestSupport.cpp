#include "CaptureTestSupport.h"

#include "TestSupport.h"
#include "XTestInput.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QX11Info>

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>

namespace tovi::test {

void paintRoot(const QRect& native, const QColor& colour)
{
    Display* display = QX11Info::display();
    const Window root = DefaultRootWindow(display);
    GC gc = XCreateGC(display, root, 0, nullptr);
    XSetForeground(display, gc, colour.rgb() & 0xffffff);
    XFillRectangle(display, root, gc, native.x(), native.y(), unsigned(native.width()), unsigned(native.height()));
    XFreeGC(display, gc);
    XSync(display, False);
}

bool startInputHook()
{
    if (KeyMouseEventsTracker::instance()->isHookThreadRunning())
        return true;
    bool started = false;
    QObject context;
    QObject::connect(UiohookWorker::instance(), &UiohookWorker::started, &context, [&] { started = true; });
    KeyMouseEventsTracker::instance()->startUiohookWorker();
    return waitFor([&] { return started; });
}

bool tapKeys(XTestInput& input, std::initializer_list<int> evdevCodes)
{
    int released = 0;
    QObject context;
    QObject::connect(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::keyReleased, &context,
                     [&] { ++released; });
    input.chord(evdevCodes);
    input.sync();
    return waitFor([&] { return released >= int(evdevCodes.size()); }, 5000);
}

bool dragOver(XTestInput& input, const AreaOverlay* overlay, const QPoint& from, const QPoint& to)
{
    input.moveTo(from);
    input.sync();
    if (!waitFor([&] { return overlay->cursorPosition() == from; }))
        return false;
    input.button(1, true);
    for (int step = 1; step <= 8; ++step) {
        input.moveTo(from + (to - from) * step / 8);
        input.sync();
        QTest::qWait(10);
    }
    const bool arrived = waitFor([&] { return overlay->cursorPosition() == to; });
    input.button(1, false);
    input.sync();
    return waitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }) && arrived;
}

bool endCapture()
{
    QPointer<CaptureFrame> frame = Globals::instance().captureFrame();
    const bool recording = frame->mode() == FrameMode::Recording;
    if (recording)
        frame->onRecord();
    else if (frame->isVisible())
        frame->closeFrame();
    return waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return recording ? frame.isNull() : !frame->isVisible();
    }, 20000);
}

QString onlyFile(const QString& folder, const QString& pattern)
{
    const QStringList files = QDir(folder).entryList({pattern}, QDir::Files);
    return files.size() == 1 ? QDir(folder).filePath(files.first()) : QString();
}

int pixelsNear(const QImage& image, const QRect& area, const QColor& colour)
{
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40)
                ++count;
        }
    }
    return count;
}

void ToolbarHostWidget::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor(70, 90, 110));
}

DesktopPattern::DesktopPattern()
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnBottomHint);
    QRect all;
    for (const QScreen* screen : QGuiApplication::screens())
        all |= screen->geometry();
    setGeometry(all);
}

QColor DesktopPattern::colourAt(const QPoint& global)
{
    const QScreen* screen = QGuiApplication::screenAt(global);
    if (!screen)
        return Qt::black;
    const QRect g = screen->geometry();
    const bool right = global.x() >= g.center().x();
    const bool bottom = global.y() >= g.center().y();
    if (!right && !bottom)
        return QColor(200, 60, 60);
    if (right && !bottom)
        return QColor(60, 180, 60);
    if (!right)
        return QColor(60, 80, 200);
    return QColor(220, 200, 60);
}

void DesktopPattern::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry().translated(-geometry().topLeft());
        const QPoint c = screen->geometry().center() - geometry().topLeft();
        const QPoint origin = screen->geometry().topLeft();
        painter.fillRect(QRect(g.topLeft(), QPoint(c.x() - 1, c.y() - 1)), colourAt(origin));
        painter.fillRect(QRect(QPoint(c.x(), g.top()), QPoint(g.right(), c.y() - 1)),
                         colourAt(QPoint(screen->geometry().right(), origin.y())));
        painter.fillRect(QRect(QPoint(g.left(), c.y()), QPoint(c.x() - 1, g.bottom())),
                         colourAt(QPoint(origin.x(), screen->geometry().bottom())));
        painter.fillRect(QRect(c, g.bottomRight()), colourAt(screen->geometry().bottomRight()));
    }
}

QColor dimmed(const QColor& colour, int alpha)
{
    const double keep = 1.0 - alpha / 255.0;
    return QColor(qRound(colour.red() * keep), qRound(colour.green() * keep), qRound(colour.blue() * keep));
}

bool near(const QColor& colour, const QColor& wanted, int tolerance)
{
    return qAbs(colour.red() - wanted.red()) <= tolerance && qAbs(colour.green() - wanted.green()) <= tolerance
           && qAbs(colour.blue() - wanted.blue()) <= tolerance;
}

} // namespace tovi::test
