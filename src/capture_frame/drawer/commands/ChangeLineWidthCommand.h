#pragma once

#include <QUndoCommand>

class Drawer;

// A change of the width (or text size) of the tool of the drawing mode current when it runs.
// A run of changes merges into one step back to the width before the run.
class ChangeLineWidthCommand : public QUndoCommand
{
public:
    ChangeLineWidthCommand(Drawer* drawer, int oldWidth, int newWidth, QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return 4; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    void apply(int width);

    Drawer* m_drawer;
    int m_oldWidth;
    int m_newWidth;
};
