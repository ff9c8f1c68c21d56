#pragma once

#include <QPoint>
#include <QSize>
#include <QString>

struct _XDisplay;

// The X11 side of screen recording: the name of the x11grab input for a part of the root window,
// the root window's size, and the pointer position for every recorded frame.

// The x11grab input name for the display this process runs on, grabbing from `rootOffset`
// (pixels of the root window): "<display>+x,y".
QString x11grabInputName(const QPoint& rootOffset);

// The root window's size in pixels; an invalid size without a display.
QSize rootWindowSize();

// Reads the pointer over a display connection of its own, so a recorder's worker thread can ask
// for every frame without touching the GUI thread's connection. One object per thread.
class PointerQuery
{
public:
    PointerQuery();
    ~PointerQuery();
    PointerQuery(const PointerQuery&) = delete;
    PointerQuery& operator=(const PointerQuery&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    // The pointer in root-window pixels; false without a connection.
    bool position(QPoint* root);

private:
    _XDisplay* m_display = nullptr;
};
