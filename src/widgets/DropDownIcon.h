#pragma once

#include "widgets/DropList.h"

class ComboBoxIconListViewDelegate;

// The list popup of the icon combo box: every choice is reported, also the current row's.
class DropDownIcon : public DropList
{
    Q_OBJECT
public:
    explicit DropDownIcon(QWidget* parent = nullptr);

    void setItemHeight(int height);
    int dropHeight() const;

public slots:
    void showDrop(const QPoint& globalPos, int width);

private:
    ComboBoxIconListViewDelegate* m_delegate;
};
