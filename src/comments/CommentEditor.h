#pragma once

#include "comments/BaseEditor.h"
#include "comments/CommentSendCheck.h"

#include <functional>

class CommentEditorChips;
class PropertyLabel;
class Ticket;

// The composer under the open ticket's discussion: a BaseEditor laid out as a white frame
// (reply frame, attachments area, text, controls row) over the row of the ticket's property
// chips (CommentEditorChips). Its height is fixed and follows the text, the reply frame and the
// attachments; it sends what was written as comment HTML (`onSend`), one send at a time: until
// the service answers, the composer takes no edits and further sends do nothing; success clears
// what was sent, failure keeps it and says what happened in the status line for 4 s. A send whose
// answer was lost (a time-out, a gateway's 502 or 504, a connection closed under it) stays on its
// way while the discussion is read (CommentSendCheck): a comment the service stored after all
// counts as sent and shows, so it is never posted twice. GUI thread only.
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

    QWidget* m_propertyControlsWidget;
    QFrame* m_editorFrame = nullptr;
    CommentEditorChips* m_chips = nullptr;
    int m_minimumTextHeight = 0;
    std::function<int(int)> m_newestShownComment;
};
