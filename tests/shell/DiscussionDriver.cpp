#include "DiscussionDriver.h"

#include "TestSupport.h"

#include "api/CommentsAPI.h"
#include "api/TicketsAPI.h"
#include "comments/CommentItem.h"
#include "comments/CommentEditor.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentTextEdit.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/ProjectsModel.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "widgets/ClickableLabel.h"
#include "widgets/EventFilter.h"
#include "widgets/HoveringListView.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStackedWidget>

using tovi::test::waitFor;

CommentsView* DiscussionDriver::view() const
{
    return form() ? form()->ui().commentsView : nullptr;
}

CommentItemCacheDelegate* DiscussionDriver::delegate() const
{
    return view() ? static_cast<CommentItemCacheDelegate*>(view()->itemDelegate()) : nullptr;
}

void DiscussionDriver::click(QWidget* widget, const QPoint& point)
{
    m_input.clickAt(widget->mapToGlobal(point));
}

void DiscussionDriver::click(QWidget* widget)
{
    click(widget, widget->rect().center());
}

void DiscussionDriver::hover(QWidget* widget, const QPoint& point)
{
    // Each move has reached a widget before the next goes: moves that wait together are folded
    // into the last one, and the list takes the first move into a row as naming the row only.
    const QPoint global = widget->mapToGlobal(point);
    for (const QPoint& at : {global + QPoint(2, 1), global}) {
        // Where the pointer is already, a move makes no event.
        const bool moves = QCursor::pos() != at;
        bool seen = false;
        EventFilter arrived(nullptr, QEvent::MouseMove, [&seen, at](QEvent* event) {
            seen = seen || static_cast<QMouseEvent*>(event)->globalPos() == at;
            return false;
        });
        qApp->installEventFilter(&arrived);
        m_input.moveTo(at);
        m_input.sync();
        if (moves)
            waitFor([&seen] { return seen; }, 5000);
        qApp->removeEventFilter(&arrived);
    }
}

bool DiscussionDriver::openProject(int projectId, int ticketId)
{
    HoveringListView* projects = form()->ui().projectsListView;
    QAbstractItemModel* model = projects->model();
    QModelIndex row;
    for (int i = 0; i < model->rowCount() && !row.isValid(); ++i) {
        auto* project = model->index(i, 0).data(ProjectsModel::ProjectRole).value<Project*>();
        if (project && project->id() == projectId)
            row = model->index(i, 0);
    }
    if (!row.isValid())
        return false;
    click(projects->viewport(), projects->visualRect(row).center());
    return waitFor([this, projectId, ticketId] {
        return form()->currentProjectId() == projectId && !form()->ticketsApi()->isBusy()
               && Globals::instance().ticket(ticketId);
    }, 20000);
}

bool DiscussionDriver::isDiscussionShown(int ticketId) const
{
    const Ui_MainForm& ui = form()->ui();
    return form()->currentTicketId() == ticketId && ui.ticketsStackedWidget->currentWidget() == ui.ticketCommentsPage;
}

bool DiscussionDriver::settled(int ticketId)
{
    return waitFor([this, ticketId] {
        return isDiscussionShown(ticketId) && !form()->commentsApi()->isBusy()
               && form()->commentsApi()->queuedCalls() == 0 && view()->updatesEnabled()
               && !form()->ticketsApi()->isBusy();
    }, 30000);
}

bool DiscussionDriver::toList(QString* why)
{
    const Ui_MainForm& ui = form()->ui();
    if (ui.ticketsStackedWidget->currentWidget() == ui.ticketsListPage)
        return true;
    QWidget* focused = QApplication::focusWidget();
    if (!focused || !ui.ticketCommentsPage->isAncestorOf(focused))
        click(form()->commentEditor()->textEdit());
    for (int i = 0; i < 2; ++i) {
        m_input.key(Evdev::Esc, true);
        m_input.key(Evdev::Esc, false);
    }
    m_input.sync();
    if (waitFor([&ui] { return ui.ticketsStackedWidget->currentWidget() == ui.ticketsListPage; }, 30000))
        return true;
    if (why) {
        QWidget* focus = QApplication::focusWidget();
        QWidget* active = QApplication::activeWindow();
        auto* status = form()->findChild<QLabel*>(QStringLiteral("commentEditorStatusFrame"));
        QLabel* text = status ? status->findChild<QLabel*>() : nullptr;
        QWidget* popup = QApplication::activePopupWidget();
        *why = QStringLiteral("still on the discussion; focus %1 (was %2), active window %3, popup %4, status line %5 "
                              "\"%6\", priority shown %7, header at %8")
                   .arg(focus ? focus->metaObject()->className() : "none")
                   .arg(focused ? focused->metaObject()->className() : "none")
                   .arg(active ? active->metaObject()->className() : "none")
                   .arg(popup ? popup->metaObject()->className() : "none")
                   .arg(status && status->isVisible())
                   .arg(text ? text->text() : QString())
                   .arg(ui.priorityLabel->isVisible())
                   .arg(ui.commentsControlBarWidget->y());
    }
    return false;
}

