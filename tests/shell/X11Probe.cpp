#include "X11Probe.h"

#include "TestSupport.h"

#include <QByteArray>
#include <QProcess>
#include <QSet>

// X11 last: its macros clash with Qt names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace x11probe {

namespace {

// One connection per call: the probes are rare and must not share state with the program.
struct Connection {
    Display* display = nullptr;
    explicit Connection(const QString& name)
    {
        display = XOpenDisplay(name.isEmpty() ? nullptr : name.toLocal8Bit().constData());
    }
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

// The property's 32-bit items (as longs, as Xlib hands them), empty when absent.
QList<unsigned long> longProperty(Display* display, Window window, const char* name, Atom type, long maxItems = 1 << 20)
{
    QList<unsigned long> items;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom atom = XInternAtom(display, name, False);
    if (XGetWindowProperty(display, window, atom, 0, maxItems, False, type, &actualType, &format, &count, &after,
                           &data) == Success
        && data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            items.append(values[i]);
    }
    if (data)
        XFree(data);
    return items;
}

QString windowName(Display* display, Window window)
{
    QString name;
    XTextProperty property{};
    const Atom utf8Name = XInternAtom(display, "_NET_WM_NAME", False);
    if (XGetTextProperty(display, window, &property, utf8Name) && property.value) {
        name = QString::fromUtf8(reinterpret_cast<const char*>(property.value), int(property.nitems));
        XFree(property.value);
    }
    if (name.isEmpty() && XGetWMName(display, window, &property) && property.value) {
        name = QString::fromLocal8Bit(reinterpret_cast<const char*>(property.value), int(property.nitems));
        XFree(property.value);
    }
    return name;
}

} // namespace

unsigned long activeWindow(const QString& displayName)
{
    Connection c(displayName);
    if (!c.display)
        return 0;
    const QList<unsigned long> items = longProperty(c.display, DefaultRootWindow(c.display), "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
    return items.isEmpty() ? 0 : items.first();
}

unsigned long inputFocus(const QString& displayName)
{
    Connection c(displayName);
    if (!c.display)
        return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(c.display, &focus, &revert);
    return focus;
}

bool isViewable(unsigned long window, const QString& displayName)
{
    Connection c(displayName);
    XWindowAttributes attributes{};
    return c.display && XGetWindowAttributes(c.display, window, &attributes) && attributes.map_state == IsViewable;
}

int wmState(unsigned long window, const QString& displayName)
{
    Connection c(displayName);
    if (!c.display)
        return 0;
    const Atom wmStateAtom = XInternAtom(c.display, "WM_STATE", False);
    const QList<unsigned long> items = longProperty(c.display, window, "WM_STATE", wmStateAtom, 2);
    return items.isEmpty() ? 0 : int(items.first());
}

QRect rootGeometry(unsigned long window, const QString& displayName)
{
    Connection c(displayName);
    XWindowAttributes attributes{};
    if (!c.display || !XGetWindowAttributes(c.display, window, &attributes))
        return QRect();
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(c.display, window, DefaultRootWindow(c.display), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

QImage windowIcon(unsigned long window, const QString& displayName)
{
    Connection c(displayName);
    if (!c.display)
        return QImage();
    const QList<unsigned long> data = longProperty(c.display, window, "_NET_WM_ICON", XA_CARDINAL);
    QImage best;
    for (int i = 0; i + 2 <= data.size();) {
        const int width = int(data.at(i));
        const int height = int(data.at(i + 1));
        i += 2;
        if (width <= 0 || height <= 0 || i + width * height > data.size())
            break;
        if (width > best.width()) {
            best = QImage(width, height, QImage::Format_ARGB32);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x)
                    best.setPixel(x, y, uint(data.at(i + y * width + x) & 0xffffffffu));
            }
        }
        i += width * height;
    }
    return best;
}

QList<unsigned long> windowsNamed(const QString& title, const QString& displayName)
{
    QList<unsigned long> found;
    Connection c(displayName);
    if (!c.display)
        return found;
    QList<unsigned long> windows = longProperty(c.display, DefaultRootWindow(c.display), "_NET_CLIENT_LIST", XA_WINDOW);
    if (windows.isEmpty()) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(c.display, DefaultRootWindow(c.display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i)
                windows.append(children[i]);
            if (children)
                XFree(children);
        }
    }
    for (unsigned long window : qAsConst(windows)) {
        if (windowName(c.display, window).contains(title))
            found.append(window);
    }
    return found;
}

qint64 windowPid(unsigned long window, const QString& displayName)
{
    Connection c(displayName);
    if (!c.display)
        return 0;
    const QList<unsigned long> items = longProperty(c.display, window, "_NET_WM_PID", XA_CARDINAL, 1);
    return items.isEmpty() ? 0 : qint64(items.first());
}

QImage grab(unsigned long window, const QString& displayName)
{
    Connection c(displayName);
    XWindowAttributes attributes{};
    if (!c.display || !XGetWindowAttributes(c.display, window, &attributes))
        return QImage();
    XImage* image = XGetImage(c.display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return QImage();
    QImage result(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x)
            result.setPixel(x, y, uint(XGetPixel(image, x, y) & 0xffffff));
    }
    XDestroyImage(image);
    return result;
}

QImage paintedGrab(unsigned long window, const QString& display)
{
    QImage picture;
    const bool painted = tovi::test::waitFor([&] {
        picture = grab(window, display);
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); y += 8) {
            for (int x = 0; x < picture.width(); x += 8)
                colours.insert(picture.pixel(x, y));
        }
        return colours.size() > 3;
    }, 5000);
    return painted ? picture : QImage();
}

