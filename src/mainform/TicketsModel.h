#pragma once

#include <QAbstractListModel>
#include <QString>

class EntityCollection;
class TicketsAPI;

// The rows of the tickets list: three placeholder rows (ticket creator, hint, filters bar) that
// the delegate keeps widgets over, one row per ticket of the shared tickets collection (one
// page), and the paging row with "Page %1 of %2" and the first/last page flags. Page steps go
// through the list request; after a step forward, or back to a page other than the first, the
// next reset emits moveToEnd so the view can scroll to the paging row. GUI thread only.
class TicketsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Roles {
        TicketRole = Qt::UserRole,  // Ticket*
        CursorRole,                 // Qt::CursorShape as int
        SearchTextRole,             // QString
        PageTextRole = Qt::UserRole + 4,
        PageFlagsRole,              // int: bit 0 first page, bit 1 last page
    };
    // Rows before the first ticket.
    static constexpr int kPlaceholderRows = 3;
    // Page flags of a list without paging (one page, or none read yet).
    static constexpr int kNoPaging = 3;

    // Both are the caller's and must outlive this model.
    TicketsModel(EntityCollection* tickets, TicketsAPI* api, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // The list's keyword search (empty when none is open), for the row painting.
    void setSearchText(const QString& text) { m_searchText = text; }
    QString searchText() const { return m_searchText; }
    QString pageText() const { return m_pageText; }
    int pageFlags() const { return m_pageFlags; }
    int pagingRow() const { return rowCount() - 1; }
    bool isTicketRow(int row) const { return row >= kPlaceholderRows && row < pagingRow(); }

public slots:
    void previousPage();
    void nextPage();

signals:
    void moveToEnd();

private:
    void onAllUpdated();

    EntityCollection* m_tickets;
    TicketsAPI* m_ticketsApi;
    QString m_searchText;
    QString m_pageText;
    int m_pageFlags = kNoPaging;
    bool m_moveToEndPending = false;
};
