#include "recording/TrimSlider.h"

#include "widgets/ClickableLabel.h"
#include "widgets/MouseEventFilter.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {

int even(int n) { return int(UiMetrics::roundUpToEven(unsigned(n))); }

int handleHeight() { return UiMetrics::size(30); }

int handleWidth() { return handleHeight() / 2; }

constexpr int StateStopped = 0;
constexpr int StatePlaying = 1;
constexpr int StatePaused = 2;

} // namespace

TrimSlider::TrimSlider(Qt::Orientation orientation, QWidget* parent)
    : QSlider(orientation, parent)
{
    // Before the first resize the pixel span is unknown, so the copies keep their old values.
    // Kept from the start, so clicks map to values without trim mode too.
    connect(this, &QSlider::rangeChanged, this, [this](int min, int max) {
        if (max > 0 && m_sliderMaxPos > 0) {
            m_rangeMin = min;
            m_rangeMax = max;
        }
    });
}

namespace {

QString sheet(int grooveHeight, const QString& grooveBackground, int handleSize,
              const QString& handleMargins)
{
    return QStringLiteral("QSlider::groove:horizontal {\n"
                          "    height: %1px;\n"
                          "    background: %2;\n"
                          "    margin: %3px 0;\n"
                          "    border-radius: 0px;\n"
                          "}\n"
                          "QSlider::handle:horizontal {\n"
                          "    background: #ffffff;\n"
                          "    width: %4px;\n"
                          "    height: %4px;\n"
                          "%5"
                          "    border-radius: %6px;\n"
                          "}\n"
                          "QSlider {\n"
                          "    margin-left: %7px;\n"
                          "    margin-right: %7px;\n"
                          "}\n")
        .arg(grooveHeight)
        .arg(grooveBackground)
        .arg(UiMetrics::size(2))
        .arg(handleSize)
        .arg(handleMargins)
        .arg(UiMetrics::size(3))
        .arg(handleWidth());
}

} // namespace

QString TrimSlider::trimmedStyleSheet()
{
    // No vertical margins for the handle: the groove is taller than the handle, and the negative
    // margin would come out as "--10px", which has no effect.
    return sheet(even(UiMetrics::size(30)), UiPalette::selectionColor.name(QColor::HexArgb),
                 even(UiMetrics::size(10)), QString());
}

QString TrimSlider::untrimmedStyleSheet()
{
    const int margin = (even(UiMetrics::size(12)) - even(UiMetrics::size(5))) / 2;
    return sheet(even(UiMetrics::size(5)), QStringLiteral("#ffffff"), even(UiMetrics::size(12)),
                 QStringLiteral("    margin-top: -%1px;\n    margin-bottom: -%1px;\n").arg(margin));
}

void TrimSlider::initTrimSlider()
{
    if (m_trimEnabled)
        return;
    setFocusPolicy(Qt::NoFocus);
    const int h = handleHeight();
    const QSize size(handleWidth(), h);
    setFixedHeight(h);

    // The left handle's form squares its right-hand corners, where the kept stretch begins.
    const auto makeHandle = [this, size](bool squaredRight) {
        auto* handle = new ClickableLabel(this);
        handle->setFixedSize(size);
        handle->setContentsMargins(0, 0, 0, 0);
        handle->setBackgroundColor(Qt::transparent);
        handle->setHoverBackgroundColor(Qt::transparent);
        handle->setScaledPixmaps(PixmapUtils::trimIcon(size, squaredRight, QColor(0xd0d0d0)), size,
                                 PixmapUtils::trimIcon(size, squaredRight, QColor(0xffffff)), size);
        handle->setMouseTracking(true);
        return handle;
    };
    m_leftHandle = makeHandle(true);
    m_rightHandle = makeHandle(false);

    m_handleHeight = h;
    m_rightHandleMaxX = width() - size.width();
    m_handleY = 0;
    m_leftHandle->move(0, 0);
    m_rightHandle->move(m_rightHandleMaxX, 0);
    m_leftHandle->show();
    m_rightHandle->show();

    m_leftHandle->installEventFilter(new MouseEventFilter(
        m_leftHandle, QEvent::MouseMove, [this](QMouseEvent* event) { return dragLeftHandle(event); }));
    m_rightHandle->installEventFilter(new MouseEventFilter(
        m_rightHandle, QEvent::MouseMove, [this](QMouseEvent* event) { return dragRightHandle(event); }));

    m_trimEnabled = true;
    setStyleSheet(untrimmedStyleSheet());
    // Queued: `trimmed` comes from the paint routine, which must not restyle the slider it paints.
    connect(this, &TrimSlider::trimmed, this,
            [this](bool isTrimmed) { setStyleSheet(isTrimmed ? trimmedStyleSheet() : untrimmedStyleSheet()); },
            Qt::QueuedConnection);
}

