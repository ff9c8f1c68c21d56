#include "mainform/TicketItemDelegate.h"

#include "api/TicketChangeStaredAPI.h"
#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "mainform/TicketsModel.h"
#include "widgets/HintWidget.h"
#include "widgets/HoveringListView.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QDebug>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

int size(int k) { return UiMetrics::size(k); }

// Shared by every tickets list of the process: one star change at a time, and the pointer's
// place on the paging buttons.
bool g_starRequestPending = false;
int g_buttonHover = TicketItemDelegate::NoButton;

const QColor kPageTextColor(0x80, 0x80, 0x80);

int contentLeft(const QRect& row) { return row.center().x() - (TicketCard::contentWidth() - 1) / 2; }

} // namespace

TicketItemDelegate::TicketItemDelegate(HoveringListView* view)
    : QStyledItemDelegate(view)
    , m_measures(TicketCard::measure())
    , m_card(m_measures)
    , m_measureLabel(std::make_unique<QLabel>())
    , m_view(view)
{
    m_measureLabel->setWordWrap(true);
    m_measureLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_measureLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (view)
        view->viewport()->installEventFilter(this);
}

TicketItemDelegate::~TicketItemDelegate() = default;

int TicketItemDelegate::buttonHoverState() { return g_buttonHover; }

bool TicketItemDelegate::isStarRequestPending() { return g_starRequestPending; }

bool TicketItemDelegate::hasCachedImage(int row, bool hovered) const
{
    const auto key = m_rowKeys.constFind(row);
    if (key == m_rowKeys.constEnd())
        return false;
    const auto card = m_cards.constFind(*key);
    return card != m_cards.constEnd() && !(hovered ? card->hovered : card->normal).isNull();
}

TicketItemDelegate::Card& TicketItemDelegate::cardOf(const QModelIndex& index) const
{
    auto key = m_rowKeys.find(index.row());
    if (key == m_rowKeys.end()) {
        const Ticket* ticket = ticketOf(index);
        QByteArray content = TicketCard::contentKey(*ticket, index.data(TicketsModel::SearchTextRole).toString());
        content += Globals::instance().tickets()->currentId() == ticket->id() ? '*' : '-';
        key = m_rowKeys.insert(index.row(), content);
    }
    Card& card = m_cards[*key];
    card.generation = m_generation;
    return card;
}

const QPixmap& TicketItemDelegate::drawn(QPixmap& image, const QModelIndex& index, const QStyleOptionViewItem& option,
                                         bool hovered, int rowHeight, double ratio) const
{
    // A view moved to another screen draws anew, and so does a row given another height.
    if (image.isNull() || !qFuzzyCompare(image.devicePixelRatioF(), ratio)
        || qRound(image.height() / ratio) != rowHeight) {
        image = renderCard(index, option, hovered, rowHeight, ratio);
        ++m_cardsDrawn;
    }
    return image;
}

Ticket* TicketItemDelegate::ticketOf(const QModelIndex& index) const
{
    return index.data(TicketsModel::TicketRole).value<Ticket*>();
}

bool TicketItemDelegate::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && m_view && watched == m_view->viewport())
        placeCreator();
    return QStyledItemDelegate::eventFilter(watched, event);
}

int TicketItemDelegate::creatorRowHeight(const QWidget* creator)
{
    // Shown in the list, whether or not the window is on screen yet.
    return creator->isVisibleTo(creator->parentWidget()) ? creator->height() : 0;
}

void TicketItemDelegate::placeCreator()
{
    QWidget* creator = Globals::instance().ticketCreatorWidget();
    if (!creator || creator->parentWidget() != m_view->viewport() || !m_view->model())
        return;
    const int height = creatorRowHeight(creator);
    if (height != m_creatorRowHeight) {
        m_creatorRowHeight = height;
        m_view->doItemsLayout();
    }
    const QRect row = m_view->visualRect(m_view->model()->index(0, 0));
    if (row.isValid())
        creator->move(contentLeft(row), row.top());
}

void TicketItemDelegate::invalidateRow(int row)
{
    m_rowKeys.remove(row);
}

