#pragma once

#include "widgets/DropList.h"

class HoveringListViewDelegate;

// The light list popup of the text combo box and the recent-task list: every choice is
// reported, also the current row's. It opens with no current row.
class DropDown : public DropList
{
    Q_OBJECT
public:
    explicit DropDown(QWidget* parent = nullptr);

    void setItemHeight(int height);
    int dropHeight() const;

public slots:
    void showDrop(const QPoint& globalPos, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HoveringListViewDelegate* m_delegate;
};
