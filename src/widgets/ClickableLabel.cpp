#include "widgets/ClickableLabel.h"

#include "core/Globals.h"
#include "kits/QtAwesome.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QEvent>
#include <QMouseEvent>

const QColor ClickableLabel::s_disabledTextColor(0xC8C8C8);

ClickableLabel::ClickableLabel(QWidget* parent, Qt::WindowFlags flags)
    : ElidedLabel2(parent, flags)
    , m_textColor(Qt::black)
    , m_backgroundColor(UiPalette::backgroundColor)
    , m_hoverTextColor(Qt::black)
    , m_hoverBackgroundColor(UiPalette::hoverBackgroundColor)
    , m_disabledTextColor(s_disabledTextColor)
{
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setElide(false);
}

void ClickableLabel::setTextColor(const QColor& color)
{
    m_textColor = color;
    applyNormalColors();
}

void ClickableLabel::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    applyNormalColors();
}

void ClickableLabel::setHoverTextColor(const QColor& color)
{
    m_hoverTextColor = color;
}

void ClickableLabel::setHoverBackgroundColor(const QColor& color)
{
    m_hoverBackgroundColor = color;
}

void ClickableLabel::setDisabledTextColor(const QColor& color)
{
    m_disabledTextColor = color;
}

void ClickableLabel::setCornerRadius(int corners, int radius)
{
    static const char* const kCornerRules[] = {
        "border-top-left-radius: %1px;",
        "border-top-right-radius: %1px;",
        "border-bottom-left-radius: %1px;",
        "border-bottom-right-radius: %1px;",
    };
    m_radiusStyle.clear();
    for (int bit = 0; bit < 4; ++bit) {
        if (corners & (1 << bit))
            m_radiusStyle += QString::fromLatin1(kCornerRules[bit]).arg(radius);
    }
    applyNormalColors();
}

void ClickableLabel::setBorderRadius(int radius)
{
    setCornerRadius(AllCorners, radius);
}

void ClickableLabel::setIconFont(int pixelSize)
{
    setFont(Globals::instance().awesome()->font(pixelSize > 0 ? pixelSize : UiMetrics::iconFontSize));
    m_textColor = UiPalette::iconColor;
    applyNormalColors();
}

void ClickableLabel::setClickable(bool clickable)
{
    m_clickable = clickable;
    if (clickable) {
        setCursor(Qt::PointingHandCursor);
    } else {
        applyNormalColors();
        setCursor(Qt::ArrowCursor);
    }
}

void ClickableLabel::resetHover()
{
    applyNormalColors();
    if (!m_pixmap.isNull())
        setPixmap(m_pixmap);
    emit hover(false);
}

void ClickableLabel::setPixmaps(const QPixmap& normal, const QPixmap& hover)
{
    m_pixmap = normal;
    m_hoverPixmap = hover;
    setPixmap(m_pixmap);
    m_backgroundColor = Qt::transparent;
}

void ClickableLabel::setIcon(const QPixmap& icon, const QSize& size)
{
    const qreal ratio = devicePixelRatioF();
    const QSize physical(qRound(size.width() * ratio), qRound(size.height() * ratio));
    // Not stored process-wide: callers hand in freshly drawn glyphs (a sync button's idle glyph
    // after every request), whose keys would pile up for the whole run; the label keeps its two
    // discs itself.
    m_pixmap = PixmapUtils::circleIcon(icon, physical, m_backgroundColor, true);
    m_pixmap.setDevicePixelRatio(ratio);
    m_hoverPixmap = PixmapUtils::circleIcon(icon, physical, m_hoverBackgroundColor, true);
    m_hoverPixmap.setDevicePixelRatio(ratio);
    setPixmap(m_pixmap);
    // The disc carries the colour now; the next sheet writes no background of its own.
    m_backgroundColor = Qt::transparent;
}

void ClickableLabel::setThumbnail(const QPixmap& source, const QSize& size, int radius)
{
    m_pixmap = PixmapUtils::roundedThumbnail(source, size, radius, false, Qt::black, 1.0, false);
    m_hoverPixmap = PixmapUtils::roundedThumbnail(source, size, radius, true, Qt::black, 1.0, false);
    setPixmap(m_pixmap);
}

void ClickableLabel::setThumbnailFit(const QPixmap& source, const QSize& size, int radius,
                                     const QColor& color)
{
    m_pixmap = PixmapUtils::roundedThumbnailFit(source, size, radius, false, color, 1.0, false);
    m_hoverPixmap = PixmapUtils::roundedThumbnailFit(source, size, radius, true, color, 1.0, false);
    setPixmap(m_pixmap);
}

