#include "capture_frame/ScreenButton.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "widgets/UiMetrics.h"

#include <QHash>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <functional>

namespace {

// The toolbar's look. %1 background, %2 icon, %3 and %4 the same under the mouse, %5 the radius,
// %6 (tool buttons) the icon of a checked button.
const QString kNormalSheet = QStringLiteral(
    "ScreenButton {background-color: %1; color: %2; border-radius: %5px;}"
    ":hover {background-color: %3; color: %4; border-radius: %5px;}"
    ":checked { background-color: %3; color: %4; border-radius: %5px;} ");
const QString kToolSheet = QStringLiteral(
    "ScreenButton {background-color: %1; color: %2; border-radius: %5px;}"
    ":hover {background-color: %3; color: %4; border-radius: %5px;}"
    ":checked { background-color: %3; color: %6; border-radius: %5px;} ");
const QString kBackground = QStringLiteral("#bf000000");
const QString kIcon = QStringLiteral("#ffdddddd");
const QString kHoverBackground = QStringLiteral("#c8646464");
const QString kHoverIcon = QStringLiteral("#ffffffff");

// The five coloured tools by their letters; read from the settings at every use.
const QHash<QChar, std::function<QColor()>>& toolColors()
{
    static const QHash<QChar, std::function<QColor()>> table = {
        {QLatin1Char('Q'), [] { return Globals::instance().settings()->rectangleColor(); }},
        {QLatin1Char('W'), [] { return Globals::instance().settings()->arrowColor(); }},
        {QLatin1Char('E'), [] { return Globals::instance().settings()->lineColor(); }},
        {QLatin1Char('A'), [] { return Globals::instance().settings()->textColor(); }},
        {QLatin1Char('S'), [] { return Globals::instance().settings()->polylineColor(); }},
    };
    return table;
}

} // namespace

ScreenButton::ScreenButton(QChar glyph, const QColor& swatchColor, const QString& hint, QChar key,
                           bool checkable, QWidget* parent)
    : QPushButton(parent)
    , m_swatchColor(swatchColor)
    , m_glyph(glyph)
    , m_key(key)
    , m_hint(hint)
{
    setCheckable(checkable);
    setAttribute(Qt::WA_MouseTracking);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    const int side = UiMetrics::size(30);
    setFixedSize(side, side);
    QFont iconFont = font();
    iconFont.setFamily(QStringLiteral("Fontello"));
    iconFont.setPixelSize(int(side * 0.5) - UiMetrics::size(2));
    setFont(iconFont);
    setText(QString(m_glyph));
    setContentsMargins(0, 0, 0, 0);
    setStyleSheet(kNormalSheet.arg(kBackground, kIcon, kHoverBackground, kHoverIcon).arg(UiMetrics::size(2)));
    updateStyleSheet();
}

void ScreenButton::updateStyleSheet()
{
    const auto& table = toolColors();
    const auto color = table.find(m_key);
    if (color == table.end())
        return;
    setStyleSheet(kToolSheet.arg(kBackground, kIcon, kHoverBackground, kHoverIcon)
                      .arg(UiMetrics::size(2))
                      .arg((*color)().name(QColor::HexRgb)));
}

void ScreenButton::setState(ScreenButton::ButtonState state)
{
    if (!isCheckable())
        return;
    setChecked(false);
    m_state = state;
    setText(state == Normal ? QString(m_glyph) : QString());
    updateStyleSheet();
}

void ScreenButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    if (m_state == Color) {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const int d = int(std::round(height() * 0.5));
        const int left = (width() - 1) / 2 - (d - 1) / 2;
        const int top = (height() - 1) / 2 - (d - 1) / 2;
        painter.setPen(m_swatchColor);
        painter.setBrush(m_swatchColor);
        painter.drawEllipse(left, top, d, d);
    }
    event->accept();
}

#include "moc_ScreenButton.cpp"
