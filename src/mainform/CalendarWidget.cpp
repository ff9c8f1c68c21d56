#include "mainform/CalendarWidget.h"

#include "mainform/Calendar.h"
#include "mainform/MonthWidget.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>

CalendarWidget::CalendarWidget(QWidget* parent)
    : PopupFrame(QStringLiteral("calendar"), parent)
    , m_calendar(new Calendar(this))
    , m_monthWidget(new MonthWidget(this))
    , m_prevLabel(new ClickableLabel(this))
    , m_titleLabel(new ClickableLabel(this))
    , m_nextLabel(new ClickableLabel(this))
{

    const int rowHeight = UiMetrics::size(30);
    m_prevLabel->setText(QStringLiteral("<"));
    m_nextLabel->setText(QStringLiteral(">"));
    for (ClickableLabel* arrow : {m_prevLabel, m_nextLabel}) {
        arrow->setContentsMargins(UiMetrics::size(10), 0, UiMetrics::size(10), 0);
        arrow->setAlignment(Qt::AlignCenter);
    }
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    for (ClickableLabel* label : {m_prevLabel, m_titleLabel, m_nextLabel}) {
        label->setFixedHeight(rowHeight);
        label->setTextColor(Qt::black);
        label->setHoverBackgroundColor(QColor(0xe0e0e0));
    }

    auto* header = new QHBoxLayout;
    header->addWidget(m_prevLabel);
    header->addWidget(m_titleLabel);
    header->addWidget(m_nextLabel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(m_monthWidget);
    layout->addWidget(m_calendar);
    m_monthWidget->hide();
    updateTitle();

    connect(m_prevLabel, &ClickableLabel::clicked, this, [this] { step(-1); });
    connect(m_nextLabel, &ClickableLabel::clicked, this, [this] { step(1); });
    connect(m_titleLabel, &ClickableLabel::clicked, this, &CalendarWidget::toggleView);
    connect(m_monthWidget, &MonthWidget::clicked, this, &CalendarWidget::chooseMonth);
    connect(m_calendar, &Calendar::clicked, this, &CalendarWidget::clicked);
}

bool CalendarWidget::isMonthView() const
{
    return !m_monthWidget->isHidden();
}

void CalendarWidget::setToday(const QDate& today)
{
    m_calendar->setDate(today);
    m_calendar->setToday(today);
    updateTitle();
}

void CalendarWidget::updateTitle()
{
    const QLocale locale(QStringLiteral("en_US"));
    const QDate date = m_calendar->date();
    const QString year = date.toString(QStringLiteral("yyyy"));
    m_titleLabel->setText(isMonthView() ? year
                                        : QStringLiteral("%1 %2").arg(locale.monthName(date.month(), QLocale::ShortFormat), year));
}

void CalendarWidget::step(int direction)
{
    const QDate date = m_calendar->date();
    if (isMonthView()) {
        m_calendar->setDate(date.addYears(direction));
    } else {
        const QDate first(date.year(), date.month(), 1);
        m_calendar->setDate(first.addMonths(direction));
    }
    updateTitle();
    m_calendar->refresh();
}

void CalendarWidget::toggleView()
{
    if (isMonthView()) {
        showDayView();
        return;
    }
    m_calendar->hide();
    m_monthWidget->show();
    updateTitle();
}

void CalendarWidget::showDayView()
{
    m_monthWidget->hide();
    m_calendar->show();
    updateTitle();
}

void CalendarWidget::chooseMonth(int month)
{
    m_calendar->setDate(QDate(m_calendar->date().year(), month, 1));
    m_calendar->refresh();
    showDayView();
}

#include "moc_CalendarWidget.cpp"