namespace {

QByteArray windowClass(Display* display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint))
        return QByteArray();
    const QByteArray name(hint.res_class ? hint.res_class : "");
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return name;
}

// The window's parent, 0 when it has none or cannot be asked; *root: the root window.
Window parentOf(Display* display, Window window, Window* root)
{
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    *root = 0;
    if (!XQueryTree(display, window, root, &parent, &children, &count))
        return 0;
    if (children)
        XFree(children);
    return parent;
}

// Held in a window of another program (the tray's panel), not only in a window manager's frame:
// every top-level window of the toolkit carries XEmbed information too.
bool embeddedElsewhere(Display* display, Window window)
{
    const QByteArray own = windowClass(display, window);
    Window current = window;
    for (int depth = 0; depth < 32; ++depth) {
        Window root = 0;
        const Window parent = parentOf(display, current, &root);
        if (parent == 0 || parent == root)
            return false;
        const QByteArray holder = windowClass(display, parent);
        if (!holder.isEmpty() && holder != own)
            return true;
        current = parent;
    }
    return false;
}

unsigned long findTrayIcon(Display* display, Window window, qint64 pid)
{
    const Atom embed = XInternAtom(display, "_XEMBED_INFO", True);
    if (embed != None) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool embedded = XGetWindowProperty(display, window, embed, 0, 2, False, AnyPropertyType, &type, &format,
                                                 &count, &after, &data) == Success && type != None;
        if (data)
            XFree(data);
        if (embedded) {
            const QList<unsigned long> pids = longProperty(display, window, "_NET_WM_PID", XA_CARDINAL, 1);
            if (!pids.isEmpty() && qint64(pids.first()) == pid && embeddedElsewhere(display, window))
                return window;
        }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = findTrayIcon(display, children[i], pid);
        if (children)
            XFree(children);
    }
    return found;
}

} // namespace

unsigned long trayIconOf(qint64 pid, const QString& displayName)
{
    Connection c(displayName);
    return c.display ? findTrayIcon(c.display, DefaultRootWindow(c.display), pid) : 0;
}

