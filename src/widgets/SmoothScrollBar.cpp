#include "widgets/SmoothScrollBar.h"

#include "widgets/UiMetrics.h"

#include <QElapsedTimer>
#include <QWheelEvent>

namespace
{

// Up/Down presses closer together than this count as a held key and take the longer step.
constexpr qint64 repeatIntervalMs = 400;

// Shared by every bar: a key held in one list and then in another still counts as repeating.
QElapsedTimer& lastLineKey()
{
    static QElapsedTimer timer;
    return timer;
}

int pageDistance()
{
    static const int step = UiMetrics::size(800);
    return step;
}

} // namespace

SmoothScrollBar::SmoothScrollBar(QWidget* parent, Qt::Orientation orientation)
    : QScrollBar(orientation, parent)
    , m_targetValue(value())
{
    // Range changes, views scrolling to an item and drags all move the value without us; the
    // next step must start from where the bar really is.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int v) { m_targetValue = v; });
}

void SmoothScrollBar::setValue(int value)
{
    QScrollBar::setValue(value);
    m_targetValue = this->value();
}

void SmoothScrollBar::scroll(int delta)
{
    m_targetValue -= delta;
    moveToTarget();
}

void SmoothScrollBar::scrollKey(int key)
{
    QElapsedTimer& timer = lastLineKey();
    int step = UiMetrics::size(50);
    if (timer.isValid() && timer.elapsed() < repeatIntervalMs)
        step += UiMetrics::size(100);

    switch (key) {
    case Qt::Key_Up:
        timer.start();
        m_targetValue -= step;
        break;
    case Qt::Key_Down:
        timer.start();
        m_targetValue += step;
        break;
    case Qt::Key_PageUp:
        m_targetValue -= pageDistance();
        break;
    case Qt::Key_PageDown:
        m_targetValue += pageDistance();
        break;
    default:
        return;
    }
    moveToTarget();
}

void SmoothScrollBar::mousePressEvent(QMouseEvent* event)
{
    QScrollBar::mousePressEvent(event);
    m_targetValue = value();
}

void SmoothScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    QScrollBar::mouseReleaseEvent(event);
    m_targetValue = value();
}

void SmoothScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    QScrollBar::mouseMoveEvent(event);
    m_targetValue = value();
}

void SmoothScrollBar::wheelEvent(QWheelEvent* event)
{
    // The raw angle (eighths of a degree) rather than the bar's single step: a notch moves the
    // same distance in every list, whatever its row height.
    m_targetValue -= event->angleDelta().y();
    moveToTarget();
    event->accept();
}

void SmoothScrollBar::moveToTarget()
{
    emit scrollAnimation();
    QScrollBar::setValue(m_targetValue);
    m_targetValue = value();
}

#include "moc_SmoothScrollBar.cpp"
