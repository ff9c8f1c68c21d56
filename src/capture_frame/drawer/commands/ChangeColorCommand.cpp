#include "capture_frame/drawer/commands/ChangeColorCommand.h"

#include "capture_frame/drawer/Drawer.h"
#include "core/Assert.h"

namespace {
const char kSource[] = "capture_frame/drawer/commands/changecolorcommand";
}

ChangeColorCommand::ChangeColorCommand(Drawer* drawer, const QColor& oldColor, const QColor& newColor,
                                       QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_drawer(drawer)
    , m_oldColor(oldColor)
    , m_newColor(newColor)
{
}

void ChangeColorCommand::apply(const QColor& color)
{
    switch (m_drawer->drawingMode()) {
    case 1:
        m_drawer->setRectangleColor(color);
        break;
    case 2:
        m_drawer->setArrowColor(color);
        break;
    case 3:
        m_drawer->setTextColor(color);
        break;
    case 4:
        m_drawer->setLineColor(color);
        break;
    case 6:
        m_drawer->setPolylineColor(color);
        break;
    default:
        break;
    }
}

void ChangeColorCommand::undo()
{
    TOVI_ASSERT_X(m_drawer != nullptr, "undo", kSource);
    apply(m_oldColor);
}

void ChangeColorCommand::redo()
{
    TOVI_ASSERT_X(m_drawer != nullptr, "redo", kSource);
    apply(m_newColor);
}
