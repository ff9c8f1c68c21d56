#include "gallery/EventsListenerDrag.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QWidget>

EventsListenerDrag::EventsListenerDrag(QObject* parent, QWidget* target)
    : QObject(parent)
    , m_target(target)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

EventsListenerDrag::~EventsListenerDrag()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool EventsListenerDrag::eventFilter(QObject*, QEvent* event)
{
    if (event->type() != QEvent::DragLeave || !m_target || !m_target->isVisible())
        return false;
    const QPoint at = m_target->mapFromGlobal(QCursor::pos());
    if (!QRect(0, 0, m_target->width(), m_target->height()).contains(at))
        m_target->hide();
    return false;
}

#include "moc_EventsListenerDrag.cpp"
