#include "widgets/CountdownWidget.h"

#include "widgets/UiMetrics.h"

#include <QPainter>

CountdownWidget::CountdownWidget(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(3 * UiMetrics::size(5) + 2 * UiMetrics::size(2), UiMetrics::size(10));
    connect(&m_timer, &QTimer::timeout, this, &CountdownWidget::tick);
}

void CountdownWidget::tick()
{
    if (m_remaining <= 1) {
        m_timer.stop();
        m_remaining = 0;
    } else {
        --m_remaining;
    }
    update();
}

void CountdownWidget::restart()
{
    m_remaining = 3;
    m_timer.start();
    update();
}

void CountdownWidget::paintEvent(QPaintEvent*)
{
    if (m_remaining <= 0)
        return;
    QPainter painter(this);
    const int gap = UiMetrics::size(2);
    const int barWidth = (width() - 2 * gap) / 3;
    for (int i = 0; i < m_remaining; ++i)
        painter.fillRect(i * (barWidth + gap), 0, barWidth, height(), QColor(0xc7c7c7));
}

#include "moc_CountdownWidget.cpp"
