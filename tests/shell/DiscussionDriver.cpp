#include "DiscussionDriver.h"

#include "TestSupport.h"

#include "api/CommentsAPI.h"
#include "api/TicketsAPI.h"
#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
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
#include "widgets/HoveringListView.h"
#include "widgets/UiMetrics.h"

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
    const QPoint global = widget->mapToGlobal(point);
    for (const QPoint& at : {global + QPoint(2, 1), global}) {
        m_input.moveTo(at);
        m_input.sync();
        QTest::qWait(30);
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
    const QRect card = tickets->visualRect(row);
    if (!tickets->viewport()->rect().contains(card.center()))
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
