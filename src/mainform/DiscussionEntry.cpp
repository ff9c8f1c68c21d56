#include "mainform/DiscussionEntry.h"

#include "api/CommentsAPI.h"
#include "comments/CommentItem.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"

#include <QDebug>
#include <QScrollBar>

DiscussionEntry::DiscussionEntry(CommentsAPI* api, EntityCollection* comments, CommentsModel* model,
                                 CommentsView* view, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_comments(comments)
    , m_model(model)
    , m_view(view)
{
}

void DiscussionEntry::ask(const Ticket& ticket, Place place)
{
    ask(ticket.id(), ticket.number(), place);
}

void DiscussionEntry::reload()
{
    if (m_askedTicketId >= 0)
        ask(m_askedTicketId, m_askedNumber, Place::Keep);
}

void DiscussionEntry::ask(int ticketId, int number, Place place)
{
    // What waits or runs for an earlier ask goes first: its end (an error) is over before this
    // ask begins.
    m_api->clearQueue();
    if (m_api->isBusy())
        m_api->abort();
    // The list holds this ticket's discussion: a reload.
    const bool shown = ticketId == m_shownTicketId && m_model->rowCount() > 0;
    Anchor anchor;
    if (ticketId == m_heldTicketId) {
        if (place == Place::End)
            place = Place::Keep;
        anchor = m_heldAnchor;
    }
    m_heldTicketId = -1;
    m_heldAnchor = Anchor();
    if (shown && m_expectedComment != -1) {
        place = m_expectedOwn ? Place::Comment : Place::Keep;
        m_placeComment = m_expectedComment;
    }
    m_expectedComment = -1;
    if (shown && place != Place::End)
        anchor = takeAnchor();
    if (!anchor.valid)
        place = Place::End;
    m_anchor = anchor;
    m_place = place;
    m_askedTicketId = ticketId;
    m_askedNumber = number;
    m_loading = true;
    enqueueApiRequest(m_api, number);
}

void DiscussionEntry::holdPlace()
{
    if (m_shownTicketId == -1 || m_model->rowCount() == 0)
        return;
    m_heldTicketId = m_shownTicketId;
    m_heldAnchor = takeAnchor();
}

void DiscussionEntry::releasePlace()
{
    m_heldTicketId = -1;
    m_heldAnchor = Anchor();
}

void DiscussionEntry::expectComment(int commentId, bool own)
{
    m_expectedComment = commentId;
    m_expectedOwn = own;
}

bool DiscussionEntry::addComment(const QJsonObject& object, bool own)
{
    const auto commentAt = [this](int row) { return qobject_cast<const Comment*>(m_comments->at(row)); };
    const auto depthAt = [&commentAt](int row) {
        const Comment* comment = commentAt(row);
        return comment ? comment->depth() : 1;
    };
    // Fixed: the service's keys.
    const int id = object.value(QLatin1String("id")).toInt();
    const int depth = object.value(QLatin1String("depth")).toInt(1);
    const int parentId = object.value(QLatin1String("id_parent")).toInt(-1);
    // The comments its siblings are among: its parent's thread, or the whole discussion.
    int first = 0;
    int end = m_comments->count();
    if (parentId > 0 && parentId != id) {
        const int parent = m_comments->indexOf(parentId);
        if (parent == -1)
            return false;
        const int parentDepth = depthAt(parent);
        first = parent + 1;
        end = first;
        while (end < m_comments->count() && depthAt(end) > parentDepth)
            ++end;
    } else if (depth > 1) {
        return false;
    }
    // Siblings come in the order written (ids): one written later may have come in first.
    int row = end;
    for (int i = first; i < end; ++i) {
        if (depthAt(i) <= depth && m_comments->idAt(i) > id) {
            row = i;
            break;
        }
    }
    const bool shown = m_shownTicketId != -1 && m_model->rowCount() > 0 && !m_loading;
    const Anchor anchor = shown ? takeAnchor() : Anchor();
    m_comments->insert(row, object);
    if (!shown)
        return true;
    restore(anchor);
    if (own)
        showComment(id);
    return true;
}

bool DiscussionEntry::answers(int ticketId) const
{
    if (ticketId < 0 || ticketId != m_askedTicketId || m_api->number() != m_askedNumber || m_api->queuedCalls() > 0)
        return false;
    if (holdsForeignComments(ticketId)) {
        qWarning() << "DiscussionEntry: the discussion asked for ticket" << ticketId << "holds another ticket's comments";
        return false;
    }
    return true;
}

bool DiscussionEntry::holdsForeignComments(int ticketId) const
{
    for (int i = 0; i < m_comments->count(); ++i) {
        auto* comment = qobject_cast<Comment*>(m_comments->at(i));
        // A comment that does not say its ticket is taken as the one asked for.
        if (comment && comment->idIssue() >= 0 && comment->idIssue() != ticketId)
            return true;
    }
    return false;
}

void DiscussionEntry::taken()
{
    m_loading = false;
    m_shownTicketId = m_askedTicketId;
    switch (m_place) {
    case Place::End:
        m_view->scrollToBottom();
        break;
    case Place::Keep:
        restore(m_anchor);
        break;
    case Place::Comment:
        restore(m_anchor);
        showComment(m_placeComment);
        break;
    }
    m_anchor = Anchor();
    m_placeComment = -1;
}

void DiscussionEntry::failed()
{
    // The end of a request cut off for a later ask, which waits to go out: that ask goes on.
    if (m_api->queuedCalls() > 0)
        return;
    m_loading = false;
    m_anchor = Anchor();
}

void DiscussionEntry::forget()
{
    m_loading = false;
    m_askedTicketId = -1;
    m_askedNumber = -1;
    m_shownTicketId = -1;
    m_expectedComment = -1;
    m_anchor = Anchor();
    m_api->clearQueue();
}

void DiscussionEntry::clear()
{
    // No place of its to keep: the rows go for good.
    m_shownTicketId = -1;
    m_resetAnchor = Anchor();
    m_comments->clearAll();
}

void DiscussionEntry::onAboutToReset()
{
    // The latest place: the reader may have scrolled while the service answered.
    if (m_shownTicketId == -1 || m_model->rowCount() == 0)
        return;
    if (!m_loading)
        m_resetAnchor = m_model->moreOpening() != -1 ? moreAnchor(m_model->moreOpening()) : takeAnchor();
    else if (m_place != Place::End && m_askedTicketId == m_shownTicketId)
        m_anchor = takeAnchor();
}

void DiscussionEntry::onReset()
{
    // A reload is placed once its reply is taken; any other rebuild of the list at once.
    if (m_loading || !m_resetAnchor.valid)
        return;
    restore(m_resetAnchor);
    m_resetAnchor = Anchor();
}

DiscussionEntry::Anchor DiscussionEntry::takeAnchor() const
{
    Anchor anchor;
    const int rows = m_model->rowCount();
    if (rows == 0)
        return anchor;
    const QScrollBar* bar = m_view->verticalScrollBar();
    anchor.valid = true;
    anchor.atEnd = bar->value() >= bar->maximum();
    // The first row that reaches below the list's top edge.
    int low = 0;
    int high = rows - 1;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (m_view->visualRect(m_model->index(middle)).bottom() < 0)
            low = middle + 1;
        else
            high = middle;
    }
    const CommentItem& item = m_model->rows().at(low);
    anchor.commentId = item.comment ? item.comment->id() : -1;
    anchor.type = item.type;
    anchor.key = item.key();
    anchor.offset = -m_view->visualRect(m_model->index(low)).top();
    return anchor;
}

