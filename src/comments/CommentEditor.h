#pragma once

#include "comments/BaseEditor.h"
#include "comments/CommentSendCheck.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>

class CommentEditorChips;
class PropertyLabel;
class Ticket;
class UnsettledComments;

// The composer under the open ticket's discussion: a BaseEditor laid out as a white frame
// (reply frame, attachments area, text, controls row) over the row of the ticket's property
// chips (CommentEditorChips). Its height is fixed and follows the text, the reply frame and the
// attachments; it sends what was written as comment HTML (`onSend`), one send at a time: until
// the service answers, the composer takes no edits and further sends do nothing; success clears
// what was sent, failure keeps it and says what happened in the status line for 4 s. A send whose
// answer was lost (a time-out, a 408 or any 5xx, a connection closed under it, a 200 that does
// not hold the comment) stays on its way while the discussion is read (CommentSendCheck): a
// comment the service stored after all counts as sent and shows, so it is never posted twice.
// When the discussion cannot be read either, or does not show the comment while the send may
// still reach the service (a time-out, a connection closed under it, a gateway's 504), the
// comment stays in the composer with a notice that stays until the user acts, and the discussion
// is read again (UnsettledComments): by itself after a while, and before that ticket's next send
// goes; a comment found there shows and leaves the composer. Only a read that failed twice, the
// second time at the user's send, lets the user's next send go unread.
// GUI thread only.
class CommentEditor : public BaseEditor
{
    Q_OBJECT
public:
    explicit CommentEditor(QWidget* parent = nullptr);

    // The composer's height without the chips row and the bottom margin.
    int frameHeight() const;
    int minimumTextHeight() const { return m_minimumTextHeight; }
    QWidget* propertyControlsWidget() const { return m_propertyControlsWidget; }
    CommentEditorChips* chips() const { return m_chips; }
    QFrame* editorFrame() const { return m_editorFrame; }
    // The newest comment id the shown discussion of a ticket holds, 0 when none is known: a
    // comment looked for after a lost answer must be newer. The main form gives it.
    void setNewestShownComment(std::function<int(int ticketId)> newest) { m_newestShownComment = std::move(newest); }

    // The composer holds the ticket's content now (it was entered): a notice about another
    // ticket's comment goes, this ticket's unsettled comment is said again or, found stored
    // meanwhile, leaves the composer.
    void ticketEntered(int ticketId);
    UnsettledComments* unsettled() const { return m_unsettled; }
    // A notice that asks the user to act shows in the status line.
    bool hasStandingNotice() const { return m_standingTicket != -1; }

public slots:
    void onSend();

signals:
    // A copy of the ticket after a status change, owned by the receiver.
    void statusChanged(Ticket* ticket);

private:
    void onTextHeightChanged(int height);
    void onReplyMode(bool on);
    int extraHeight() const;
    void onCreated(BaseAPI* request, int idComment, int idIssue, bool reply);
    void onSendFailed(BaseAPI* request, const CommentSendCheck::Sent& sent, bool reply);
    void onSendChecked(BaseAPI* request, const CommentSendCheck::Sent& sent, bool reply,
                       CommentSendCheck::Outcome outcome, int commentId);
    // What the composer would send now; empty when nothing can be sent.
    QString composedHtml() const;
    // A notice that asks the user to act: it stays until they do, or another ticket is entered.
    void showStanding(const QString& text, int ticketId);
    void onUnsettled(int ticketId, CommentSendCheck::Outcome outcome, int commentId, bool asked,
                     const QString& readFailure);
    // The comment sent to the ticket is in its discussion: shown there, and out of the composer
    // when the composer holds the same comment for it. False when the composer holds another.
    bool takeStored(int ticketId, int commentId);

    QWidget* m_propertyControlsWidget;
    QFrame* m_editorFrame = nullptr;
    CommentEditorChips* m_chips = nullptr;
    int m_minimumTextHeight = 0;
    std::function<int(int)> m_newestShownComment;
    UnsettledComments* m_unsettled;
    // The notices that stay, by the ticket whose comment they are about, and the ticket of the
    // one shown (-1 when none shows).
    QHash<int, QString> m_standing;
    int m_standingTicket = -1;
    // The read the composer waits for before a send goes.
    QPointer<BaseAPI> m_checkRequest;
};
