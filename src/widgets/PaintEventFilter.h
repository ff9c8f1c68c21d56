#pragma once

#include <QObject>
#include <QPaintEvent>
#include <functional>

// Hands the paint events of the objects it is installed on to a callback; a true result consumes
// the event (the watched widget then does not paint itself). GUI thread only.
class PaintEventFilter : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<bool(QPaintEvent* event)>;

    PaintEventFilter(QObject* parent, Callback callback);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Callback m_callback;
};
