#include "shell/TrayBadge.h"

#include <QFont>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>

#include <vector>

const QColor TrayBadge::badgeColor(0xc4, 0x45, 0x12);

namespace {

// The badge pictures as an icon that hands out its own pixmaps. QIcon's pixmap engine keeps
// every pixmap it hands out in the pixmap cache, under the pixmap's own key: a new badge for each
// count would stay there (megabytes over a day) until the cache's limit pushes it out.
class BadgeIconEngine : public QIconEngine
{
public:
    void add(const QPixmap& pixmap) { m_pixmaps.push_back(pixmap); }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override
    {
        const QPixmap* best = nullptr;
        for (const QPixmap& candidate : m_pixmaps) {
            // The last of the exact size (the badged one after the plain one), else the
            // smallest that covers the size, else the largest.
            if (candidate.size() == size)
                best = &candidate;
        }
        if (best)
            return *best;
        for (const QPixmap& candidate : m_pixmaps) {
            const bool covers = candidate.width() >= size.width() && candidate.height() >= size.height();
            if (!best || (covers && (best->width() < size.width() || candidate.width() < best->width()))
                || (!covers && candidate.width() > best->width() && best->width() < size.width()))
                best = &candidate;
        }
        return best ? best->scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation) : QPixmap();
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return pixmap(size, mode, state).size();
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) const override
    {
        QList<QSize> sizes;
        for (const QPixmap& pixmap : m_pixmaps) {
            if (!sizes.contains(pixmap.size()))
                sizes.append(pixmap.size());
        }
        return sizes;
    }
    QIconEngine* clone() const override { return new BadgeIconEngine(*this); }
    QString key() const override { return QStringLiteral("tovi-badge"); }

private:
    std::vector<QPixmap> m_pixmaps;
};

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
    auto* engine = new BadgeIconEngine();
    engine->add(plainPixmap(base));
    if (count > 0) {
        for (int size : kTraySizes)
            engine->add(trayPixmap(base, size, count));
    }
    return QIcon(engine);
}

QIcon TrayBadge::dockIcon(const QIcon& appIcon, int count)
{
    auto* engine = new BadgeIconEngine();
    engine->add(dockPixmap(appIcon, count));
    return QIcon(engine);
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
