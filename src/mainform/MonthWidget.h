#pragma once

#include <QWidget>

class ClickableLabel;

// The month grid of the date picker: January to December (en_US names) in 4 rows of 3; a click
// emits the month's number, 1 to 12. GUI thread only.
class MonthWidget : public QWidget
{
    Q_OBJECT
public:
    explicit MonthWidget(QWidget* parent = nullptr);

    ClickableLabel* monthCell(int month) const;

signals:
    void clicked(int month);
};
