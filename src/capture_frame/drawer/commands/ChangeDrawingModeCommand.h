#pragma once

#include <QUndoCommand>

class Drawer;

// A switch of the drawing mode; never merges, so choosing the same tool twice is two steps.
class ChangeDrawingModeCommand : public QUndoCommand
{
public:
    ChangeDrawingModeCommand(Drawer* drawer, int oldMode, int newMode, QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return 1; }

private:
    Drawer* m_drawer;
    int m_oldMode;
    int m_newMode;
};
