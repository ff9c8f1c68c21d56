#pragma once

#include <QList>
#include <QObject>
#include <QPoint>

// Collects the cursor positions the input hook reports (moves and drags, in desktop
// coordinates) between `start` and `takeAll`; the work timer draws them as the cursor trail of
// its screenshots. GUI thread only.
class CursorPosBuffer : public QObject
{
    Q_OBJECT
public:
    explicit CursorPosBuffer(QObject* parent = nullptr);

    // Arms the buffer, emptied, unless it is armed already (then it keeps what it has).
    void start();
    // Disarms the buffer and hands over what it collected up to now (moves the hook still held
    // back included); empty when it was not armed.
    QList<QPoint> takeAll();
    bool isArmed() const { return m_armed; }

private:
    bool m_armed = false;
    QList<QPoint> m_positions;
};