int TrimSlider::leftHandleWidth() const { return m_leftHandle ? m_leftHandle->width() : 0; }

int TrimSlider::rightHandleWidth() const { return m_rightHandle ? m_rightHandle->width() : 0; }

int TrimSlider::valueAt(int x) const
{
    return QStyle::sliderValueFromPosition(m_rangeMin, m_rangeMax, x, m_span, false);
}

int TrimSlider::upperBound() const
{
    return m_rightHandle->x() - (m_sliderLength - 1) - rightHandleWidth();
}

void TrimSlider::moveTo(int value)
{
    setValue(value);
    emit sliderMoved(this->value());
}

bool TrimSlider::dragLeftHandle(QMouseEvent* event)
{
    if (!m_leftHandle->isPressed())
        return true;
    const int d = qRound(event->localPos().x());
    const int left = m_leftHandle->x();
    if (d == 0 || (left == 0 && d < 0))
        return true;
    const int upper = m_rightHandle->x() - m_leftHandle->width() - m_sliderLength - 1;
    if (left >= upper && d > 0)
        return true;
    const int x = left + d <= 0 ? 0 : std::max(0, std::min(left + d, upper));
    m_leftHandle->move(x, m_handleY);
    // The whole range while dragging, so the player can show any frame.
    emit trimmedRange(minimum(), maximum());
    if (m_playerState == StateStopped)
        emit play();
    emit pause(true);
    update();
    moveTo(valueAt(x));
    return true;
}

bool TrimSlider::dragRightHandle(QMouseEvent* event)
{
    if (!m_rightHandle->isPressed())
        return true;
    const int d = qRound(event->localPos().x());
    const int left = m_leftHandle->x();
    const int right = m_rightHandle->x();
    const int bound = left + m_sliderLength;
    if (d == 0 || (bound + 1 >= right && d < 0))
        return true;
    const int n = right + d;
    int x = n > bound ? n : bound + 1;
    if (n >= width() - m_rightHandle->width())
        x = width() - m_rightHandle->width();
    if (left + m_sliderLength + m_leftHandle->width() > x) {
        emit trimmedRange(minimum(), maximum());
        emit pause(true);
        update();
        return true;
    }
    m_rightHandle->move(x, m_handleY);
    emit trimmedRange(minimum(), maximum());
    if (m_playerState == StateStopped)
        emit play();
    emit pause(true);
    update();
    moveTo(valueAt(x - (m_sliderLength - 1) - m_rightHandle->width()));
    return true;
}

void TrimSlider::updateTrimmedRange()
{
    if (!m_leftHandle || !m_rightHandle) {
        emit trimmedRange(minimum(), maximum());
        return;
    }
    emit trimmedRange(valueAt(m_leftHandle->x()), valueAt(upperBound()));
}

void TrimSlider::resetTrim()
{
    if (!m_leftHandle || !m_rightHandle)
        return;
    m_leftHandle->move(0, m_handleY);
    m_rightHandle->move(m_rightHandleMaxX, m_handleY);
}

void TrimSlider::updateTrimPos(int state)
{
    m_playerState = state;
    // The player's range shrinks to the marked stretch as soon as it plays.
    if (m_trimEnabled && state == StatePlaying && m_trimmed)
        updateTrimmedRange();
}

