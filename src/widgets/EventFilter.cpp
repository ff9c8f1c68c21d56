#include "widgets/EventFilter.h"

EventFilter::EventFilter(QEvent::Type type, Callback callback, QObject* parent)
    : QObject(parent)
    , m_type(type)
    , m_callback(std::move(callback))
{
}

bool EventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == m_type && m_callback)
        return m_callback(watched, event);
    return QObject::eventFilter(watched, event);
}
