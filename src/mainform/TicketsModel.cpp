#include "mainform/TicketsModel.h"

#include "api/TicketsAPI.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"

#include <QPixmap>

TicketsModel::TicketsModel(EntityCollection* tickets, TicketsAPI* api, QObject* parent)
    : QAbstractListModel(parent)
    , m_tickets(tickets)
    , m_ticketsApi(api)
{
    qRegisterMetaType<Ticket*>();
    connect(m_tickets, &EntityCollection::beforeAllUpdated, this, &TicketsModel::beginResetModel);
    connect(m_tickets, &EntityCollection::allUpdated, this, &TicketsModel::onAllUpdated);
    connect(m_tickets, &EntityCollection::entityUpdated, this, [this](int row) {
        const QModelIndex changed = index(row + kPlaceholderRows);
        emit dataChanged(changed, changed);
    });
    connect(m_tickets, &EntityCollection::appendNewDataBegin, this, [this](int begin, int end) {
        beginInsertRows(QModelIndex(), begin + kPlaceholderRows, end + kPlaceholderRows);
    });
    connect(m_tickets, &EntityCollection::appendNewDataEnd, this, &TicketsModel::endInsertRows);
}

int TicketsModel::rowCount(const QModelIndex&) const
{
    return m_tickets->count() + kPlaceholderRows + 1;
}

QVariant TicketsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return QVariant();
    const int row = index.row();
    if (row == pagingRow()) {
        if (role == PageTextRole)
            return m_pageText;
        if (role == PageFlagsRole)
            return m_pageFlags;
        return QVariant();
    }
    if (row < kPlaceholderRows)
        return QVariant();

    auto* ticket = static_cast<Ticket*>(m_tickets->at(row - kPlaceholderRows));
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("%1: %2").arg(ticket->number()).arg(ticket->description());
    case Qt::DecorationRole:
        return ticket->thumbPixmap();
    case TicketRole:
        return QVariant::fromValue(ticket);
    case CursorRole:
        return int(Qt::PointingHandCursor);
    case SearchTextRole:
        return m_searchText;
    default:
        return QVariant();
    }
}

bool TicketsModel::canFetchMore(const QModelIndex&) const
{
    return false;
}

void TicketsModel::fetchMore(const QModelIndex&) {}

void TicketsModel::previousPage()
{
    if (m_ticketsApi->isBusy() || m_ticketsApi->currentPage() <= 1)
        return;
    // Back on page 1 the list starts at its top; on any other page at its paging row.
    m_moveToEndPending = m_ticketsApi->currentPage() != 2;
    m_ticketsApi->previousPage();
}

void TicketsModel::nextPage()
{
    if (m_ticketsApi->isBusy() || !m_ticketsApi->hasMore())
        return;
    m_moveToEndPending = true;
    m_ticketsApi->nextPage();
}

void TicketsModel::onAllUpdated()
{
    const int current = m_ticketsApi->currentPage();
    const int count = m_ticketsApi->pageCount();
    m_pageText = QStringLiteral("Page %1 of %2").arg(current).arg(count);
    // No tickets, no pages to step through: an empty list is one the service had none for, or
    // one not loaded yet, whose paging the request still holds from another list.
    if (count == 0 || m_tickets->count() == 0) {
        m_pageFlags = kNoPaging;
    } else {
        m_pageFlags = 0;
        if (current == 1)
            m_pageFlags |= 1;
        if (current == count)
            m_pageFlags |= 2;
    }
    endResetModel();
    if (current != 1 && m_moveToEndPending)
        emit moveToEnd();
    m_moveToEndPending = false;
}

#include "moc_TicketsModel.cpp"