void TicketItemDelegate::resetCache()
{
    m_rowKeys.clear();
    for (auto it = m_cards.begin(); it != m_cards.end();) {
        if (it->generation < m_generation)
            it = m_cards.erase(it);
        else
            ++it;
    }
    ++m_generation;
}

bool TicketItemDelegate::isRowHovered(int row) const
{
    return row == m_hoverRow && (m_hoverTop || m_hoverBottom);
}

void TicketItemDelegate::repaintRow(const QModelIndex& index) const
{
    if (m_view && index.isValid())
        m_view->update(index);
}

int TicketItemDelegate::getThumbAndDescriptionRowHeight(const QModelIndex& index) const
{
    const Ticket* ticket = ticketOf(index);
    if (!ticket) {
        qWarning() << "TicketItemDelegate::getThumbAndDescriptionRowHeight ticket == nullptr, index =" << index;
        return 0;
    }
    const int W = TicketCard::contentWidth();
    const int D = m_measures.descriptionBlockHeight;
    int thumbnailHeight = -1;
    int labelWidth = W - 2 * size(38) - size(25) - 2 * size(20) + 1;
    if (!ticket->thumbUrl().isEmpty()) {
        thumbnailHeight = D;
        labelWidth = W - 2 * size(38) - size(25) - 2 * size(20) - 16 * D / 9;
    }
    m_measureLabel->setFixedWidth(labelWidth);
    m_measureLabel->setText(TicketCard::descriptionHtml(ticket->description(),
                                                        index.data(TicketsModel::SearchTextRole).toString(), -1));
    const int textHeight = std::min(m_measureLabel->sizeHint().height(), D);
    return size(15) + std::max(textHeight, thumbnailHeight);
}

QSize TicketItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int W = TicketCard::contentWidth();
    const int row = index.row();
    const auto* model = qobject_cast<const TicketsModel*>(index.model());
    Globals& globals = Globals::instance();
    if (row == 0) {
        QWidget* creator = globals.ticketCreatorWidget();
        return QSize(W, creator ? creatorRowHeight(creator) : size(250));
    }
    if (row == 1) {
        HintWidget* hint = globals.hintWidget();
        if (!hint || !hint->isActive())
            return QSize(W, 0);
        hint->updateHint();
        return QSize(W, hint->height());
    }
    if (row == 2) {
        QWidget* bar = globals.controlBarWidget();
        return QSize(W, bar ? bar->height() : 0);
    }
    if (model && row == model->pagingRow()) {
        const int flags = index.data(TicketsModel::PageFlagsRole).toInt();
        return QSize(W, flags == TicketsModel::kNoPaging ? 0 : size(100));
    }

    if (!ticketOf(index))
        return QSize(W, 2 * TicketCard::verticalMargin() + 3 * size(15) + 2 * m_measures.timeTextHeight
                            + getThumbAndDescriptionRowHeight(index));
    Card& card = cardOf(index);
    if (card.height > 0)
        return QSize(W, card.height);
    card.height = 2 * TicketCard::verticalMargin() + 3 * size(15) + 2 * m_measures.timeTextHeight
        + getThumbAndDescriptionRowHeight(index);
    // Drawn now, ahead of the first paint, which then only copies it.
    drawn(card.normal, index, option, false, card.height, m_view ? m_view->devicePixelRatioF() : 1.0);
    return QSize(W, card.height);
}

QColor TicketItemDelegate::cardFill(const Ticket* ticket, const QStyleOptionViewItem& option, bool hovered) const
{
    if (Globals::instance().tickets()->currentId() == ticket->id())
        return option.palette.color(QPalette::Current, QPalette::Highlight);
    if (hovered)
        return UiPalette::hoverBackgroundColor;
    return Qt::white;
}

QPixmap TicketItemDelegate::renderCard(const QModelIndex& index, const QStyleOptionViewItem& option, bool hovered,
                                       int rowHeight, double ratio) const
{
    const Ticket* ticket = ticketOf(index);
    TicketCard::Look look;
    look.searchText = index.data(TicketsModel::SearchTextRole).toString();
    look.fill = cardFill(ticket, option, hovered);
    look.rowHeight = rowHeight;
    look.devicePixelRatio = ratio;
    return m_card.render(*ticket, look, &m_bottomLineHeight);
}

void TicketItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int W = TicketCard::contentWidth();
    const QRect rect = option.rect;
    const int left = contentLeft(rect);
    const int row = index.row();
    const auto* model = qobject_cast<const TicketsModel*>(index.model());
    Globals& globals = Globals::instance();

    if (row == 0) {
        if (QWidget* creator = globals.ticketCreatorWidget())
            creator->move(left, rect.top());
        QWidget* bar = globals.controlBarWidget();
        const int rowBottom = rect.top() + rect.height();
        if (bar && bar->y() < rowBottom)
            bar->move(left, rowBottom);
        return;
    }
    if (row == 1) {
        HintWidget* hint = globals.hintWidget();
        if (hint && hint->isActive())
            hint->move(left, rect.top());
        return;
    }
    if (row == 2) {
        if (QWidget* bar = globals.controlBarWidget())
            bar->move(left, rect.top());
        return;
    }
    if (model && row == model->pagingRow()) {
        const int flags = index.data(TicketsModel::PageFlagsRole).toInt();
        if (flags == TicketsModel::kNoPaging)
            return;
        painter->save();
        QFont font = painter->font();
        font.setWeight(57);
        font.setPixelSize(size(12));
        painter->setFont(font);
        painter->setPen(kPageTextColor);
        painter->drawText(QRect(QPoint(left, rect.top() + size(10)), QPoint(left + W - 1, rect.bottom() + size(10))),
                          Qt::AlignRight | Qt::AlignTop, index.data(TicketsModel::PageTextRole).toString());
        const QPixmap buttons = PixmapUtils::nextPrevIcon(m_hoverPrev, m_hoverNext, flags, false, 1.0);
        painter->drawPixmap(left + W - buttons.width(), rect.top() + rect.height() / 2, buttons);
        painter->restore();
        return;
    }

    const Ticket* ticket = ticketOf(index);
    if (!ticket) {
        qWarning() << "TicketItemDelegate::paint ticket == nullptr, index =" << index;
        return;
    }
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const bool hovered = isRowHovered(row);
    Card& card = cardOf(index);
    const QPixmap& image = drawn(hovered ? card.hovered : card.normal, index, option, hovered, rect.height(), ratio);
    const int imageLeft = rect.center().x() - (TicketCard::imageWidth() - 1) / 2;
    painter->drawPixmap(imageLeft, rect.top(), image);
}

TicketItemDelegate::Areas TicketItemDelegate::areasOf(const QRect& row) const
{
    const int W = TicketCard::contentWidth();
    const int T = row.top();
    const int E = row.top() + row.height();
    const int L = contentLeft(row);
    const int R = L + W - 1;
    Areas areas;
    const int stripTop = E - size(8) - size(15) - m_bottomLineHeight - size(15) / 2;
    areas.bottom = QRect(QPoint(L, stripTop), QPoint(R, E - size(8)));
    areas.top = QRect(QPoint(L, T + size(8)), QPoint(R, stripTop - 1));
    areas.star = QRect(R + size(10), T + size(8) + size(3), size(20), size(20));
    const int h = row.height() / 2;
    const int buttonTop = T + h;
    const int buttonBottom = T + h + size(40) - 1;
    areas.next = QRect(QPoint(R - size(100) + 1, buttonTop), QPoint(R, buttonBottom));
    areas.previous = QRect(QPoint(R - 2 * size(100) + 1, buttonTop), QPoint(R - size(100), buttonBottom));
    return areas;
}

bool TicketItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonPress)
        return false;
    if (index.row() < TicketsModel::kPlaceholderRows || (m_view && m_view->isScrolling()))
        return false;
    const auto* tickets = qobject_cast<const TicketsModel*>(model);
    const QPoint pos = static_cast<QMouseEvent*>(event)->pos();
    if (tickets && index.row() == tickets->pagingRow()) {
        if (index.data(TicketsModel::PageFlagsRole).toInt() != TicketsModel::kNoPaging)
            pagingRowEvent(event, model, index, option.rect, pos);
        return false;
    }
    ticketRowEvent(event, index, option.rect, pos);
    return false;
}

