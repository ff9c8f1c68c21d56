#include "capture_frame/StartRecordButton.h"

#include "capture_frame/RecordButton.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace {

// The disc empties in 180 ticks of 2 degrees.
constexpr int kTicks = 180;
constexpr int kDegreesPerTick = 2;
constexpr int kStartIndex = 4;
const QColor kDiscColor(0xff, 0x04, 0x40);

} // namespace

StartRecordButton::StartRecordButton(QWidget* parent)
    : QPushButton(parent)
    , m_hint(QStringLiteral("Start Record"))
{
    RecordButton::applyDialLook(this);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &StartRecordButton::onTick);
    connect(this, &QPushButton::clicked, this, &StartRecordButton::onClicked);
}

bool StartRecordButton::isCounting() const
{
    return m_timer->isActive();
}

void StartRecordButton::changeInterval(double interval)
{
    m_timer->stop();
    m_angle = 360;
    m_interval = interval;
    update();
}

void StartRecordButton::onClicked()
{
    if (!m_timer->isActive() && isVisible()) {
        m_timer->start(int(m_interval * (1000.0 / kTicks)));
        return;
    }
    // A second click skips the rest of the countdown.
    finish();
}

void StartRecordButton::onTick()
{
    const int before = m_angle;
    m_angle -= kDegreesPerTick;
    if (before <= kDegreesPerTick)
        finish();
    update();
}

void StartRecordButton::finish()
{
    m_timer->stop();
    m_angle = 360;
    if (isVisible())
        emit startRecord(kStartIndex);
    update();
}

void StartRecordButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect square = RecordButton::dialSquare(this);
    if (m_angle > 0) {
        const QPoint centre((square.left() + square.right()) / 2, (square.top() + square.bottom()) / 2);
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        path.moveTo(centre);
        path.arcTo(square, 90, -m_angle);
        path.lineTo(centre);
        painter.setPen(kDiscColor);
        painter.setBrush(kDiscColor);
        painter.drawPath(path);
    }
    painter.setPen(Qt::white);
    painter.drawText(square, Qt::AlignCenter, QStringLiteral("REC"));
    event->accept();
}

#include "moc_StartRecordButton.cpp"
