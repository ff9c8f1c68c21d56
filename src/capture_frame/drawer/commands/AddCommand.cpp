#include "capture_frame/drawer/commands/AddCommand.h"

#include "capture_frame/drawer/Drawer.h"
#include "core/Assert.h"

namespace {
const char kSource[] = "capture_frame/drawer/commands/addcommand";
}

AddCommand::AddCommand(Drawer* drawer, PaintedObjectPtr object, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_drawer(drawer)
    , m_object(std::move(object))
{
}

void AddCommand::undo()
{
    TOVI_ASSERT_X(!m_drawer->m_paintedObjects.empty(), "undo", kSource);
    m_drawer->removeLastObject();
    m_drawer->update(m_object->paintRect());
}

void AddCommand::redo()
{
    TOVI_ASSERT_X(m_drawer != nullptr, "redo", kSource);
    m_drawer->m_paintedObjects.append(m_object);
    m_drawer->update(m_object->paintRect());
}
