#include "mainform/PropertyLabel.h"

#include "core/Globals.h"
#include "kits/QtAwesome.h"
#include "mainform/DigitLabel.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTextDocument>

namespace {

// The default icon-font size: two thirds of the 33-unit icon.
int defaultGlyphSize()
{
    return 2 * UiMetrics::size(33) / 3;
}

// The chip's inner height.
int baseHeight()
{
    return defaultGlyphSize() * 64 / 40;
}

} // namespace

PropertyLabel::PropertyLabel(QWidget* parent)
    : QFrame(parent)
    , m_glyphLabel(new DigitLabel(this))
    , m_textLabel(new QLabel(this))
    , m_iconLabel(new QLabel(this))
    , m_hoverColor(UiPalette::hoverBackgroundColor)
    , m_margin(UiMetrics::size(4))
{
    const int height = baseHeight();
    setFixedHeight(height + UiMetrics::size(8));
    updateStyleSheet();
    m_textLabel->setStyleSheet(QStringLiteral("background: none; "));
    m_glyphLabel->setStyleSheet(QStringLiteral("background: none;"));
    m_iconLabel->setStyleSheet(QStringLiteral("QLabel {background: none; }\n        QToolTip { background-color: "
                                              "#000000;\n        color: #fafafa;\n        border-radius: %1 solid "
                                              "transparent; }")
                                   .arg(UiMetrics::size(3)));

    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_textLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_glyphLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_iconLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_glyphLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_iconLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_glyphLabel->setFixedHeight(height - m_margin);
    m_iconLabel->setFixedHeight(height - m_margin);
    // Names and states come from the service: never markup.
    m_textLabel->setTextFormat(Qt::PlainText);
    m_glyphLabel->setTextFormat(Qt::PlainText);

    QFont font = m_textLabel->font();
    font.setWeight(QFont::Bold);
    font.setPixelSize(int(height / 2.6));
    m_textLabel->setFont(font);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(m_margin, 0, m_margin, 0);
    layout->addWidget(m_glyphLabel);
    layout->addWidget(m_textLabel);
    layout->addWidget(m_iconLabel);
    setContentsMargins(m_margin, m_margin, m_margin, m_margin);
    setFrameStyle(QFrame::Box);
    setCursor(Qt::PointingHandCursor);

    m_glyphLabel->hide();
    m_textLabel->hide();
    m_iconLabel->hide();
}

void PropertyLabel::setGlyph(const QString& glyph)
{
    m_glyphLabel->setText(glyph);
    m_glyphLabel->setVisible(!glyph.isEmpty());
}

void PropertyLabel::setGlyphSize(int pixelSize)
{
    int size = pixelSize;
    if (size < 0)
        size = defaultGlyphSize();
    else if (size == 0)
        size = m_glyphLabel->font().pixelSize() > 0 ? m_glyphLabel->font().pixelSize() : defaultGlyphSize();
    m_glyphLabel->setFont(Globals::instance().awesome()->font(size));
}

void PropertyLabel::setGlyphVisible(bool visible)
{
    m_glyphLabel->setVisible(visible);
}

void PropertyLabel::setText(const QString& text)
{
    m_textLabel->setText(text);
    m_textLabel->setVisible(!text.isEmpty());
}

QString PropertyLabel::text() const
{
    return m_textLabel->text();
}

void PropertyLabel::setTextFont(const QFont& font)
{
    m_textLabel->setFont(font);
}

void PropertyLabel::setTextColor(const QColor& color)
{
    const QString sheet = QStringLiteral("color: %1;").arg(color.name());
    m_glyphLabel->setStyleSheet(sheet);
    m_textLabel->setStyleSheet(sheet);
}

void PropertyLabel::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    m_currentColor = color;
}

void PropertyLabel::setHoverColor(const QColor& color)
{
    m_hoverColor = color;
}

void PropertyLabel::setIcon(const QPixmap& pixmap, const QString& toolTip)
{
    if (pixmap.isNull()) {
        m_iconLabel->hide();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const int side = m_iconLabel->height();
    const QSize device(qRound(side * ratio), qRound(side * ratio));
    QPixmap scaled = pixmap.scaled(device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap round = PixmapUtils::roundLogo(scaled, device, false);
    round.setDevicePixelRatio(ratio);
    m_iconLabel->setPixmap(round);
    m_iconLabel->show();
    // A tool tip is rich text when it looks like markup; a name is shown as it is.
    m_iconLabel->setToolTip(toolTip.isEmpty() ? QString() : Qt::convertFromPlainText(toolTip, Qt::WhiteSpaceNoWrap));
}

void PropertyLabel::hideIcon()
{
    m_iconLabel->hide();
}

int PropertyLabel::iconHeight() const
{
    return m_iconLabel->height();
}

QPoint PropertyLabel::globalTopLeft() const
{
    return mapToGlobal(QPoint(0, 0));
}

void PropertyLabel::updateStyleSheet()
{
    const QString sheet = QStringLiteral("PropertyLabel { border-radius: 0px solid transparent; background-color: %1; }")
                              .arg(m_currentColor.name(QColor::HexArgb));
    // A new sheet polishes the chip again, which a resize must not set off over and over.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
}

void PropertyLabel::mousePressEvent(QMouseEvent* event)
{
    m_pressed = true;
    QFrame::mousePressEvent(event);
}

void PropertyLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->localPos().toPoint());
    const bool pressed = m_pressed;
    m_pressed = false;
    if (pressed && inside)
        emit clicked();
}

void PropertyLabel::enterEvent(QEvent* event)
{
    m_currentColor = m_hoverColor;
    updateStyleSheet();
    QFrame::enterEvent(event);
}

void PropertyLabel::leaveEvent(QEvent* event)
{
    m_currentColor = m_backgroundColor;
    updateStyleSheet();
    QFrame::leaveEvent(event);
}

void PropertyLabel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    setContentsMargins(m_margin, m_margin, m_margin, m_margin);
    updateStyleSheet();
}

#include "moc_PropertyLabel.cpp"
