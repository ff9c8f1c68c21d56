#pragma once

#include "comments/BaseEditor.h"

class Ticket;

// The composer under a ticket's discussion. For now a stand-in with the signals the main form
// wires.
class CommentEditor : public BaseEditor
{
    Q_OBJECT
public:
    using BaseEditor::BaseEditor;

signals:
    // A copy of the ticket after a status change, owned by the receiver.
    void statusChanged(Ticket* ticket);
};
