#include "capture_frame/CaptureFrame.h"

#include "core/Globals.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

CaptureFrame::CaptureFrame(QWidget* parent)
    : QWidget(parent)
{
}

QPixmap CaptureFrame::videorecImpl(const QRect& area)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const WId desktop = Globals::instance().desktopWinId();
    if (screen && desktop != 0)
        return screen->grabWindow(desktop, area.x(), area.y(), area.width(), area.height());
    if (!screen)
        qDebug() << "CaptureFrame::videorecImpl qApp->primaryScreen() == null";
    if (desktop == 0)
        qDebug() << "CaptureFrame::videorecImpl winId == 0";
    QPixmap black(area.size());
    black.fill(Qt::black);
    return black;
}
