#pragma once

#include "capture_frame/drawer/PaintedObject.h"

#include <QUndoCommand>

class Drawer;

// Adding an object: redo appends it on top, undo removes it again (it is then the last one,
// since the stack undoes in order).
class AddCommand : public QUndoCommand
{
public:
    AddCommand(Drawer* drawer, PaintedObjectPtr object, QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return 0; }

    const PaintedObjectPtr& object() const { return m_object; }

private:
    Drawer* m_drawer;
    PaintedObjectPtr m_object;
};
