#include "capture_frame/drawer/commands/DeleteCommand.h"

#include "capture_frame/drawer/Drawer.h"
#include "core/Assert.h"

#include <QDebug>

#include <algorithm>

namespace {
const char kSource[] = "capture_frame/drawer/commands/deletecommand";
}

DeleteCommand::DeleteCommand(Drawer* drawer, PaintedObjectPtr object, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_drawer(drawer)
    , m_object(std::move(object))
{
}

void DeleteCommand::undo()
{
    TOVI_ASSERT_X(m_drawer != nullptr && m_object != nullptr, "undo", kSource);
    if (m_index < 0)
        return;
    m_drawer->m_paintedObjects.insert(std::min(m_index, int(m_drawer->m_paintedObjects.size())), m_object);
    m_drawer->update(m_object->paintRect());
}

void DeleteCommand::redo()
{
    TOVI_ASSERT_X(m_drawer != nullptr && m_object != nullptr, "redo", kSource);
    m_index = int(m_drawer->m_paintedObjects.indexOf(m_object));
    if (m_index < 0) {
        qWarning() << "DeleteCommand::redo: the object is not on the canvas; nothing deleted";
        return;
    }
    m_drawer->m_paintedObjects.remove(m_index);
    m_drawer->update(m_object->paintRect());
}
