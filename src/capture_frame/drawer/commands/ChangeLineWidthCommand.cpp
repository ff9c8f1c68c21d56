#include "capture_frame/drawer/commands/ChangeLineWidthCommand.h"

#include "capture_frame/drawer/Drawer.h"
#include "core/Assert.h"

namespace {
const char kSource[] = "capture_frame/drawer/commands/changelinewidthcommand";
}

ChangeLineWidthCommand::ChangeLineWidthCommand(Drawer* drawer, int oldWidth, int newWidth, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_drawer(drawer)
    , m_oldWidth(oldWidth)
    , m_newWidth(newWidth)
{
}

void ChangeLineWidthCommand::apply(int width)
{
    switch (m_drawer->drawingMode()) {
    case 1:
        m_drawer->setRectangleLineWidth(width);
        break;
    case 2:
        m_drawer->setArrowLineWidth(width);
        break;
    case 3:
        m_drawer->setTextSize(width);
        break;
    case 4:
        m_drawer->setLineWidth(width);
        break;
    case 6:
        m_drawer->setPolylineWidth(width);
        break;
    default:
        break;
    }
}

void ChangeLineWidthCommand::undo()
{
    TOVI_ASSERT_X(m_drawer != nullptr, "undo", kSource);
    apply(m_oldWidth);
}

void ChangeLineWidthCommand::redo()
{
    TOVI_ASSERT_X(m_drawer != nullptr, "redo", kSource);
    apply(m_newWidth);
}

bool ChangeLineWidthCommand::mergeWith(const QUndoCommand* other)
{
    if (other->id() != 4)
        return false;
    const auto* change = dynamic_cast<const ChangeLineWidthCommand*>(other);
    if (!change)
        return false;
    m_newWidth = change->m_newWidth;
    return true;
}