DiscussionEntry::Anchor DiscussionEntry::moreAnchor(int commentId) const
{
    // The new part's first line goes to the top: a reader at the end of the list would otherwise
    // be taken to the end of the new part. The rows built again may cut the text elsewhere (a
    // row's pieces no longer end where the part shown did), so the place is found in the text.
    const QVector<CommentItem>& rows = m_model->rows();
    int notice = -1;
    for (int row = 0; row < rows.size() && notice == -1; ++row) {
        const CommentItem& item = rows.at(row);
        if (item.opensMore && item.comment && item.comment->id() == commentId)
            notice = row;
    }
    if (notice == -1)
        return takeAnchor();
    const int before = notice - 1;
    const bool hasRowBefore = before >= 0 && rows.at(before).comment == rows.at(notice).comment
                              && rows.at(before).type != CommentItem::HeaderRow;
    // A comment too large to be read shows its notice alone: its first row takes its place.
    const CommentItem& item = rows.at(hasRowBefore ? before : notice);
    Anchor anchor;
    anchor.valid = true;
    anchor.commentId = commentId;
    anchor.type = item.type;
    anchor.key = item.key();
    anchor.reach = hasRowBefore ? m_model->textReach(commentId, notice) : -1;
    anchor.offset = -m_view->visualRect(m_model->index(notice)).top();
    return anchor;
}

void DiscussionEntry::restore(const Anchor& anchor)
{
    if (!anchor.valid)
        return;
    if (anchor.atEnd) {
        m_view->scrollToBottom();
        return;
    }
    if (anchor.reach >= 0) {
        const CommentsModel::TextPlace place = m_model->textPlace(anchor.commentId, anchor.reach);
        if (place.row >= 0) {
            m_view->showTextAt(m_model->index(place.row), place.position);
            return;
        }
    }
    const QVector<CommentItem>& rows = m_model->rows();
    int found = -1;
    int ofComment = -1;
    for (int row = 0; row < rows.size() && found == -1; ++row) {
        const CommentItem& item = rows.at(row);
        const int commentId = item.comment ? item.comment->id() : -1;
        if (item.type == anchor.type && commentId == anchor.commentId && item.key() == anchor.key)
            found = row;
        else if (ofComment == -1 && commentId == anchor.commentId && item.type != CommentItem::FirstRow
                 && item.type != CommentItem::LastRow)
            ofComment = row;
    }
    if (found == -1)
        found = ofComment;
    if (found == -1)
        return;
    QScrollBar* bar = m_view->verticalScrollBar();
    const int top = m_view->visualRect(m_model->index(found)).top();
    bar->setValue(bar->value() + top + anchor.offset);
}

void DiscussionEntry::showComment(int commentId)
{
    const QVector<CommentItem>& rows = m_model->rows();
    int first = -1;
    int last = -1;
    for (int row = 0; row < rows.size(); ++row) {
        const CommentItem& item = rows.at(row);
        if (item.type == CommentItem::FirstRow || item.type == CommentItem::LastRow || !item.comment
            || item.comment->id() != commentId)
            continue;
        if (first == -1)
            first = row;
        last = row;
    }
    if (first == -1)
        return;
    // The last comment: the end of the list, the composer under it.
    if (m_comments->count() > 0 && m_comments->idAt(m_comments->count() - 1) == commentId) {
        m_view->scrollToBottom();
        return;
    }
    m_view->scrollTo(m_model->index(last), QAbstractItemView::EnsureVisible);
    m_view->scrollTo(m_model->index(first), QAbstractItemView::EnsureVisible);
}
