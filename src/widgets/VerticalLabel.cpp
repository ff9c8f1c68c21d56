#include "widgets/VerticalLabel.h"

#include <QPainter>
#include <QStyle>

VerticalLabel::VerticalLabel(QWidget* parent)
    : QLabel(parent)
{
}

VerticalLabel::VerticalLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
}

void VerticalLabel::setElideMode(Qt::TextElideMode mode)
{
    if (m_elideMode == mode)
        return;
    m_elideMode = mode;
    updateGeometry();
    update();
}

QRect VerticalLabel::textRect() const
{
    const QRect room = m_orientation == Qt::Horizontal ? contentsRect() : QRect(0, 0, height(), width());
    return room;
}

QString VerticalLabel::shownText() const
{
    if (m_elideMode == Qt::ElideNone)
        return text();
    return fontMetrics().elidedText(text(), m_elideMode, textRect().width());
}

QSize VerticalLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    return m_orientation == Qt::Horizontal ? hint : hint.transposed();
}

QSize VerticalLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    // Room for the ellipsis alone: the text gives way instead of pushing its neighbours out.
    if (m_elideMode != Qt::ElideNone)
        hint.setWidth(qMin(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("\u2026"))));
    return m_orientation == Qt::Horizontal ? hint : hint.transposed();
}

void VerticalLabel::paintEvent(QPaintEvent* event)
{
    if (m_orientation == Qt::Horizontal && m_elideMode == Qt::ElideNone) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    if (m_orientation == Qt::Horizontal) {
        style()->drawItemText(&painter, textRect(), static_cast<int>(alignment()), palette(), isEnabled(), shownText(),
                              foregroundRole());
        return;
    }
    painter.rotate(90);
    painter.translate(0, -width());
    painter.drawText(textRect(), static_cast<int>(alignment()), shownText());
}

#include "moc_VerticalLabel.cpp"
