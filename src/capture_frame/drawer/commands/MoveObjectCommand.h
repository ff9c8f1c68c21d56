#pragma once

#include "capture_frame/drawer/PaintedObject.h"

#include <QUndoCommand>

class Drawer;

// Moving an object by a step. Consecutive moves of the same object merge, so a whole drag is
// one undo step.
class MoveObjectCommand : public QUndoCommand
{
public:
    MoveObjectCommand(Drawer* drawer, PaintedObjectPtr object, int dx, int dy, QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return 6; }
    bool mergeWith(const QUndoCommand* other) override;

    QPoint step() const { return QPoint(m_dx, m_dy); }

private:
    void moveBy(int dx, int dy);

    Drawer* m_drawer;
    int m_dx;
    int m_dy;
    PaintedObjectPtr m_object;
};
