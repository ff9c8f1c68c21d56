#include "kits/WaitingSpinnerWidget.h"

#include <QEvent>
#include <QPainter>
#include <QtMath>

WaitingSpinnerWidget::WaitingSpinnerWidget(QWidget* parent, bool centerOnParent,
                                           bool disableParentWhenSpinning)
    : QWidget(parent)
    , m_centerOnParent(centerOnParent)
    , m_disableParentWhenSpinning(disableParentWhenSpinning)
{
    if (!parent) {
        setWindowFlags(Qt::FramelessWindowHint | Qt::Tool);
        setAttribute(Qt::WA_TranslucentBackground);
    } else if (m_centerOnParent) {
        parent->installEventFilter(this);
    }
    // It only shows progress; clicks belong to what lies below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&m_timer, &QTimer::timeout, this, &WaitingSpinnerWidget::rotate);
    updateSize();
    updateTimerInterval();
    hide();
}

void WaitingSpinnerWidget::start()
{
    updatePosition();
    m_spinning = true;
    show();
    raise();
    QWidget* parent = parentWidget();
    if (m_disableParentWhenSpinning && parent && parent->isEnabled()) {
        parent->setEnabled(false);
        m_disabledParent = parent;
    }
    if (!m_timer.isActive()) {
        m_timer.start();
        m_currentLine = 0;
    }
}

void WaitingSpinnerWidget::stop()
{
    m_spinning = false;
    hide();
    if (m_disabledParent) {
        m_disabledParent->setEnabled(true);
        m_disabledParent = nullptr;
    }
    m_timer.stop();
    m_currentLine = 0;
}

void WaitingSpinnerWidget::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void WaitingSpinnerWidget::setRoundness(qreal roundness)
{
    m_roundness = qBound(0.0, roundness, 100.0);
    update();
}

void WaitingSpinnerWidget::setMinimumTrailOpacity(qreal opacity)
{
    m_minimumTrailOpacity = opacity;
    update();
}

void WaitingSpinnerWidget::setTrailFadePercentage(qreal percent)
{
    m_trailFadePercentage = percent;
    update();
}

void WaitingSpinnerWidget::setRevolutionsPerSecond(qreal revolutions)
{
    if (revolutions <= 0)
        return;
    m_revolutionsPerSecond = revolutions;
    updateTimerInterval();
}

void WaitingSpinnerWidget::setNumberOfLines(int lines)
{
    if (lines <= 0)
        return;
    m_numberOfLines = lines;
    m_currentLine = 0;
    updateTimerInterval();
    update();
}

void WaitingSpinnerWidget::setLineLength(int length)
{
    m_lineLength = length;
    updateSize();
}

void WaitingSpinnerWidget::setLineWidth(int width)
{
    m_lineWidth = width;
    updateSize();
}

void WaitingSpinnerWidget::setInnerRadius(int radius)
{
    m_innerRadius = radius;
    updateSize();
}

void WaitingSpinnerWidget::rotate()
{
    m_currentLine = (m_currentLine + 1) % m_numberOfLines;
    update();
}

void WaitingSpinnerWidget::updateSize()
{
    const int side = qMax(1, (m_innerRadius + m_lineLength) * 2);
    setFixedSize(side, side);
    updatePosition();
    update();
}

void WaitingSpinnerWidget::updateTimerInterval()
{
    // One tick moves the bright line by one place: a whole turn takes numberOfLines ticks.
    m_timer.setInterval(qMax(1, int(1000.0 / (m_numberOfLines * m_revolutionsPerSecond))));
}

void WaitingSpinnerWidget::updatePosition()
{
    QWidget* parent = parentWidget();
    if (!parent || !m_centerOnParent)
        return;
    move((parent->width() - width()) / 2, (parent->height() - height()) / 2);
}

bool WaitingSpinnerWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        updatePosition();
    return QWidget::eventFilter(watched, event);
}

qreal WaitingSpinnerWidget::lineOpacity(int distance) const
{
    // The brightest line leads; the trail behind it fades down to the minimum opacity over
    // trailFadePercentage of the ring.
    const qreal minAlpha = m_minimumTrailOpacity / 100.0;
    if (distance == 0)
        return 1.0;
    const qreal linesInTrail = qMax(1.0, m_numberOfLines * m_trailFadePercentage / 100.0);
    if (distance > linesInTrail)
        return minAlpha;
    const qreal step = (1.0 - minAlpha) / linesInTrail;
    return qMax(minAlpha, 1.0 - distance * step);
}

void WaitingSpinnerWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::transparent);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const qreal half = (m_innerRadius + m_lineLength);
    for (int i = 0; i < m_numberOfLines; ++i) {
        painter.save();
        painter.translate(half, half);
        painter.rotate(360.0 * i / m_numberOfLines);
        painter.translate(m_innerRadius, 0);
        const int distance = (m_currentLine - i + m_numberOfLines) % m_numberOfLines;
        QColor color = m_color;
        color.setAlphaF(qBound(0.0, lineOpacity(distance) * m_color.alphaF(), 1.0));
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(0, -m_lineWidth / 2.0, m_lineLength, m_lineWidth),
                                m_roundness, m_roundness, Qt::RelativeSize);
        painter.restore();
    }
}

#include "moc_WaitingSpinnerWidget.cpp"
