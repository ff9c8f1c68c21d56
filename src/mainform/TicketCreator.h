#pragma once

#include "comments/BaseEditor.h"

// The form that creates a ticket above the tickets list. For now a stand-in: the project it
// would create in and the signals the main form wires.
class TicketCreator : public BaseEditor
{
    Q_OBJECT
public:
    using BaseEditor::BaseEditor;

    int projectId() const { return m_projectId; }
    // Whether the main form would show the form now. Until it can create tickets it stays out
    // of sight and takes no room above the list: a dead send button is no use to anyone.
    bool isOffered() const { return m_offered; }
    void setVisible(bool visible) override
    {
        m_offered = visible;
        BaseEditor::setVisible(false);
    }

public slots:
    // Another project resets the form; the same one keeps it.
    void setProject(int projectId)
    {
        if (projectId != m_projectId)
            clearData();
        m_projectId = projectId;
    }
    void clearData() {}

signals:
    // A ticket was created: its id, to be opened once the list holds it.
    void goToTicket(int ticketId);

private:
    int m_projectId = -1;
    bool m_offered = false;
};
