#pragma once

class BaseEditor;

// Which ticket the discussion's composer writes for, and so under which ticket its content is
// set aside as a draft. Entering another ticket sets the content aside for the ticket it was
// written for and brings the entered ticket's draft back; entering the same ticket again (after
// a change of its properties) keeps what is being typed; leaving sets it aside. The ticket must
// be entered after anything that may leave the page on the way (a switch of project), or the
// leaving takes the draft just brought back. A reply brought back is to be shown under the
// comment it answers once the discussion is there (`takeReplyToShow`). GUI thread only.
class DiscussionDrafts
{
public:
    // The ticket the composer writes for, -1 when none.
    int ticketId() const { return m_ticketId; }
    // The composer shows the ticket's draft. `editor` may be null (no composer yet).
    void enter(BaseEditor* editor, int ticketId);
    void leave(BaseEditor* editor);
    // Whether the last `enter` brought a reply back that has not been shown yet; asking clears it.
    bool takeReplyToShow();

private:
    int m_ticketId = -1;
    bool m_replyToShow = false;
};
