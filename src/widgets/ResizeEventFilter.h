#pragma once

#include <QObject>
#include <QResizeEvent>
#include <functional>

// Hands the resize events of the objects it is installed on to a callback; a true result
// consumes the event. GUI thread only.
class ResizeEventFilter : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<bool(QResizeEvent* event)>;

    ResizeEventFilter(QObject* parent, Callback callback);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Callback m_callback;
};
