#pragma once

#include "WindowHarness.h"
#include "XTestInput.h"

#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <QString>

class CommentItemCacheDelegate;
class CommentsView;
class MainForm;
class QWidget;

// A user's hand on the main window's discussion, for the window suites: the window signed in
// against the local service, a project and a ticket opened from their lists, the discussion
// scrolled with the wheel and rows hovered and clicked, all through the synthetic devices.
// Every wait is on a state the program reports.
class DiscussionDriver
{
public:
    explicit DiscussionDriver(WindowHarness& harness) : m_harness(harness) {}

    bool isOpen() const { return m_input.isOpen(); }
    XTestInput& input() { return m_input; }
    MainForm* form() const { return m_harness.mainForm(); }
    CommentsView* view() const;
    CommentItemCacheDelegate* delegate() const;

    // A left click on a point of the widget, as a hand makes one (XTestInput::clickAt).
    void click(QWidget* widget, const QPoint& point);
    void click(QWidget* widget);
    // The pointer rests over a point of the widget, reached in two moves, each seen by the
    // program before the next.
    void hover(QWidget* widget, const QPoint& point);

    // The project's row clicked in the projects column; true once its tickets are listed
    // with `ticketId` among them.
    bool openProject(int projectId, int ticketId);
    // The ticket's card clicked in the tickets list (scrolled into view first); true once its
    // discussion is shown and loaded.
    bool openTicket(int ticketId);
    bool isDiscussionShown(int ticketId) const;
    // The ticket's discussion is shown, and no request of the discussion or of the tickets list
    // runs or waits.
    bool settled(int ticketId);
    // Double Escape on the discussion (a click into the composer first when the focus is off the
    // page): true once the tickets list shows; else *why says what was seen.
    bool toList(QString* why = nullptr);

    // One wheel notch over the list (X button 4 up, 5 down); true once the list has settled.
    bool wheel(bool down);
    // Wheels until the row lies wholly inside the list's viewport (a row taller than the
    // viewport: until it covers the viewport's middle).
    bool wheelIntoView(int row);
    // The row's rectangle in viewport coordinates.
    QRect rowRect(int row) const;
    // The pointer over the row's reply tool, then a click on it: true once the composer replies
    // under the row.
    bool replyTo(int row);

    // The first row at or after `from` of the type (CommentItem::Type) and comment (any when
    // -1) and section uid (any when empty); -1 when there is none.
    int findRow(int type, int commentId = -1, const QString& uid = QString(), int from = 0) const;

private:
    WindowHarness& m_harness;
    XTestInput m_input;
};
