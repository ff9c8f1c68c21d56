#pragma once

#include "capture_frame/drawer/PaintedObject.h"

#include <QUndoCommand>

class Drawer;

// Deleting an object: redo takes it out of the list, undo puts it back at the same place in the
// painting order. An object no longer in the list is left alone (and logged).
class DeleteCommand : public QUndoCommand
{
public:
    DeleteCommand(Drawer* drawer, PaintedObjectPtr object, QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return 5; }

private:
    // Where the object stood; -1 when redo found nothing to remove.
    int m_index = 0;
    Drawer* m_drawer;
    PaintedObjectPtr m_object;
};
