#include "mainform/DiscussionDrafts.h"

#include "comments/BaseEditor.h"

#include <utility>

void DiscussionDrafts::enter(BaseEditor* editor, int ticketId)
{
    if (ticketId == m_ticketId)
        return;
    if (editor) {
        // Content written for no ticket is nobody's: saving it under -1 throws it away.
        editor->saveDraft(m_ticketId);
        m_replyToShow = editor->restoreDraft(ticketId) && editor->isReplyMode();
        editor->clearId();
    } else {
        m_replyToShow = false;
    }
    m_ticketId = ticketId;
}

bool DiscussionDrafts::takeReplyToShow()
{
    return std::exchange(m_replyToShow, false);
}

void DiscussionDrafts::leave(BaseEditor* editor)
{
    if (editor && m_ticketId != -1)
        editor->saveDraft(m_ticketId);
    m_ticketId = -1;
    m_replyToShow = false;
}
