#include "mainform/DigitLabel.h"

#include <QPainter>
#include <QPainterPath>

DigitLabel::DigitLabel(QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
    , m_fillBrush(Qt::black)
    , m_outlinePen(QBrush(Qt::transparent), 4, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin)
{
}

void DigitLabel::setDigit(int digit)
{
    m_digit = QString::number(digit);
    update();
}

void DigitLabel::clearDigit()
{
    m_digit.clear();
    update();
}

void DigitLabel::setDigitFont(int pixelSize, int weight, bool bold)
{
    m_digitFont = font();
    m_digitFont.setStyleStrategy(QFont::PreferQuality);
    m_digitFont.setPixelSize(pixelSize);
    m_digitFont.setWeight(weight);
    m_digitFont.setWeight(bold ? QFont::Bold : QFont::Normal);
    update();
}

void DigitLabel::setFillColor(const QColor& color)
{
    m_fillBrush = QBrush(color);
    update();
}

void DigitLabel::setOutline(const QColor& color, int width)
{
    m_outlinePen.setColor(color);
    m_outlinePen.setWidth(width);
    m_insetX = width;
    m_insetY = 0;
    update();
}

void DigitLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (m_digit.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addText(QPointF(width() - 1 - m_insetX, height() - 1 - m_insetY), m_digitFont, m_digit);
    painter.translate(-int(path.boundingRect().width()), 0);
    painter.strokePath(path, m_outlinePen);
    painter.fillPath(path, m_fillBrush);
}

#include "moc_DigitLabel.cpp"
