#include "XTestInput.h"

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>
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
    for (int code : evdevCodes)
        key(code, true);
    for (auto it = evdevCodes.end(); it != evdevCodes.begin();)
        key(*--it, false);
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

void XTestInput::sync() { XSync(m_display, False); }
