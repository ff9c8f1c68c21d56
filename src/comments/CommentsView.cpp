#include "comments/CommentsView.h"

#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentMarkup.h"
#include "comments/CommentRowGeometry.h"
#include "entities/Comment.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QTime>
#include <QTimer>
#include <QToolTip>

#include <limits>

namespace {
std::function<qint64()>& pressClock()
{
    static std::function<qint64()> c = [] { return qint64(QTime::currentTime().msecsSinceStartOfDay()); };
    return c;
}
// One value for the whole process: the time of the last press that started a selection.
qint64 g_lastPress = -1;
} // namespace

void CommentsView::setClock(std::function<qint64()> c)
{
    pressClock() = std::move(c);
    g_lastPress = -1;
}

CommentsView::CommentsView(QWidget* parent)
    : QListView(parent), m_copyAction(new QAction(tr("Copy selected text"), nullptr)), m_wheelTimer(new QTimer(this))
{
    m_timesTimer->setInterval(kTimesRefreshMs);
    // A repaint, not a layout: the times change no row's size.
    connect(m_timesTimer, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    m_wheelTimer->setSingleShot(true);
    m_wheelTimer->setTimerType(Qt::PreciseTimer);
    connect(m_wheelTimer, &QTimer::timeout, this, [this] { m_wheelScrolling = false; });
    m_copyAction->setParent(this);
    connect(m_copyAction, &QAction::triggered, this, &CommentsView::copySelectedText);
    addAction(m_copyAction);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setStyleSheet(QStringLiteral("background-color: #bcbcbc; color: black"));
        menu->addActions(actions());
        menu->popup(mapToGlobal(pos));
    });
    installEventFilter(this);
}

void CommentsView::setTimesRefreshMs(int ms)
{
    m_timesTimer->setInterval(ms);
}

void CommentsView::showEvent(QShowEvent* event)
{
    QListView::showEvent(event);
    m_timesTimer->start();
    // Rows left estimated while hidden are measured now.
    if (auto* delegate = qobject_cast<CommentItemCacheDelegate*>(itemDelegate()))
        delegate->resumeMeasuring();
}

void CommentsView::hideEvent(QHideEvent* event)
{
    QListView::hideEvent(event);
    m_timesTimer->stop();
    // Hidden in a shown window, the list's discussion was left; a window going to the tray or
    // minimised keeps its discussion's downloads.
    auto* delegate = qobject_cast<CommentItemCacheDelegate*>(itemDelegate());
    if (delegate && !event->spontaneous() && window()->isVisible())
        delegate->discussionLeft();
}

void CommentsView::selectionParts(bool*& painted, QStringList*& parts)
{
    painted = &m_selectionPainted;
    parts = &m_selectionParts;
}

QStyleOptionViewItem CommentsView::rowOption(const QModelIndex& index) const
{
    QStyleOptionViewItem option = viewOptions();
    option.rect = visualRect(index);
    return option;
}

QRect CommentsView::visualRect(const QModelIndex& index) const
{
    QRect rect = QListView::visualRect(index);
    // Qt's list keeps an item's height in 16 bits: a taller row (a long pasted log) would be
    // painted and hit-tested only down to 32,767 px, while the rows after it are laid out below
    // its whole height. The delegate keeps the measured height, so asking again costs nothing.
    if (rect.height() >= std::numeric_limits<short>::max() && index.isValid())
        rect.setHeight(qMax(rect.height(), sizeHintForIndex(index).height()));
    return rect;
}