void ClickableLabel::setVideoThumbnail(const QPixmap& source, const QSize& size, int radius, int flag)
{
    m_pixmap = PixmapUtils::videoThumbnail(source, size, radius, false, flag, 1.0, Qt::black, false);
    m_hoverPixmap = PixmapUtils::videoThumbnail(source, size, radius, true, flag, 1.0, Qt::black, false);
    setPixmap(m_pixmap);
}

QPixmap ClickableLabel::scaledForDevice(const QPixmap& source, const QSize& size) const
{
    if (source.isNull())
        return QPixmap();
    const qreal ratio = devicePixelRatioF();
    QPixmap picture = source;
    picture.setDevicePixelRatio(ratio);
    return picture.scaled(QSize(qRound(size.width() * ratio), qRound(size.height() * ratio)),
                          Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

void ClickableLabel::setScaledPixmaps(const QPixmap& normal, const QSize& size, const QPixmap& hover,
                                      const QSize& hoverSize)
{
    const QSize hoverTarget = hoverSize.width() < 0 || hoverSize.height() < 0 ? size : hoverSize;
    m_pixmap = scaledForDevice(normal, size);
    m_hoverPixmap = scaledForDevice(hover, hoverTarget);
    setPixmap(m_pixmap);
}

QPixmap ClickableLabel::scaledToHeightForDevice(const QPixmap& source, int height) const
{
    if (source.isNull())
        return QPixmap();
    const qreal ratio = devicePixelRatioF();
    QPixmap picture = source;
    picture.setDevicePixelRatio(ratio);
    return picture.scaledToHeight(qRound(height * ratio), Qt::SmoothTransformation);
}

void ClickableLabel::setPixmapsScaledToHeight(const QPixmap& normal, int height, const QPixmap& hover,
                                              int hoverHeight)
{
    m_pixmap = scaledToHeightForDevice(normal, height);
    m_hoverPixmap = scaledToHeightForDevice(hover, hoverHeight < 0 ? height : hoverHeight);
    setPixmap(m_pixmap);
}

QString ClickableLabel::styleSheetFor(const QColor& textColor, const QColor& backgroundColor) const
{
    const QColor text = isEnabled() ? textColor : m_disabledTextColor;
    const QString background = backgroundColor == QColor(Qt::transparent)
        ? QStringLiteral("none")
        : backgroundColor.name(QColor::HexArgb);
    // Filled in one pass, so a marker-like text in one field is never read as a marker.
    return QStringLiteral(".ClickableLabel {color: %1; background-color: %2; %3;}"
                          ".ClickableMicLabel {color: %1; background-color: %2; %3;}"
                          ".ScreenButton {color: %1; background-color: %2; %3;}")
        .arg(text.name(QColor::HexArgb), background, m_radiusStyle);
}

void ClickableLabel::applyColors(const QColor& textColor, const QColor& backgroundColor)
{
    // Setting a sheet polishes the label again even when nothing changed, a cost per reused slot.
    const QString sheet = styleSheetFor(textColor, backgroundColor);
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void ClickableLabel::applyNormalColors()
{
    applyColors(m_textColor, m_backgroundColor);
}

void ClickableLabel::mousePressEvent(QMouseEvent* event)
{
    // The base handler is not called, so the press stays with the label.
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    emit pressed();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressed) {
        if (QRect(QPoint(0, 0), size()).contains(event->pos()))
            emit clicked();
        else
            emit cancelled();
    }
    m_pressed = false;
}

void ClickableLabel::enterEvent(QEvent* event)
{
    Q_UNUSED(event)
    if (!m_clickable || !isEnabled())
        return;
    if (m_hoverPixmap.isNull())
        applyColors(m_hoverTextColor, m_hoverBackgroundColor);
    else
        setPixmap(m_hoverPixmap);
    emit hover(true);
}

void ClickableLabel::leaveEvent(QEvent* event)
{
    Q_UNUSED(event)
    if (m_clickable) {
        applyNormalColors();
        if (!m_pixmap.isNull())
            setPixmap(m_pixmap);
    }
    emit hover(false);
}

void ClickableLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange)
        applyNormalColors();
    ElidedLabel2::changeEvent(event);
}

#include "moc_ClickableLabel.cpp"
