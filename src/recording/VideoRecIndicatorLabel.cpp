#include "recording/VideoRecIndicatorLabel.h"

#include <QPainter>

VideoRecIndicatorLabel::VideoRecIndicatorLabel(int side, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("indicatorLabel"));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_visible = !m_visible;
        update();
    });
}

void VideoRecIndicatorLabel::start()
{
    m_visible = true;
    update();
    m_timer.start();
}

void VideoRecIndicatorLabel::stop()
{
    m_timer.stop();
    m_visible = false;
    update();
}

void VideoRecIndicatorLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), Qt::transparent);
    if (!m_visible)
        return;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    painter.drawEllipse(rect());
}

#include "moc_VideoRecIndicatorLabel.cpp"