void CommentsView::layoutRowsKeepingPlace()
{
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->maximum() > 0 && bar->value() >= bar->maximum();
    // The first row that begins on screen: a row cut off at the top may change its height.
    // Found by the rows' tops alone, which are those of the layout shown: the delegate already
    // answers with the new heights, so a row that shrank no longer reaches down to the next one
    // and a point in between hits no row.
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const auto rowTop = [this](int row) { return visualRect(model()->index(row, 0, rootIndex())).top(); };
    int low = 0;
    int high = rows;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (rowTop(middle) < 0)
            low = middle + 1;
        else
            high = middle;
    }
    QModelIndex anchor;
    if (low < rows && rowTop(low) < viewport()->height())
        anchor = model()->index(low, 0, rootIndex());
    else if (low > 0)
        anchor = model()->index(low - 1, 0, rootIndex());
    const int top = anchor.isValid() ? visualRect(anchor).top() : 0;
    doItemsLayout();
    if (atEnd) {
        bar->setValue(bar->maximum());
    } else if (anchor.isValid()) {
        const int moved = visualRect(anchor).top() - top;
        if (moved != 0)
            bar->setValue(bar->value() + moved);
    }
    viewport()->update();
}

void CommentsView::showTextAt(const QModelIndex& index, int position)
{
    if (!index.isValid())
        return;
    auto* delegate = qobject_cast<CommentItemCacheDelegate*>(itemDelegate());
    const int line = delegate ? delegate->lineTop(index, position) : 0;
    // The row measured: the rows below it move.
    doItemsLayout();
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + visualRect(index).top() + line);
}

void CommentsView::clearTextSelection()
{
    m_selectionParts.clear();
    m_selectedText.clear();
    m_selectionStart = QPoint();
    m_selectionEnd = QPoint();
    m_primaryPending = false;
}

void CommentsView::copySelectedText()
{
    QApplication::clipboard()->setText(m_selectedText.trimmed(), QClipboard::Clipboard);
}

bool CommentsView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == this && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copySelectedText();
        event->accept();
        return true;
    }
    return QListView::eventFilter(watched, event);
}

bool CommentsView::insideColumn(const QPoint& pos) const
{
    const int width = viewport()->width();
    return pos.x() >= CommentRowGeometry::columnLeft(width) && pos.x() <= CommentRowGeometry::columnRight(width);
}

QPoint CommentsView::contentPoint(const QPoint& pos) const
{
    return QPoint(pos.x(), pos.y() + verticalScrollBar()->value());
}

void CommentsView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->pos();
    if (!insideColumn(pos)) {
        // Beside the column a press counts only on an unread comment's row; where there is no
        // row or no comment it counts as inside.
        const CommentItem item = indexAt(pos).data(Qt::UserRole).value<CommentItem>();
        if (item.comment && item.comment->isRead())
            return;
    }
    if (event->button() == Qt::LeftButton) {
        m_mousePressed = true;
        const qint64 now = pressClock()();
        if (g_lastPress < 0)
            g_lastPress = now;
        const qint64 elapsed = now - g_lastPress;
        if (elapsed >= 6 && elapsed <= 349 && !m_selectAll) {
            m_selectionParts.clear();
            m_selectAll = true;
            m_anchorRow = 0;
            m_currentRow = model() ? model()->rowCount() - 1 : -1;
            const int width = viewport()->width();
            m_selectionStart = QPoint(CommentRowGeometry::columnLeft(width), 0);
            m_selectionEnd = QPoint(CommentRowGeometry::columnRight(width),
                                    viewport()->height() - 1 + verticalScrollBar()->maximum());
            m_selectionFinished = true;
            m_primaryPending = true;
            viewport()->update();
        } else {
            if (!m_selecting) {
                m_selectionParts.clear();
                m_selectAll = false;
                m_anchorRow = m_currentRow = indexAt(pos).row();
                m_selectionStart = m_selectionEnd = contentPoint(pos);
                m_selecting = true;
                m_selectionFinished = false;
            }
            g_lastPress = now;
        }
    }
    QAbstractItemView::mousePressEvent(event);
}

void CommentsView::passMoveToDelegate(QMouseEvent* event)
{
    auto* delegate = qobject_cast<CommentItemCacheDelegate*>(itemDelegate());
    if (!delegate || !model())
        return;
    const QModelIndex index = indexAt(event->pos());
    delegate->editorEvent(event, model(), rowOption(index), index);
}

