#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

// Watches every event of the application during a drag that started in `target`: when the drag
// leaves one of our windows while the cursor is outside the target, the target hides, so the
// drop place behind it can be reached. Lives as long as its parent (the drag). GUI thread only.
class EventsListenerDrag : public QObject
{
    Q_OBJECT
public:
    EventsListenerDrag(QObject* parent, QWidget* target);
    ~EventsListenerDrag() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_target;
};