void TicketItemDelegate::pagingRowEvent(QEvent* event, QAbstractItemModel* model, const QModelIndex& index,
                                        const QRect& row, const QPoint& pos)
{
    const Areas areas = areasOf(row);
    if (index.row() != m_hoverRow) {
        m_hoverRow = index.row();
        m_hoverTop = areas.top.contains(pos);
        m_hoverBottom = areas.bottom.contains(pos);
        emit hoverChanged(m_hoverTop || m_hoverBottom);
    }
    const int flags = index.data(TicketsModel::PageFlagsRole).toInt();
    const bool onPrevious = areas.previous.contains(pos);
    const bool onNext = areas.next.contains(pos);
    // Bit 0: first page, nothing before it; bit 1: last page.
    const bool previousActive = onPrevious && flags != 1;
    const bool nextActive = onNext && flags != 2;
    const int state = (previousActive || nextActive) ? OnEnabledButton : OnPagingRow;
    if (state != g_buttonHover) {
        g_buttonHover = state;
        emit hoverButtonChanged(state);
    }
    auto* tickets = qobject_cast<TicketsModel*>(model);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && tickets) {
        if (previousActive)
            tickets->previousPage();
        else if (nextActive)
            tickets->nextPage();
    }
    if (onPrevious != m_hoverPrev || onNext != m_hoverNext) {
        m_hoverPrev = onPrevious;
        m_hoverNext = onNext;
        repaintRow(index);
    }
}

void TicketItemDelegate::ticketRowEvent(QEvent* event, const QModelIndex& index, const QRect& row, const QPoint& pos)
{
    const Areas areas = areasOf(row);
    const bool top = areas.top.contains(pos);
    const bool bottom = areas.bottom.contains(pos);
    if (index.row() != m_hoverRow || top != m_hoverTop || bottom != m_hoverBottom) {
        const auto* tickets = qobject_cast<const TicketsModel*>(index.model());
        if (tickets && m_hoverRow == tickets->pagingRow() && (m_hoverPrev || m_hoverNext)) {
            m_hoverPrev = false;
            m_hoverNext = false;
            repaintRow(index.sibling(m_hoverRow, 0));
        }
        const QModelIndex previous = index.sibling(m_hoverRow, 0);
        m_hoverRow = index.row();
        m_hoverTop = top;
        m_hoverBottom = bottom;
        if (g_buttonHover != NoButton) {
            g_buttonHover = NoButton;
            emit hoverButtonChanged(NoButton);
        }
        emit hoverChanged(top || bottom);
        if (previous != index)
            repaintRow(previous);
        repaintRow(index);
    }

    const auto* mouse = static_cast<QMouseEvent*>(event);
    const bool leftPress = event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton;
    if (areas.star.contains(pos)) {
        emit hoverChanged(true);
        if (leftPress && !g_starRequestPending)
            toggleStar(index);
    } else if (pos.x() > areas.top.right()) {
        emit hoverChanged(false);
    }
    if (!leftPress || !(m_hoverTop || m_hoverBottom))
        return;

    const Ticket* ticket = ticketOf(index);
    if (!ticket) {
        qWarning() << "TicketItemDelegate::editorEvent ticket == nullptr, index =" << index;
        return;
    }
    const bool current = Globals::instance().tickets()->currentId() == ticket->id();
    if (top || (bottom && current && Globals::instance().isTimerStarted()))
        emit enterTicket(ticket->id());
}

void TicketItemDelegate::toggleStar(const QModelIndex& index)
{
    const Ticket* ticket = ticketOf(index);
    if (!ticket) {
        qWarning() << "TicketItemDelegate::editorEvent stared ticket == nullptr, index =" << index;
        return;
    }
    g_starRequestPending = true;
    auto* api = new TicketChangeStaredAPI(this);
    const int row = index.row();
    const QPersistentModelIndex persistent(index);
    connect(api, &BaseAPI::finished, this, [this, api, row, persistent]() {
        invalidateRow(row);
        repaintRow(persistent);
        api->deleteLater();
    });
    connect(api, &BaseAPI::error, api, &QObject::deleteLater);
    connect(api, &BaseAPI::authenticationError, api, &QObject::deleteLater);
    connect(api, &QObject::destroyed, [] { g_starRequestPending = false; });
    enqueueApiRequest(api, ticket->id(), !ticket->isStarred());
}

#include "moc_TicketItemDelegate.cpp"
