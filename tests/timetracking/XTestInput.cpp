#include "XTestInput.h"

#include <QApplication>
#include <QTest>

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace {
constexpr int kEvdevOffset = 8;
}

XTestInput::XTestInput()
    : m_display(XOpenDisplay(nullptr))
{
}

XTestInput::~XTestInput()
{
    if (m_display)
        XCloseDisplay(m_display);
}

void XTestInput::key(int evdev, bool press)
{
    XTestFakeKeyEvent(m_display, evdev + kEvdevOffset, press ? True : False, CurrentTime);
    XFlush(m_display);
}

void XTestInput::chord(std::initializer_list<int> evdevCodes)
{
    // One write: a release held back on a loaded machine would let the server repeat the key.
    for (int code : evdevCodes)
        XTestFakeKeyEvent(m_display, code + kEvdevOffset, True, CurrentTime);
    for (auto it = evdevCodes.end(); it != evdevCodes.begin();)
        XTestFakeKeyEvent(m_display, *--it + kEvdevOffset, False, CurrentTime);
    XFlush(m_display);
}

void XTestInput::moveTo(const QPoint& desktopPoint)
{
    XTestFakeMotionEvent(m_display, -1, desktopPoint.x(), desktopPoint.y(), CurrentTime);
    XFlush(m_display);
}

void XTestInput::button(int xButton, bool press)
{
    XTestFakeButtonEvent(m_display, xButton, press ? True : False, CurrentTime);
    XFlush(m_display);
}

void XTestInput::click(int xButton)
{
    button(xButton, true);
    button(xButton, false);
}

void XTestInput::clickAt(const QPoint& desktopPoint)
{
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    for (const QPoint& point : {desktopPoint + QPoint(3, 2), desktopPoint}) {
        moveTo(point);
        sync();
        QTest::qWait(30);
    }
    click(1);
    sync();
}

void XTestInput::sync() { XSync(m_display, False); }

bool XTestInput::type(const QString& text)
{
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    for (const QChar ch : text) {
        const ushort code = ch.unicode();
        if (code < 0x20 || code > 0x7e)
            return false;
        // Printable ASCII keysyms are the characters themselves.
        const KeySym keysym = code;
        const KeyCode keycode = XKeysymToKeycode(m_display, keysym);
        if (keycode == 0)
            return false;
        const bool shifted = XkbKeycodeToKeysym(m_display, keycode, 0, 0) != keysym;
        if (shifted)
            XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
        XTestFakeKeyEvent(m_display, keycode, True, CurrentTime);
        XTestFakeKeyEvent(m_display, keycode, False, CurrentTime);
        if (shifted)
            XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
    }
    XFlush(m_display);
    return true;
}
