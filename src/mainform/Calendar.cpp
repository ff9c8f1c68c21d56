#include "mainform/Calendar.h"

#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QFontInfo>
#include <QGridLayout>
#include <QLabel>

namespace {
const QColor kTodayColor(0x0000ff);
const QColor kHoverColor(0xe0e0e0);
constexpr int kWeekRows = 6;
} // namespace

Calendar::Calendar(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QGridLayout(this))
    , m_locale(QStringLiteral("en_US"))
    , m_date(QDate::currentDate())
    , m_today(QDate::currentDate())
{
    QFont namesFont;
    for (int column = 0; column < 7; ++column) {
        auto* name = new QLabel(m_locale.dayName(column + 1, QLocale::ShortFormat), this);
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet(QStringLiteral("color: #777777;"));
        name->setContentsMargins(5, 0, 5, 0);
        if (column == 0) {
            namesFont = name->font();
            namesFont.setStyleStrategy(QFont::PreferQuality);
            namesFont.setPixelSize(int(QFontInfo(name->font()).pixelSize() * 0.8));
            namesFont.setWeight(64);
        }
        name->setFont(namesFont);
        m_layout->addWidget(name, 0, column);
    }
    refresh();
}

void Calendar::setToday(const QDate& today)
{
    m_today = today;
    refresh();
}

ClickableLabel* Calendar::cellAt(int row, int column) const
{
    QLayoutItem* item = m_layout->itemAtPosition(row, column);
    return item ? qobject_cast<ClickableLabel*>(item->widget()) : nullptr;
}

ClickableLabel* Calendar::newCell(int row, int column)
{
    auto* cell = new ClickableLabel(this);
    const int side = UiMetrics::size(30);
    cell->setFixedSize(side, side);
    cell->setBorderRadius(side / 2);
    cell->setAlignment(Qt::AlignCenter);
    cell->setTextColor(Qt::black);
    cell->setHoverBackgroundColor(kHoverColor);
    m_layout->addWidget(cell, row, column);
    connect(cell, &ClickableLabel::clicked, this, [this, cell] {
        bool ok = false;
        const int day = cell->text().toInt(&ok);
        if (ok && cell->isEnabled())
            emit clicked(QDate(m_date.year(), m_date.month(), day));
    });
    return cell;
}

void Calendar::blank(ClickableLabel* cell)
{
    cell->setText(QString());
    cell->setEnabled(false);
}

void Calendar::setCellLook(ClickableLabel* cell, int day, int marker, bool currentMonth)
{
    cell->setText(QString::number(day));
    cell->setEnabled(true);
    cell->setHoverBackgroundColor(kHoverColor);
    cell->setTextColor(Qt::black);
    if (currentMonth && day == marker)
        cell->setTextColor(kTodayColor);
    else if (day < marker)
        cell->setEnabled(false);
}

void Calendar::refresh()
{
    const QDate first(m_date.year(), m_date.month(), 1);
    const int days = first.daysInMonth();
    const QDate thisMonth(m_today.year(), m_today.month(), 1);
    const bool currentMonth = first == thisMonth;
    // Days below the marker are past; a month before this one is past as a whole.
    int marker = 0;
    if (currentMonth)
        marker = m_today.day();
    else if (first < thisMonth)
        marker = days + 1;

    const int firstColumn = first.dayOfWeek() - 1;
    for (int column = 0; column < firstColumn; ++column) {
        ClickableLabel* cell = cellAt(1, column);
        blank(cell ? cell : newCell(1, column));
    }
    int last = 1 * 7 + firstColumn;
    for (int day = 1; day <= days; ++day) {
        const int position = 7 + firstColumn + day - 1;
        const int row = position / 7;
        const int column = position % 7;
        ClickableLabel* cell = cellAt(row, column);
        setCellLook(cell ? cell : newCell(row, column), day, marker, currentMonth);
        last = position;
    }
    for (int position = last + 1; position < (kWeekRows + 1) * 7; ++position) {
        if (ClickableLabel* cell = cellAt(position / 7, position % 7))
            blank(cell);
    }
}

#include "moc_Calendar.cpp"
