#include "widgets/PaintEventFilter.h"

PaintEventFilter::PaintEventFilter(QObject* parent, Callback callback)
    : QObject(parent)
    , m_callback(std::move(callback))
{
}

bool PaintEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && m_callback
        && m_callback(static_cast<QPaintEvent*>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

#include "moc_PaintEventFilter.cpp"
