#pragma once

#include <QTableView>

// The suggestion grid of the ticket-category completer: at most 5 rows and 3 columns, as wide
// as its columns. Up and Down walk the cells column by column and wrap around; other keys do
// nothing here.
class TicketCategoryTableView : public QTableView
{
    Q_OBJECT
public:
    static constexpr int MaxRows = 5;
    static constexpr int MaxColumns = 3;

    explicit TicketCategoryTableView(QWidget* parent = nullptr);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void moveDown();
    void moveUp();
    void makeCurrent(int row, int column);
};