void TrimSlider::setValueTrim(int value)
{
    // A handle drag pauses the player on the frame it chose; the player's position reports must
    // not move the slider away from it.
    if (m_trimEnabled && m_trimmed && m_playerState == StatePaused)
        return;
    setValue(value);
}

void TrimSlider::mousePressEvent(QMouseEvent* event)
{
    const int x = qRound(event->localPos().x());
    const int p = x - leftHandleWidth();
    const bool inTrim = m_trimEnabled && m_leftHandle && m_rightHandle;
    if (inTrim && m_trimmed) {
        const int left = m_leftHandle->x();
        if (p <= left || p > upperBound() + leftHandleWidth()) {
            event->accept();
            return;
        }
    }

    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    if (handle.contains(event->pos()) || !groove.contains(event->pos())) {
        QSlider::mousePressEvent(event);
        return;
    }
    // A click on the groove jumps there at once.
    if (inTrim) {
        const int left = m_leftHandle->x();
        moveTo(valueAt(std::max(left, std::min(p, upperBound()))));
    } else {
        moveTo(valueAt(p));
    }
    event->accept();
}

void TrimSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_trimEnabled || !m_trimmed || !m_leftHandle || !m_rightHandle) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    // The position handle is dragged only inside the kept stretch.
    const int x = qRound(event->localPos().x());
    const int lw = m_leftHandle->width();
    const int h = (m_sliderLength - 1) / 2;
    const int left = m_leftHandle->x();
    const int right = m_rightHandle->x();
    const auto moveAt = [this, event](int at) {
        QMouseEvent replacement(event->type(), QPointF(at, event->localPos().y()), Qt::NoButton,
                                Qt::NoButton, Qt::NoModifier);
        QSlider::mouseMoveEvent(&replacement);
        event->accept();
    };
    if (x < right - h && x - lw >= left)
        QSlider::mouseMoveEvent(event);
    else if (x - lw < left + lw + h)
        moveAt(left + lw + h);
    else if (x < right - h)
        QSlider::mouseMoveEvent(event);
    else
        moveAt(right - h);
}

void TrimSlider::wheelEvent(QWheelEvent* event)
{
    // The wheel scrolls the page around the player, never the position.
    event->ignore();
}

void TrimSlider::paintEvent(QPaintEvent* event)
{
    if (!m_trimEnabled || !m_leftHandle || !m_rightHandle) {
        QSlider::paintEvent(event);
        return;
    }
    const int left = m_leftHandle->x();
    const int right = m_rightHandle->x();
    if (left == 0 && right == m_rightHandleMaxX) {
        QSlider::paintEvent(event);
        if (m_trimmed) {
            m_trimmed = false;
            emit trimmed(false);
        }
        return;
    }

    // Only the stretch between the handles shows: the groove there becomes the band.
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    painter.setClipRect(QRect(QPoint(left + m_leftHandle->width() - 1, m_handleY),
                              QPoint(right - 1, m_handleY + m_handleHeight - 1)));
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    option.subControls = QStyle::SC_SliderHandle;
    if (tickPosition() != NoTicks)
        option.subControls |= QStyle::SC_SliderTickmarks;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
    if (!m_trimmed) {
        m_trimmed = true;
        emit trimmed(true);
    }
}

void TrimSlider::resizeEvent(QResizeEvent* event)
{
    QSlider::resizeEvent(event);
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    if (orientation() == Qt::Horizontal) {
        m_sliderLength = handle.width();
        m_sliderMaxPos = groove.right() - m_sliderLength + 1;
        m_span = m_sliderMaxPos - groove.left();
    } else {
        m_sliderLength = handle.height();
        m_sliderMaxPos = groove.bottom() - m_sliderLength + 1;
        m_span = m_sliderMaxPos - groove.top();
    }
    // Every resize shows the full length again.
    if (m_leftHandle && m_rightHandle) {
        m_leftHandle->move(0, 0);
        m_rightHandleMaxX = width() - m_leftHandle->width();
        m_rightHandle->move(m_rightHandleMaxX, 0);
    }
}

#include "moc_TrimSlider.cpp"
