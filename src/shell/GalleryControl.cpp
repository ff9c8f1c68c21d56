#include "shell/GalleryControl.h"

#include "gallery/ScreenshotsVideoForm.h"
#include "kits/AVPlayer.h"

#include <QCoreApplication>
#include <QWidget>

GalleryControl::GalleryControl(QWidget* window)
    : QObject(window)
    , m_window(window)
{
}

ScreenshotsVideoForm* GalleryControl::gallery()
{
    if (!m_gallery) {
        m_gallery = new ScreenshotsVideoForm(m_window);
        m_gallery->setWindowModality(Qt::NonModal);
        // A window of its own, neither a dialog nor on top: a dialog is kept above the main
        // window by the window manager, so "Open the app" could not bring that one to the front.
        m_gallery->setWindowFlags(Qt::Window);
        m_gallery->setWindowTitle(QCoreApplication::translate("MainWindow", "My Screenshots and Videos"));
        m_gallery->hide();
    }
    return m_gallery;
}

QtAV::AVPlayer* GalleryControl::player()
{
    if (!m_player)
        m_player = new QtAV::AVPlayer(m_window);
    return m_player;
}

void GalleryControl::show()
{
    ScreenshotsVideoForm* form = gallery();
    if (form->isVisible())
        form->hide();
    form->updateFromServer();
    form->show();
}

void GalleryControl::reset()
{
    if (m_gallery)
        m_gallery->reset();
}

#include "moc_GalleryControl.cpp"
