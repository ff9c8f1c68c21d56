#pragma once

#include <QDate>
#include <QLocale>
#include <QWidget>

class ClickableLabel;
class QGridLayout;
class QLabel;

// The day grid of the date picker: the day names (Mon to Sun, en_US whatever the system says)
// over up to six week rows of one month. Days before today are disabled, today is blue; a click
// on an enabled day emits its date. The grid keeps its cells when the month changes: cells a
// shorter month does not use are blank and disabled. GUI thread only.
class Calendar : public QWidget
{
    Q_OBJECT
public:
    explicit Calendar(QWidget* parent = nullptr);

    QDate date() const { return m_date; }
    void setDate(const QDate& date) { m_date = date; }
    // Today's date, the system's unless a test sets another; refreshes.
    void setToday(const QDate& today);
    QDate today() const { return m_today; }
    // Redraws the grid for the month of date().
    void refresh();
    // The day cell at a grid position (row 1 to 6, column 0 to 6), null when the grid has none.
    ClickableLabel* cellAt(int row, int column) const;

signals:
    void clicked(const QDate& date);

private:
    ClickableLabel* newCell(int row, int column);
    void setCellLook(ClickableLabel* cell, int day, int marker, bool currentMonth);
    static void blank(ClickableLabel* cell);

    QGridLayout* m_layout;
    QLocale m_locale;
    QDate m_date;
    QDate m_today;
};
