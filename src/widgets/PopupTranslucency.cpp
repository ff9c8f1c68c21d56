#include "widgets/PopupTranslucency.h"

#include "platform/CompositingManager.h"

#include <QGraphicsEffect>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>

void PopupTranslucency::beforeShow(QWidget* popup)
{
    const bool composited = compositingManagerRunning();
    if (popup->testAttribute(Qt::WA_TranslucentBackground) != composited) {
        popup->setAttribute(Qt::WA_TranslucentBackground, composited);
        // The window keeps the visual it was made with: make it again, at its place.
        if (popup->internalWinId()) {
            const QRect geometry = popup->geometry();
            popup->setWindowFlags(popup->windowFlags());
            popup->setGeometry(geometry);
        }
    }
    QList<QWidget*> widgets = popup->findChildren<QWidget*>();
    widgets.prepend(popup);
    for (QWidget* widget : qAsConst(widgets)) {
        if (QGraphicsEffect* effect = widget->graphicsEffect())
            effect->setEnabled(composited);
    }
    if (composited)
        popup->clearMask();
}

void PopupTranslucency::shape(QWidget* popup, const QRect& content, int radius)
{
    if (popup->testAttribute(Qt::WA_TranslucentBackground) || content.isEmpty()) {
        popup->clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(content), radius, radius);
    popup->setMask(QRegion(path.toFillPolygon().toPolygon()));
}
