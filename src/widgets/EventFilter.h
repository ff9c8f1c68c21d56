#pragma once

#include <QEvent>
#include <QObject>
#include <functional>

// Hands the events of one type of the objects it is installed on to a callback; a true result
// consumes the event. It lives as long as its parent, which need not be the watched object.
// GUI thread only.
class EventFilter : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<bool(QEvent* event)>;

    EventFilter(QObject* parent, int type, Callback callback);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_type;
    Callback m_callback;
};
