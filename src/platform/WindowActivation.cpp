#include "platform/WindowActivation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QX11Info>

// X11 last: its macros clash with Qt names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Fixed by EWMH: the source indication of a request from a pager or taskbar.
constexpr long kSourcePager = 2;

Display* x11Display()
{
    return QX11Info::isPlatformX11() ? QX11Info::display() : nullptr;
}

} // namespace

bool hasEwmhWindowManager()
{
    Display* display = x11Display();
    if (!display)
        return false;
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                          &format, &count, &after, &data);
    const bool present = status == Success && type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return present;
}

void activateWindowFromUser(QWidget* window)
{
    if (!window)
        return;
    window->raise();
    window->activateWindow();
    Display* display = x11Display();
    if (!display || !window->isWindow() || !hasEwmhWindowManager())
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.serial = 0;
    event.xclient.send_event = True;
    event.xclient.display = display;
    event.xclient.window = static_cast<Window>(window->winId());
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = kSourcePager;
    // The server's time of the last event we saw; CurrentTime would let a stale request win.
    event.xclient.data.l[1] = static_cast<long>(QX11Info::appUserTime() ? QX11Info::appUserTime() : QX11Info::appTime());
    event.xclient.data.l[2] = 0;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}
