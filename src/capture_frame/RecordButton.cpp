#include "capture_frame/RecordButton.h"

#include "widgets/UiMetrics.h"

RecordButton::RecordButton(QChar glyph, const QString& hint, QChar key, bool checkable, QWidget* parent)
    : QPushButton(parent)
    , m_glyph(glyph)
    , m_hint(hint)
{
    Q_UNUSED(key)
    setCheckable(checkable);
    const int side = UiMetrics::size(50);
    setFixedSize(side, side);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_MouseTracking);
    setContentsMargins(0, 0, 0, 0);
    QFont iconFont = font();
    iconFont.setFamily(QStringLiteral("Fontello"));
    iconFont.setPixelSize(int(side * 0.5) - UiMetrics::size(2));
    setFont(iconFont);
    setText(QString(m_glyph));
    setStyleSheet(styleSheetFor(false));
}

void RecordButton::setGlyph(QChar glyph)
{
    m_glyph = glyph;
    setText(QString(glyph));
}

QString RecordButton::styleTemplate(bool withChecked)
{
    const QString padding = QStringLiteral(
        "border-width: 0px; border-color: transparent; padding-top: 0px; padding-bottom: 0px ; "
        "padding-left: 0px; padding-right: 0px; }");
    if (!withChecked) {
        return QStringLiteral("QPushButton {background-color: %1; color: %2; border-radius: %5px; ") + padding
               + QStringLiteral(" :hover {background-color: %3; color: %4; border-radius: %5px;}");
    }
    return QStringLiteral(" QPushButton {background-color: %1; color: %2; border-radius: %5px; ") + padding
           + QStringLiteral(" :hover {background-color: %3; color: %4; border-radius: %5px;}"
                            " :checked { background-color: %3; color: %4; border-radius: %5px;} ");
}

QString RecordButton::styleSheetFor(bool withChecked)
{
    return styleTemplate(withChecked)
        .arg(QStringLiteral("#bf000000"), QStringLiteral("#ffdddddd"), QStringLiteral("#c8646464"),
             QStringLiteral("#ffffffff"))
        .arg(UiMetrics::size(4));
}

void RecordButton::applyDialLook(QPushButton* button)
{
    const int side = UiMetrics::size(50);
    button->setFixedSize(side, side);
    button->setCheckable(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setAttribute(Qt::WA_MouseTracking);
    button->setContentsMargins(0, 0, 0, 0);
    QFont font(QStringLiteral("Arial"));
    font.setWeight(75);
    font.setPixelSize(int(side * 0.265));
    button->setFont(font);
    button->setStyleSheet(styleSheetFor(true));
}

QRect RecordButton::dialSquare(const QWidget* button)
{
    const int d = int(button->height() * 0.7);
    return QRect((button->width() - 1) / 2 - (d - 1) / 2, (button->height() - 1) / 2 - (d - 1) / 2, d, d);
}

#include "moc_RecordButton.cpp"
