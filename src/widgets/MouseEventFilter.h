#pragma once

#include <QMouseEvent>
#include <QObject>
#include <functional>

// Hands the mouse events of one type (press, release, double click, move) of the objects it is
// installed on to a callback; a true result consumes the event. GUI thread only.
class MouseEventFilter : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<bool(QMouseEvent* event)>;

    // `type` must be a mouse event type: the matched events are handed on as QMouseEvent.
    MouseEventFilter(QObject* parent, int type, Callback callback);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_type;
    Callback m_callback;
};
