#pragma once

#include "comments/BaseEditor.h"

#include <QList>
#include <QStringList>

// The form that creates a ticket above the tickets list. For now a stand-in: the project it
// would create in and the signals the main form wires.
class TicketCreator : public BaseEditor
{
    Q_OBJECT
public:
    using BaseEditor::BaseEditor;

    int projectId() const { return m_projectId; }
    // The tags of the project in view: names and ids, parallel.
    void setCategories(const QStringList& names, const QList<int>& ids)
    {
        m_categoryNames = names;
        m_categoryIds = ids;
    }
    QStringList categoryNames() const { return m_categoryNames; }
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
    QStringList m_categoryNames;
    QList<int> m_categoryIds;
};