unsigned long popupOf(qint64 pid, const QString& displayName)
{
    Connection c(displayName);
    if (!c.display)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long popup = 0;
    if (XQueryTree(c.display, DefaultRootWindow(c.display), &root, &parent, &children, &count)) {
        // Bottom to top: the last match is the topmost.
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(c.display, children[i], &attributes) || !attributes.override_redirect
                || attributes.map_state != IsViewable)
                continue;
            const QList<unsigned long> owner = longProperty(c.display, children[i], "_NET_WM_PID", XA_CARDINAL, 1);
            if (!owner.isEmpty() && qint64(owner.first()) == pid)
                popup = children[i];
        }
    }
    if (children)
        XFree(children);
    return popup;
}

void sendToWindowManager(unsigned long window, const char* messageType, long d0, long d1, long d2,
                         const QString& displayName)
{
    Connection c(displayName);
    if (!c.display)
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.send_event = True;
    event.xclient.display = c.display;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(c.display, messageType, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = d0;
    event.xclient.data.l[1] = d1;
    event.xclient.data.l[2] = d2;
    event.xclient.data.l[3] = 2;
    XSendEvent(c.display, DefaultRootWindow(c.display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(c.display, False);
}

void killClientOf(unsigned long window, const QString& displayName)
{
    Connection c(displayName);
    if (!c.display)
        return;
    XKillClient(c.display, window);
    XSync(c.display, False);
}

bool hasWmState(unsigned long window, const char* state, const QString& displayName)
{
    Connection c(displayName);
    if (!c.display)
        return false;
    const unsigned long wanted = XInternAtom(c.display, state, False);
    return longProperty(c.display, window, "_NET_WM_STATE", XA_ATOM).contains(wanted);
}

unsigned long rootWindow(const QString& displayName)
{
    Connection c(displayName);
    return c.display ? DefaultRootWindow(c.display) : 0;
}

unsigned long atom(const char* name, const QString& displayName)
{
    Connection c(displayName);
    return c.display ? XInternAtom(c.display, name, False) : 0;
}

namespace {

Window frameWindow(Display* display, Window window)
{
    Window current = window;
    for (int depth = 0; depth < 32; ++depth) {
        Window root = 0;
        const Window parent = parentOf(display, current, &root);
        if (parent == 0)
            return 0;
        if (parent == root)
            return current;
        current = parent;
    }
    return 0;
}

} // namespace

unsigned long frameOf(unsigned long window, const QString& displayName)
{
    Connection c(displayName);
    return c.display ? frameWindow(c.display, window) : 0;
}

bool stackedAbove(unsigned long upper, unsigned long lower, const QString& displayName)
{
    Connection c(displayName);
    if (!c.display)
        return false;
    const Window upperFrame = frameWindow(c.display, upper);
    const Window lowerFrame = frameWindow(c.display, lower);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    int upperAt = -1, lowerAt = -1;
    if (XQueryTree(c.display, DefaultRootWindow(c.display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i) {
            if (children[i] == upperFrame)
                upperAt = int(i);
            if (children[i] == lowerFrame)
                lowerAt = int(i);
        }
        if (children)
            XFree(children);
    }
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

unsigned long transientFor(unsigned long window, const QString& displayName)
{
    Connection c(displayName);
    Window owner = 0;
    return c.display && XGetTransientForHint(c.display, window, &owner) ? owner : 0;
}

bool useSmallScreenMode(bool small, const QString& displayName)
{
    const auto xrandr = [&displayName](QStringList arguments) {
        if (!displayName.isEmpty())
            arguments = QStringList{QStringLiteral("-display"), displayName} + arguments;
        QProcess process;
        process.start(QStringLiteral("xrandr"), arguments);
        return process.waitForFinished(10000) && process.exitCode() == 0;
    };
    if (!small)
        return xrandr({"--output", "screen", "--mode", "1920x1080"});
    // The mode may be there from an earlier run on this display: only the switch must work.
    xrandr({"--newmode", "tovi_1600", "118.25", "1600", "1696", "1856", "2112", "900", "903", "908", "934", "-hsync",
            "+vsync"});
    xrandr({"--addmode", "screen", "tovi_1600"});
    return xrandr({"--output", "screen", "--mode", "tovi_1600"});
}

} // namespace x11probe
