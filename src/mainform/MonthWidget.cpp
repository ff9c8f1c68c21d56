#include "mainform/MonthWidget.h"

#include "widgets/ClickableLabel.h"

#include <QGridLayout>
#include <QLocale>

MonthWidget::MonthWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    const QLocale locale(QStringLiteral("en_US"));
    for (int month = 1; month <= 12; ++month) {
        auto* cell = new ClickableLabel(this);
        cell->setObjectName(QStringLiteral("month_%1").arg(month));
        cell->setText(locale.monthName(month, QLocale::LongFormat));
        cell->setAlignment(Qt::AlignCenter);
        cell->setTextColor(Qt::black);
        cell->setHoverBackgroundColor(QColor(0xe0e0e0));
        cell->setContentsMargins(5, 0, 5, 0);
        layout->addWidget(cell, (month - 1) / 3, (month - 1) % 3);
        connect(cell, &ClickableLabel::clicked, this, [this, month] { emit clicked(month); });
    }
}

ClickableLabel* MonthWidget::monthCell(int month) const
{
    return findChild<ClickableLabel*>(QStringLiteral("month_%1").arg(month));
}

#include "moc_MonthWidget.cpp"
