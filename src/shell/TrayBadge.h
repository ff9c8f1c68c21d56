#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The unread-count badge of the tray icon and of the window icon: a red disc with the count in
// white, at most "99". Pure drawing; GUI thread (QPixmap). The icons it makes keep their
// pictures to themselves (nothing of them stays in the pixmap cache once they are gone).
class TrayBadge
{
public:
    // Fixed look: the badge colour and the tray pixmap sizes.
    static const QColor badgeColor;
    static constexpr int kTraySizes[] = {14, 16, 18, 22, 24, 28, 32, 48};
    static constexpr int kPlainSize = 48;
    static constexpr int kDockSize = 96;
    static constexpr int kMaxShown = 99;

    // The text the badge shows for a count (capped at 99).
    static QString countText(int count);
    // The plain tray picture: `base` at 48 x 48.
    static QPixmap plainPixmap(const QIcon& base);
    // The tray icon: the plain 48 px picture first, then every tray size with the badge in its
    // top-left corner. A count of 0 or less gives the plain picture alone.
    static QIcon trayIcon(const QIcon& base, int count);
    // One tray size with the badge.
    static QPixmap trayPixmap(const QIcon& base, int size, int count);
    // The window icon with the dock picture.
    static QIcon dockIcon(const QIcon& appIcon, int count);
    // The window (dock) picture: `appIcon` at 96 x 96 with the badge in its bottom-left corner.
    static QPixmap dockPixmap(const QIcon& appIcon, int count);
};
