#pragma once

#include <QObject>

namespace QtAV {
class AVPlayer;
}

class QWidget;
class ScreenshotsVideoForm;

// The main window's gallery window and the one player the gallery's videos play in. Both are
// built on first use, as the window's children: a signed-in window that never opens the gallery
// or plays a video keeps the media backend and the gallery's widgets out of memory. GUI thread
// only.
class GalleryControl : public QObject
{
    Q_OBJECT
public:
    explicit GalleryControl(QWidget* window);

    ScreenshotsVideoForm* gallery();
    QtAV::AVPlayer* player();
    // Shown afresh with the service's list (the gallery hotkey).
    void show();
    // Sign-out: a built gallery forgets the user's screenshots.
    void reset();

private:
    QWidget* m_window;
    ScreenshotsVideoForm* m_gallery = nullptr;
    QtAV::AVPlayer* m_player = nullptr;
};
