#pragma once

#include <QDialog>
#include <QPixmap>

class QIcon;
class QScreen;

// The change log (the resource ":/assets/changelog") in a dialog centred on a screen, over a
// backdrop that dims that screen; a left click on the backdrop closes both, and closing either
// closes the other. Both are children of the window that asks, deleted on close.
//
// The backdrop is black at half opacity where a compositing manager draws translucent windows.
// Without one a half-opaque window shows solid black over the whole screen, tray included, so
// the backdrop then paints the screen as it was just before it came, dimmed by half; when that
// picture cannot be taken there is no backdrop. GUI thread only.
class ChangelogWindow
{
public:
    // Shows the change log on `screen` (the primary screen when null). The dialog, or null when
    // the resource is missing or empty.
    static QDialog* open(QWidget* window, const QIcon& icon, QScreen* screen);
    // The change log's text: the resource up to its first NUL byte.
    static QString text();
};

// The dimmed screen behind the change log (see ChangelogWindow).
class ChangelogBackdrop : public QDialog
{
    Q_OBJECT
public:
    ChangelogBackdrop(QWidget* parent, QScreen* screen, const QRect& area);
    // Whether it paints the frozen screen (no compositing manager) rather than a translucent black.
    bool paintsScreen() const { return !m_screen.isNull(); }
    // Whether it can dim anything: translucent, or with its picture of the screen.
    bool isUsable() const { return m_usable; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_screen;
    bool m_usable = true;
};
