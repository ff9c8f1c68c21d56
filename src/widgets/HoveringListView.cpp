#include "widgets/HoveringListView.h"

#include "widgets/SmoothScrollBar.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>

namespace
{

// How long rows keep ignoring clicks after a scroll step.
constexpr int scrollSettleMs = 200;

// A row's cursor-role value as a shape; the arrow for an empty value or one that names no
// standard shape (a bitmap cursor cannot be built from a number).
Qt::CursorShape rowCursor(const QVariant& value)
{
    bool ok = false;
    const int shape = value.toInt(&ok);
    if (!ok || shape < 0 || shape > Qt::LastCursor)
        return Qt::ArrowCursor;
    return static_cast<Qt::CursorShape>(shape);
}

} // namespace

HoveringListView::HoveringListView(QWidget* parent)
    : QListView(parent)
    , m_scrollBarVisible(verticalScrollBar()->isVisible())
    , m_scrollBar(new SmoothScrollBar(this, Qt::Vertical))
{
    setAttribute(Qt::WA_MouseTracking);
    // Key, wheel and scroll steps are pixel distances.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBar(m_scrollBar);
    connect(m_scrollBar, &SmoothScrollBar::scrollAnimation, this,
            &HoveringListView::onScrollAnimation);
    m_scrollBar->installEventFilter(this);
}

void HoveringListView::onHoverChanged(bool hover)
{
    m_hover = hover;
}

void HoveringListView::onButtonHoverChanged(int hover)
{
    m_buttonHover = hover;
}

void HoveringListView::onScrollAnimation()
{
    m_scrolling = true;
    // Earlier shots stay armed: the flag drops 200 ms after each step and the next step sets it
    // again.
    QTimer::singleShot(scrollSettleMs, this, [this] { m_scrolling = false; });
}

void HoveringListView::mouseMoveEvent(QMouseEvent* event)
{
    if (model()) {
        const QModelIndex index = indexAt(event->localPos().toPoint());
        if (!index.isValid()) {
            if (m_hoveredRow != -1)
                setCursor(Qt::ArrowCursor);
            m_hoveredRow = -1;
        } else {
            if (m_buttonHover != 0)
                setCursor(m_buttonHover == 1 ? Qt::PointingHandCursor : Qt::ArrowCursor);
            if (m_hover) {
                if (index.row() != m_hoveredRow && m_cursorRole != -1) {
                    m_buttonHover = 0;
                    m_hoveredRow = index.row();
                    setCursor(rowCursor(index.data(m_cursorRole)));
                }
            } else {
                if (m_hoveredRow != -1)
                    setCursor(Qt::ArrowCursor);
                m_hoveredRow = -1;
            }
        }
    }
    QListView::mouseMoveEvent(event);
}

void HoveringListView::keyPressEvent(QKeyEvent* event)
{
    m_scrollBar->scrollKey(event->key());
}

bool HoveringListView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
        if (watched->inherits("QScrollBar") || watched->inherits("SmoothScrollBar")) {
            QScrollBar* bar = verticalScrollBar();
            const bool visible = bar->isVisible();
            if (visible != m_scrollBarVisible) {
                m_scrollBarVisible = visible;
                emit verticalScrollBarShown(visible, bar->width());
            }
        }
        break;
    case QEvent::Wheel:
        if (cursor().shape() != Qt::ArrowCursor)
            setCursor(Qt::ArrowCursor);
        break;
    default:
        break;
    }
    return QListView::eventFilter(watched, event);
}

#include "moc_HoveringListView.cpp"
