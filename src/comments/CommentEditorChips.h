#pragma once

#include "mainform/CalendarWidget.h"
#include "mainform/MessageWindow.h"
#include "widgets/DropCustom.h"
#include "widgets/DropWatchers.h"

#include <QList>
#include <functional>
#include <QObject>
#include <QPointer>
#include <QStringList>

class BaseAPI;
class CommentEditor;
class PropertyLabel;
class QDate;
class Ticket;

// The five property chips under the discussion composer: assignee, status, due date, change
// lock and watchers. They show the open ticket (the composer's ticket), open a popup on click
// (a list, the calendar) and send the user's choice as one request each.
//
// A reply acts on the ticket it was made for: it updates that ticket as the list holds it, or as
// the discussion page keeps it once the list no longer does (OpenTicket), so a later refresh does
// not bring the old value back, and changes the chips only while that ticket is still open. A failed assignee, status, due-date or lock change shows its
// message above the chip, as a failed watchers change does.
//
// The assignee chip shows its user's picture (the initials without one) with the name as tool tip.
// A user the client has not met yet is fetched first: the chip shows it as soon as it arrives,
// rather than reading "ASSIGNED TO" with nothing beside it until the ticket's next refresh.
//
// The chips read the open ticket when the composer takes a ticket; a ticket read again by itself
// is shown with `showTicket`.
//
// Between `BaseEditor::setTicketId` and the first refresh that finds the new ticket, clicks on
// the list chips open nothing. The state lives in this object (there is one composer). GUI thread
// only.
class CommentEditorChips : public QObject
{
    Q_OBJECT
public:
    CommentEditorChips(CommentEditor* editor, QWidget* row);

    PropertyLabel* assignLabel() const { return m_assignLabel; }
    PropertyLabel* statusLabel() const { return m_statusLabel; }
    PropertyLabel* dueOnLabel() const { return m_dueOnLabel; }
    PropertyLabel* blockLabel() const { return m_blockLabel; }
    PropertyLabel* watchersLabel() const { return m_watchersLabel; }

    DropCustom* assignPopup() const { return m_assignPopup; }
    DropCustom* statusPopup() const { return m_statusPopup; }
    DropCustom* blockPopup() const { return m_blockPopup; }
    DropWatchers* watchersPopup() const { return m_watchersPopup; }
    CalendarWidget* dueOnCalendar() const { return m_dueOnCalendar; }
    MessageWindow* messageWindow() const { return m_message; }

    bool isAssigned() const { return m_isAssigned; }
    int assignedUserId() const { return m_assignedUserId; }
    int watcherCount() const { return m_watcherCount; }
    int blockVariant() const { return m_blockVariant; }
    int statusIndex() const { return m_statusIndex; }
    QStringList blockMenu() const;

    // The composer's ticket as just read from the service, listed or not; another ticket is
    // ignored.
    void showTicket(const Ticket& ticket);

    static const QStringList& statusNames();
    // The chip text of a due date ("yyyy-MM-dd HH:mm:ss", UTC): "DUE ON: 7 MAR"; "DUE ON" for none.
    static QString dueOnText(const QString& dtaDueOn);
    // Whether that date lies before `today`.
    static bool isOverdue(const QString& dtaDueOn, const QDate& today);

public slots:
    void createDropAssign();
    void createDropStatus();
    void createBlockChanges();
    void createDropWatchers();
    void showDueOnCalendar();

private:
    int ticketId() const;
    bool isOpenTicket(int id) const;
    void settle();
    void showAssignee(int id);
    void applyStatusIndex(int index);
    void showDueOn(const QString& dtaDueOn);
    void setNeutralDueOnColors();
    void recountWatchers();
    void showMessage(PropertyLabel* chip, const QString& text);
    void showChipFailure(PropertyLabel* chip, BaseAPI* request, int ticketId);

    // Connects a chip's refresh to the project's users arriving and to the ticket changing.
    void wireRefresh(const char* usersLine, const char* ticketLine, void (CommentEditorChips::*refresh)(int));
    void openList(PropertyLabel* chip, QPointer<DropCustom>& slot, const QStringList& rows,
                  const std::function<int(DropBase*)>& width, int current, void (CommentEditorChips::*choice)(int));
    void assignRefreshUsers();
    void assignRefresh(int id);
    void assignShow(const Ticket& ticket);
    void statusRefresh(int id);
    void statusShow(const Ticket& ticket);
    void blockRefresh(int id);
    void blockShow(const Ticket& ticket);
    void watchersRefreshUsers();
    void watchersRefresh(int id);
    void watchersShow(const Ticket& ticket);

    void onAssignChoice(int row);
    void onStatusChoice(int row);
    void onBlockChoice(int row);
    void onWatcherChoice(int id, bool exclude);
    void onDueOnPicked(const QDate& date);
    void sendDueOn(const QString& dtaDueOn, int variantAfter);
    void sendChangeBlock(bool blocked, int variantAfter);

    CommentEditor* m_editor;
    PropertyLabel* m_assignLabel;
    PropertyLabel* m_statusLabel;
    PropertyLabel* m_dueOnLabel;
    PropertyLabel* m_blockLabel;
    PropertyLabel* m_watchersLabel;

    QList<int> m_projectUserIds;
    // The rows of the assignee popup while it is open.
    QList<int> m_assignRows;
    int m_assignedUserId = -1;
    int m_assigneeRow = 0;
    bool m_isAssigned = false;
    QList<int> m_watcherRows;
    QList<int> m_excludedUserIds;
    int m_watcherCount = 0;
    int m_statusIndex = 0;
    int m_blockVariant = 0;
    QList<QStringList> m_blockMenus;
    int m_blockPopupWidth = -1;
    bool m_assignBuilt = false;
    bool m_statusBuilt = false;
    bool m_blockBuilt = false;
    bool m_watchersBuilt = false;

    QPointer<DropCustom> m_assignPopup;
    QPointer<DropCustom> m_statusPopup;
    QPointer<DropCustom> m_blockPopup;
    QPointer<DropWatchers> m_watchersPopup;
    QPointer<CalendarWidget> m_dueOnCalendar;
    QPointer<MessageWindow> m_message;
};
