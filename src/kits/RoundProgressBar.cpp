#include "kits/RoundProgressBar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

RoundProgressBar::RoundProgressBar(QWidget* parent)
    : QWidget(parent)
{
}

void RoundProgressBar::setFormat(const QString& format)
{
    m_format = format;
    update();
}

void RoundProgressBar::setDecimals(int decimals)
{
    m_decimals = std::max(0, decimals);
    update();
}

void RoundProgressBar::setOutlinePenWidth(double width)
{
    m_outlinePenWidth = std::max(0.0, width);
    update();
}

void RoundProgressBar::setDataPenWidth(double width)
{
    m_dataPenWidth = std::max(0.0, width);
    update();
}

void RoundProgressBar::setRange(double minimum, double maximum)
{
    m_minimum = minimum;
    m_maximum = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    update();
}

void RoundProgressBar::setMinimum(double minimum) { setRange(minimum, std::max(minimum, m_maximum)); }

void RoundProgressBar::setMaximum(double maximum) { setRange(std::min(m_minimum, maximum), maximum); }

void RoundProgressBar::setValue(double value)
{
    const double clamped = std::clamp(value, m_minimum, m_maximum);
    if (clamped == m_value)
        return;
    m_value = clamped;
    update();
}

QString RoundProgressBar::valueText() const
{
    if (m_format.isEmpty())
        return QString();
    const double span = m_maximum - m_minimum;
    const double percent = span > 0 ? (m_value - m_minimum) * 100.0 / span : 0.0;
    QString text = m_format;
    text.replace(QLatin1String("%v"), QString::number(m_value, 'f', m_decimals));
    text.replace(QLatin1String("%p"), QString::number(percent, 'f', m_decimals));
    text.replace(QLatin1String("%m"), QString::number(span, 'f', m_decimals));
    return text;
}

QSize RoundProgressBar::sizeHint() const { return QSize(80, 80); }

void RoundProgressBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), palette().window());

    // The thicker pen decides the inset, so neither stroke is cut at the edge.
    const double pen = std::max(m_outlinePenWidth, m_dataPenWidth);
    const double side = std::min(width(), height()) - pen;
    if (side <= 0)
        return;
    const QRectF ring((width() - side) / 2.0, (height() - side) / 2.0, side, side);

    if (m_outlinePenWidth > 0) {
        // Base and window are often the same colour; a shade of the base keeps the track visible.
        painter.setPen(QPen(palette().base().color().darker(112), m_outlinePenWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
    }

    const double span = m_maximum - m_minimum;
    const double share = span > 0 ? (m_value - m_minimum) / span : 0.0;
    if (share > 0 && m_dataPenWidth > 0) {
        painter.setPen(QPen(palette().highlight().color(), m_dataPenWidth, Qt::SolidLine, Qt::FlatCap));
        // Qt's angles run counter-clockwise from three o'clock in 1/16 degrees.
        painter.drawArc(ring, 90 * 16, -int(std::lround(share * 360 * 16)));
    }

    const QString text = valueText();
    if (!text.isEmpty()) {
        QFont font = painter.font();
        // Sized to the hole of the ring, so two or three digits fit.
        font.setPixelSize(std::max(1, int((side - 2 * pen) * 0.36)));
        painter.setFont(font);
        painter.setPen(palette().text().color());
        painter.drawText(rect(), Qt::AlignCenter, text);
    }
}

#include "moc_RoundProgressBar.cpp"
