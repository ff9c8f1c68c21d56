#include "capture_frame/drawer/commands/MoveObjectCommand.h"

#include "capture_frame/drawer/Drawer.h"
#include "core/Assert.h"

namespace {
const char kSource[] = "capture_frame/drawer/commands/moveobjectcommand";
}

MoveObjectCommand::MoveObjectCommand(Drawer* drawer, PaintedObjectPtr object, int dx, int dy, QUndoCommand* parent)
    : QUndoCommand(parent)
    , m_drawer(drawer)
    , m_dx(dx)
    , m_dy(dy)
    , m_object(std::move(object))
{
}

void MoveObjectCommand::moveBy(int dx, int dy)
{
    const QRect before = m_object->paintRect();
    m_object->moveBy(dx, dy);
    m_drawer->update(before.united(m_object->paintRect()));
}

void MoveObjectCommand::undo()
{
    TOVI_ASSERT_X(m_drawer != nullptr && m_object != nullptr, "undo", kSource);
    moveBy(-m_dx, -m_dy);
}

void MoveObjectCommand::redo()
{
    TOVI_ASSERT_X(m_drawer != nullptr && m_object != nullptr, "redo", kSource);
    moveBy(m_dx, m_dy);
}

bool MoveObjectCommand::mergeWith(const QUndoCommand* other)
{
    if (other->id() != 6)
        return false;
    const auto* move = dynamic_cast<const MoveObjectCommand*>(other);
    if (!move || move->m_object != m_object)
        return false;
    m_dx += move->m_dx;
    m_dy += move->m_dy;
    return true;
}
