#include "platform/ScreenGrabInput.h"

#include <QByteArray>

#include <X11/Xlib.h>

QString x11grabInputName(const QPoint& rootOffset)
{
    QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty())
        display = ":0";
    return QStringLiteral("%1+%2,%3").arg(QString::fromLocal8Bit(display)).arg(rootOffset.x()).arg(rootOffset.y());
}

QSize rootWindowSize()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    Screen* screen = DefaultScreenOfDisplay(display);
    const QSize size(WidthOfScreen(screen), HeightOfScreen(screen));
    XCloseDisplay(display);
    return size;
}

PointerQuery::PointerQuery()
    : m_display(XOpenDisplay(nullptr))
{
}

PointerQuery::~PointerQuery()
{
    if (m_display)
        XCloseDisplay(m_display);
}

bool PointerQuery::position(QPoint* root)
{
    if (!m_display)
        return false;
    Window rootWindow = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // The pointer may be on another X screen: the position is still relative to that root.
    XQueryPointer(m_display, DefaultRootWindow(m_display), &rootWindow, &child, &rootX, &rootY, &winX, &winY, &mask);
    *root = QPoint(rootX, rootY);
    return true;
}
