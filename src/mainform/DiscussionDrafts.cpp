#include "mainform/DiscussionDrafts.h"

#include "comments/BaseEditor.h"

void DiscussionDrafts::enter(BaseEditor* editor, int ticketId)
{
    if (ticketId == m_ticketId)
        return;
    if (editor) {
        // Content written for no ticket is nobody's: saving it under -1 throws it away.
        editor->saveDraft(m_ticketId);
        editor->restoreDraft(ticketId);
        editor->clearId();
    }
    m_ticketId = ticketId;
}

void DiscussionDrafts::leave(BaseEditor* editor)
{
    if (editor && m_ticketId != -1)
        editor->saveDraft(m_ticketId);
    m_ticketId = -1;
}