bool DiscussionDriver::openTicket(int ticketId)
{
    HoveringListView* tickets = form()->ui().ticketsListView;
    TicketsModel* model = form()->ticketsModel();
    QModelIndex row;
    for (int i = 0; i < model->rowCount() && !row.isValid(); ++i) {
        auto* ticket = model->index(i).data(TicketsModel::TicketRole).value<Ticket*>();
        if (ticket && ticket->id() == ticketId)
            row = model->index(i);
    }
    if (!row.isValid())
        return false;
    // A card below the list's end is scrolled to first.
    QRect card;
    const bool shown = waitFor([&] {
        if (tickets->isScrolling())
            return false;
        card = tickets->visualRect(row);
        if (tickets->viewport()->rect().contains(card.center()))
            return true;
        tickets->scrollTo(row);
        return false;
    }, 10000);
    if (!shown)
        return false;
    click(tickets->viewport(), QPoint(card.center().x(), card.top() + UiMetrics::size(30)));
    return waitFor([this, ticketId] {
        return isDiscussionShown(ticketId) && !form()->commentsApi()->isBusy() && view()->updatesEnabled()
               && form()->commentsModel()->rowCount() > 2;
    }, 60000);
}

bool DiscussionDriver::wheel(bool down)
{
    QScrollBar* bar = view()->verticalScrollBar();
    const int before = bar->value();
    hover(view()->viewport(), view()->viewport()->rect().center());
    m_input.click(down ? 5 : 4);
    m_input.sync();
    // The notch moves the list unless it is at that end already; either way the step is over
    // once the wheel flag has dropped again.
    const bool moved = waitFor([bar, before, down] {
        return bar->value() != before || bar->value() == (down ? bar->maximum() : bar->minimum());
    }, 5000);
    return waitFor([this] { return !view()->isWheelScrolling(); }, 5000) && moved;
}

QRect DiscussionDriver::rowRect(int row) const
{
    return view()->visualRect(form()->commentsModel()->index(row));
}

bool DiscussionDriver::wheelIntoView(int row)
{
    QScrollBar* bar = view()->verticalScrollBar();
    for (int step = 0; step < 300; ++step) {
        const QRect rect = rowRect(row);
        const QRect viewport = view()->viewport()->rect();
        const bool fits = rect.height() <= viewport.height();
        const int middle = viewport.center().y();
        if (fits ? viewport.contains(rect) : rect.top() <= middle && rect.bottom() >= middle)
            return !view()->isWheelScrolling();
        const bool down = fits ? rect.bottom() > viewport.bottom() : rect.top() > middle;
        if ((down && bar->value() == bar->maximum()) || (!down && bar->value() == bar->minimum()))
            return false;
        if (!wheel(down))
            return false;
    }
    return false;
}

bool DiscussionDriver::replyTo(int row)
{
    const QRect rect = rowRect(row);
    const int rows = form()->commentsModel()->rowCount();
    const QRect button = CommentRowGeometry(rect, row, rows, 1)
                             .replyButtonRect(view()->rowOption(form()->commentsModel()->index(row)).fontMetrics);
    hover(view()->viewport(), rect.center());
    hover(view()->viewport(), button.center());
    if (!waitFor([this] { return delegate()->isReplyHovered(); }, 5000))
        return false;
    click(view()->viewport(), button.center());
    CommentEditor* editor = form()->commentEditor();
    return waitFor([editor, row] {
        return editor->isReplyMode() && !editor->isAtBottom() && editor->replyRow() == row
               && editor->replyFrame()->isVisible();
    });
}

int DiscussionDriver::findRow(int type, int commentId, const QString& uid, int from) const
{
    CommentsModel* model = form()->commentsModel();
    for (int i = from; i < model->rowCount(); ++i) {
        const CommentItem item = model->index(i).data(Qt::UserRole).value<CommentItem>();
        if (item.type == type && (commentId < 0 || (item.comment && item.comment->id() == commentId))
            && (uid.isEmpty() || item.dataUid == uid))
            return i;
    }
    return -1;
}
