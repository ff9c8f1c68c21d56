#pragma once

#include "mainform/TicketCard.h"

#include <QByteArray>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <memory>

class HoveringListView;
class QLabel;
class Ticket;

// Draws the rows of the tickets list (TicketsModel) and turns the pointer over them into hover
// feedback, star toggles, page steps and requests to open a ticket. It keeps the ticket
// creator, the hint and the filters bar over the three placeholder rows, draws tickets as
// cards (TicketCard) and the paging row as page text with a previous/next pair.
//
// Cards are costly to lay out, so every ticket row's height and its rendered images (plain and
// hovered) are kept; the owner calls invalidateRow on the model's dataChanged and resetCache on
// its modelReset and rowsInserted. They are kept by what the card shows (TicketCard::contentKey,
// with whether it is the current ticket), not by row: a list loaded again with the same tickets,
// as every burst of news reloads it, draws no card again. A card not shown since the last reset
// goes at the next. GUI thread only.
//
// The creator's row follows the creator (shown in the list or not, and its height). The owner
// tells the view when that changes, but the view lays rows out later than it paints, and not at
// all for a creator offered while the window was hidden. So before each paint of the list the
// delegate lays the rows out again when the creator's row changed since, and puts the creator
// over its row: no frame shows cards under the creator, nor the creator where it was.
class TicketItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Button hover states reported by hoverButtonChanged.
    enum ButtonHover { NoButton = 0, OnEnabledButton = 1, OnPagingRow = 2 };

    // The delegate's parent is the tickets view.
    explicit TicketItemDelegate(HoveringListView* view);
    ~TicketItemDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The height of a card's middle line (thumbnail and description), its top spacing included.
    int getThumbAndDescriptionRowHeight(const QModelIndex& index) const;

    const TicketCard::Measures& measures() const { return m_measures; }
    int bottomLineHeight() const { return m_bottomLineHeight; }
    int hoverRow() const { return m_hoverRow; }
    bool hasCachedImage(int row, bool hovered) const;
    // Cards laid out and drawn so far.
    int cardsDrawn() const { return m_cardsDrawn; }
    static int buttonHoverState();
    static bool isStarRequestPending();

public slots:
    void invalidateRow(int row);
    void resetCache();

signals:
    void enterTicket(int ticketId);
    void hoverChanged(bool hover);
    void hoverButtonChanged(int state);

private:
    struct Areas {
        QRect top;
        QRect bottom;
        QRect star;
        QRect previous;
        QRect next;
    };
    Areas areasOf(const QRect& row) const;
    Ticket* ticketOf(const QModelIndex& index) const;
    QColor cardFill(const Ticket* ticket, const QStyleOptionViewItem& option, bool hovered) const;
    QPixmap renderCard(const QModelIndex& index, const QStyleOptionViewItem& option, bool hovered,
                       int rowHeight, double ratio) const;
    bool isRowHovered(int row) const;
    static int creatorRowHeight(const QWidget* creator);
    void placeCreator();
    void repaintRow(const QModelIndex& index) const;
    void pagingRowEvent(QEvent* event, QAbstractItemModel* model, const QModelIndex& index,
                        const QRect& row, const QPoint& pos);
    void ticketRowEvent(QEvent* event, const QModelIndex& index, const QRect& row, const QPoint& pos);
    void toggleStar(const QModelIndex& index);

    struct Card {
        int height = 0;
        QPixmap normal;
        QPixmap hovered;
        // The reset count when the card was last looked up.
        int generation = 0;
    };
    // The card a ticket row shows now, made (empty) when there is none.
    Card& cardOf(const QModelIndex& index) const;
    // A drawing of the row's card at this height and ratio, kept in `image`.
    const QPixmap& drawn(QPixmap& image, const QModelIndex& index, const QStyleOptionViewItem& option, bool hovered,
                         int rowHeight, double ratio) const;

    TicketCard::Measures m_measures;
    mutable TicketCard m_card;
    // Measures description heights; one label for every row, kept between rows.
    std::unique_ptr<QLabel> m_measureLabel;
    mutable int m_bottomLineHeight = 0;
    int m_hoverRow = -1;
    bool m_hoverTop = false;
    bool m_hoverBottom = false;
    bool m_hoverNext = false;
    bool m_hoverPrev = false;
    mutable QHash<QByteArray, Card> m_cards;
    // The key of each ticket row's card, until the row changes.
    mutable QHash<int, QByteArray> m_rowKeys;
    int m_generation = 0;
    mutable int m_cardsDrawn = 0;
    // The creator's row height the rows were last laid out with by the delegate; -1: not yet.
    int m_creatorRowHeight = -1;
    HoveringListView* m_view;
};
