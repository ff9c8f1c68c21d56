#include "widgets/VerticalLabel.h"

#include <QPainter>

VerticalLabel::VerticalLabel(QWidget* parent)
    : QLabel(parent)
{
}

VerticalLabel::VerticalLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
}

QSize VerticalLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    return m_orientation == Qt::Horizontal ? hint : hint.transposed();
}

QSize VerticalLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return m_orientation == Qt::Horizontal ? hint : hint.transposed();
}

void VerticalLabel::paintEvent(QPaintEvent* event)
{
    if (m_orientation == Qt::Horizontal) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.rotate(90);
    painter.translate(0, -width());
    painter.drawText(QRect(0, 0, height(), width()), static_cast<int>(alignment()), text());
}

#include "moc_VerticalLabel.cpp"