void CommentsView::showHover(const QPoint& globalPos)
{
    auto* delegate = qobject_cast<CommentItemCacheDelegate*>(itemDelegate());
    if (!delegate)
        return;
    if (delegate->isHovering())
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    // A link's text may name another address than it opens: the target shows while hovered, and
    // comes back whenever Qt took the tip away (a press, a wheel turn) while the pointer stays.
    const QString link = CommentMarkup::shownAddress(delegate->hoveredLink());
    if (link.isEmpty()) {
        if (!m_shownLink.isEmpty())
            QToolTip::hideText();
    } else if (!QToolTip::isVisible() || QToolTip::text() != link) {
        QToolTip::showText(globalPos, link, viewport());
    }
    if (link != m_shownLink) {
        m_shownLink = link;
        emit linkHovered(link);
    }
}

bool CommentsView::viewportEvent(QEvent* event)
{
    // The list's own handling of a resting pointer asks the delegate for the row's tool tip, which
    // rows have none of: Qt then hides any tip, the link's address too. A rest on a link shows
    // the address instead, found anew: the pointer may have come straight onto the link with one
    // move, which only tells the delegate the row.
    if (event->type() == QEvent::ToolTip && qobject_cast<CommentItemCacheDelegate*>(itemDelegate())) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (!m_mousePressed && !m_wheelScrolling) {
            QMouseEvent move(QEvent::MouseMove, help->pos(), help->globalPos(), Qt::NoButton, Qt::NoButton,
                             QGuiApplication::keyboardModifiers());
            passMoveToDelegate(&move);
        }
        showHover(help->globalPos());
        event->accept();
        return true;
    }
    return QListView::viewportEvent(event);
}

void CommentsView::mouseMoveEvent(QMouseEvent* event)
{
    auto* delegate = qobject_cast<CommentItemCacheDelegate*>(itemDelegate());
    if (!delegate)
        return;
    passMoveToDelegate(event);
    showHover(event->globalPos());
    const QPoint pos = event->pos();
    if (!insideColumn(pos))
        return;
    if (m_selecting && m_mousePressed) {
        m_currentRow = indexAt(pos).row();
        m_selectionEnd = contentPoint(pos);
        viewport()->update();
    }
    QListView::mouseMoveEvent(event);
}

void CommentsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_mousePressed = false;
        if (m_selecting) {
            m_currentRow = indexAt(event->pos()).row();
            m_selecting = false;
            m_selectionFinished = true;
            m_selectionEnd = contentPoint(event->pos());
            m_primaryPending = m_selectionStart != m_selectionEnd;
            viewport()->update();
        }
    }
    QListView::mouseReleaseEvent(event);
}

void CommentsView::wheelEvent(QWheelEvent* event)
{
    m_wheelScrolling = true;
    m_wheelTimer->start(kWheelMs);
    QListView::wheelEvent(event);
}

void CommentsView::paintEvent(QPaintEvent* event)
{
    m_selectionPainted = false;
    QListView::paintEvent(event);
    if ((m_selectionPainted || m_selecting || m_selectAll) && !m_selectionParts.isEmpty()) {
        QString text;
        bool gap = false;
        for (const QString& part : qAsConst(m_selectionParts)) {
            if (part.isEmpty()) {
                gap = !text.isEmpty();
                continue;
            }
            if (gap)
                text += QLatin1Char('\n');
            gap = false;
            text += part;
        }
        m_selectedText = text;
    }
    m_selectAll = false;
    if (m_primaryPending && !m_selecting && !m_selectedText.isEmpty()) {
        m_primaryPending = false;
        QClipboard* clipboard = QApplication::clipboard();
        if (clipboard->supportsSelection())
            clipboard->setText(m_selectedText.trimmed(), QClipboard::Selection);
    }
}

#include "moc_CommentsView.cpp"
