#include "widgets/EventFilter.h"

EventFilter::EventFilter(QObject* parent, int type, Callback callback)
    : QObject(parent)
    , m_type(type)
    , m_callback(std::move(callback))
{
}

bool EventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == m_type && m_callback && m_callback(event))
        return true;
    return QObject::eventFilter(watched, event);
}

#include "moc_EventFilter.cpp"
