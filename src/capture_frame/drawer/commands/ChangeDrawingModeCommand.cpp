#include "capture_frame/drawer/commands/ChangeDrawingModeCommand.h"

#include "capture_frame/drawer/Drawer.h"
#include "core/Assert.h"

namespace {
const char kSource[] = "capture_frame/drawer/commands/changedrawingmodecommand";
}

ChangeDrawingModeCommand::ChangeDrawingModeCommand(Drawer* drawer, int oldMode, int newMode, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_drawer(drawer)
    , m_oldMode(oldMode)
    , m_newMode(newMode)
{
}

void ChangeDrawingModeCommand::undo()
{
    TOVI_ASSERT_X(m_drawer != nullptr, "undo", kSource);
    m_drawer->setDrawingMode(m_oldMode);
}

void ChangeDrawingModeCommand::redo()
{
    TOVI_ASSERT_X(m_drawer != nullptr, "redo", kSource);
    m_drawer->setDrawingMode(m_newMode);
}
