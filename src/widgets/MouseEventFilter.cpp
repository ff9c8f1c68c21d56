#include "widgets/MouseEventFilter.h"

MouseEventFilter::MouseEventFilter(QObject* parent, int type, Callback callback)
    : QObject(parent)
    , m_type(type)
    , m_callback(std::move(callback))
{
}

bool MouseEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == m_type && m_callback && m_callback(static_cast<QMouseEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

#include "moc_MouseEventFilter.cpp"
