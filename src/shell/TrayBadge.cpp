#include "shell/TrayBadge.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>

const QColor TrayBadge::badgeColor(0xc4, 0x45, 0x12);

namespace {

QPixmap basePixmap(const QIcon& icon, int size)
{
    QPixmap pixmap = icon.pixmap(QSize(size, size));
    pixmap.setDevicePixelRatio(1.0);
    if (pixmap.size() != QSize(size, size))
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

QFont badgeFont(int pixelSize)
{
    QFont font = QGuiApplication::font();
    font.setWeight(QFont::Black);
    font.setStyleStrategy(QFont::PreferQuality);
    font.setPixelSize(qMax(1, pixelSize));
    return font;
}

} // namespace

QString TrayBadge::countText(int count)
{
    return QString::number(qMin(count, kMaxShown));
}

QPixmap TrayBadge::plainPixmap(const QIcon& base)
{
    return basePixmap(base, kPlainSize);
}

QPixmap TrayBadge::trayPixmap(const QIcon& base, int size, int count)
{
    QPixmap pixmap = basePixmap(base, size);
    const QString text = countText(count);
    const int w = qRound(0.6 * pixmap.width());
    const int h = qRound(0.6 * pixmap.height());
    const QRectF rect(0.5, 0.5, w, h);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(badgeColor.darker(200));
    painter.setBrush(badgeColor);
    painter.drawEllipse(rect);
    painter.setFont(badgeFont(qRound(h * (text.size() == 2 ? 0.65 : 0.85))));
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, text);
    return pixmap;
}

QIcon TrayBadge::trayIcon(const QIcon& base, int count)
{
    QIcon icon;
    icon.addPixmap(plainPixmap(base));
    if (count <= 0)
        return icon;
    for (int size : kTraySizes)
        icon.addPixmap(trayPixmap(base, size, count));
    return icon;
}

QPixmap TrayBadge::dockPixmap(const QIcon& appIcon, int count)
{
    QPixmap pixmap = basePixmap(appIcon, kDockSize);
    const QString text = countText(count);
    const int w = qRound(0.45 * pixmap.width());
    const int h = qRound(0.45 * pixmap.height());
    const int bottom = pixmap.height() - 1;
    const QRectF rect(4.5, bottom - h, w, h);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(badgeColor.darker(400));
    painter.setBrush(badgeColor);
    painter.drawEllipse(rect);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(badgeFont(int(h * (text.size() == 2 ? 0.6 : 0.8))));
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, text);
    return pixmap;
}
