#pragma once

#include <QDate>
#include "mainform/PopupFrame.h"

class Calendar;
class ClickableLabel;
class MonthWidget;

// The date picker of the due-date chip: a frameless popup with the month between "<" and ">"
// over the day grid, or, after a click on the title, the year over a grid of months. A click on
// an enabled day emits its date; the picker does not close itself (its user does, and sets
// delete-on-close). Dates are shown in en_US. GUI thread only.
class CalendarWidget : public PopupFrame
{
    Q_OBJECT
public:
    explicit CalendarWidget(QWidget* parent = nullptr);

    Calendar* calendar() const { return m_calendar; }
    MonthWidget* monthWidget() const { return m_monthWidget; }
    ClickableLabel* previousLabel() const { return m_prevLabel; }
    ClickableLabel* titleLabel() const { return m_titleLabel; }
    ClickableLabel* nextLabel() const { return m_nextLabel; }
    bool isMonthView() const;
    // Today's date, the system's unless a test sets another: the picker shows that month.
    void setToday(const QDate& today);

signals:
    void clicked(const QDate& date);

private:
    void step(int direction);
    void toggleView();
    void chooseMonth(int month);
    void showDayView();
    void updateTitle();

    Calendar* m_calendar;
    MonthWidget* m_monthWidget;
    ClickableLabel* m_prevLabel;
    ClickableLabel* m_titleLabel;
    ClickableLabel* m_nextLabel;
};
