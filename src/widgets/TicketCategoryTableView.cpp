#include "widgets/TicketCategoryTableView.h"

#include "widgets/EventFilter.h"
#include "widgets/TicketCategoryComboBoxDelegate.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>

TicketCategoryTableView::TicketCategoryTableView(QWidget* parent)
    : QTableView(parent)
{
    setShowGrid(false);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setFixedWidth(0);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCornerButtonEnabled(false);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(false);
    verticalHeader()->setStretchLastSection(false);
    setSelectionMode(QAbstractItemView::SingleSelection);

    // The grid is exactly as wide as its columns; QTableView's own resize handling is not wanted.
    installEventFilter(new EventFilter(this, QEvent::Resize, [this](QEvent*) {
        const int columns = model() ? model()->columnCount() : 0;
        setFixedWidth(qMin(columns, MaxColumns) * TicketCategoryComboBoxDelegate::cellWidth());
        return true;
    }));
}

void TicketCategoryTableView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->localPos().toPoint());
    if (index.isValid()
        && (index.flags() == Qt::NoItemFlags || index.row() >= MaxRows
            || index.column() >= MaxColumns)) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    QAbstractItemView::mouseMoveEvent(event);
    const bool choosable = index.isValid() && index.flags() != Qt::NoItemFlags
        && index.row() != currentIndex().row();
    setCursor(choosable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TicketCategoryTableView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    if (!model())
        return;
    if (event->key() == Qt::Key_Down)
        moveDown();
    else if (event->key() == Qt::Key_Up)
        moveUp();
}

void TicketCategoryTableView::makeCurrent(int row, int column)
{
    setCurrentIndex(model()->index(row, column));
}

void TicketCategoryTableView::moveDown()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        makeCurrent(0, 0);
        return;
    }
    int row = current.row();
    const int column = current.column();
    if (row >= MaxRows)
        row = 0;
    if (row >= MaxRows - 1) {
        const int next = column + 1 < model()->columnCount() ? column + 1 : 0;
        makeCurrent(0, next);
    } else {
        makeCurrent(row + 1, column);
    }
}

void TicketCategoryTableView::moveUp()
{
    const int lastColumn = model()->columnCount() - 1;
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        // Row 0 is not tried: with only row 0 in the last column nothing becomes current.
        for (int row = MaxRows - 1; row >= 1; --row) {
            const QModelIndex candidate = model()->index(row, lastColumn);
            if (candidate.isValid() && candidate.flags() != Qt::NoItemFlags) {
                setCurrentIndex(candidate);
                return;
            }
        }
        return;
    }
    int row = current.row();
    const int column = current.column();
    if (row >= MaxRows)
        row = MaxRows - 1;
    if (row >= 1)
        makeCurrent(row - 1, column);
    else
        makeCurrent(MaxRows - 1, column > 0 ? column - 1 : lastColumn);
}

#include "moc_TicketCategoryTableView.cpp"
