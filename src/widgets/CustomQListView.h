#pragma once

#include <QListView>

// The list of the property pickers: the pointing hand over the rows that can be chosen, the arrow
// over the current row and outside the rows.
class CustomQListView : public QListView
{
    Q_OBJECT
public:
    explicit CustomQListView(QWidget* parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};
