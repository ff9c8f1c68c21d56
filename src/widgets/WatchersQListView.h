#pragma once

#include "widgets/CustomQListView.h"

// The watchers list toggles a row on the press itself: no selection, no drag, and the release
// does nothing.
class WatchersQListView : public CustomQListView
{
    Q_OBJECT
public:
    explicit WatchersQListView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
