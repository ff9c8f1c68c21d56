#pragma once

#include <QColor>
#include <QUndoCommand>

class Drawer;

// A change of the colour of the tool of the drawing mode current when it runs.
class ChangeColorCommand : public QUndoCommand
{
public:
    ChangeColorCommand(Drawer* drawer, const QColor& oldColor, const QColor& newColor, QUndoCommand* parent = nullptr);

    void undo() override;
    void redo() override;
    int id() const override { return 1; }

private:
    void apply(const QColor& color);

    Drawer* m_drawer;
    QColor m_oldColor;
    QColor m_newColor;
};
