#include "widgets/ResizeEventFilter.h"

ResizeEventFilter::ResizeEventFilter(QObject* parent, Callback callback)
    : QObject(parent)
    , m_callback(std::move(callback))
{
}

bool ResizeEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && m_callback
        && m_callback(static_cast<QResizeEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

#include "moc_ResizeEventFilter.cpp"
