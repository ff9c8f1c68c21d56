#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

// Hands one event type of the watched objects to a callback; a true result consumes the event.
class EventFilter : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<bool(QObject* watched, QEvent* event)>;

    EventFilter(QEvent::Type type, Callback callback, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QEvent::Type m_type;
    Callback m_callback;
};
