#include "timetracking/CurrentTaskBarForm.h"

#include "widgets/ClickableLabel.h"
#include "widgets/ClickableWidget.h"
#include "widgets/ElidedLabel2.h"
#include "widgets/QuickLineEdit.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QStackedWidget>

namespace {

void setPolicy(QWidget* widget, QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical)
{
    QSizePolicy policy(horizontal, vertical);
    policy.setHeightForWidth(widget->sizePolicy().hasHeightForWidth());
    widget->setSizePolicy(policy);
}

} // namespace

void CurrentTaskBarForm::setupUi(QWidget* bar)
{
    bar->setObjectName(QStringLiteral("CurrentTaskBar"));
    bar->resize(1141, 76);
    setPolicy(bar, QSizePolicy::Preferred, QSizePolicy::Fixed);

    horizontalLayout_2 = new QHBoxLayout(bar);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);

    stackedWidget = new QStackedWidget(bar);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    setPolicy(stackedWidget, QSizePolicy::Preferred, QSizePolicy::Preferred);

    // Page 0: the task.
    pageTasks = new QWidget();
    pageTasks->setObjectName(QStringLiteral("pageTasks"));
    setPolicy(pageTasks, QSizePolicy::Preferred, QSizePolicy::Minimum);
    pageTaskLayout = new QHBoxLayout(pageTasks);
    pageTaskLayout->setObjectName(QStringLiteral("pageTaskLayout"));
    pageTaskLayout->setSpacing(0);
    pageTaskLayout->setContentsMargins(0, 0, 0, 0);
    startButtonLayout = new QHBoxLayout();
    startButtonLayout->setObjectName(QStringLiteral("startButtonLayout"));
    startButtonLayout->setContentsMargins(-1, -1, 0, -1);

    gridWidget = new ClickableWidget(pageTasks);
    gridWidget->setObjectName(QStringLiteral("gridWidget"));
    gridLayout = new QGridLayout(gridWidget);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(0);
    gridLayout->setContentsMargins(0, 0, 0, 0);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(6);
    projectLogoLabel = new QLabel(gridWidget);
    projectLogoLabel->setObjectName(QStringLiteral("projectLogoLabel"));
    setPolicy(projectLogoLabel, QSizePolicy::Preferred, QSizePolicy::Fixed);
    horizontalLayout->addWidget(projectLogoLabel);

    QFont bold;
    bold.setBold(true);
    bold.setWeight(75);
    taskNumLabel = new ClickableLabel(gridWidget);
    taskNumLabel->setObjectName(QStringLiteral("taskNumLabel"));
    setPolicy(taskNumLabel, QSizePolicy::Preferred, QSizePolicy::Fixed);
    taskNumLabel->setFont(bold);
    horizontalLayout->addWidget(taskNumLabel);

    taskLabel = new ClickableLabel(gridWidget);
    taskLabel->setObjectName(QStringLiteral("taskLabel"));
    setPolicy(taskLabel, QSizePolicy::Minimum, QSizePolicy::Fixed);
    taskLabel->setFont(bold);
    taskLabel->setStyleSheet(QString());
    horizontalLayout->addWidget(taskLabel);

    editNoteButton = new QPushButton(gridWidget);
    editNoteButton->setObjectName(QStringLiteral("editNoteButton"));
    horizontalLayout->addWidget(editNoteButton);

    taskEdit = new QuickLineEdit(gridWidget);
    taskEdit->setObjectName(QStringLiteral("taskEdit"));
    setPolicy(taskEdit, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    horizontalLayout->addWidget(taskEdit);
    horizontalLayout->addItem(new QSpacerItem(40, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    horizontalLayout->setStretch(3, 1);
    horizontalLayout->setStretch(4, 1);
    horizontalLayout->setStretch(5, 1);
    gridLayout->addLayout(horizontalLayout, 0, 0, 1, 4);

    timesHorizontalLayout = new QHBoxLayout();
    timesHorizontalLayout->setObjectName(QStringLiteral("timesHorizontalLayout"));
    timesHorizontalLayout->setContentsMargins(0, -1, -1, -1);
    bugLabel = new ClickableLabel(gridWidget);
    bugLabel->setObjectName(QStringLiteral("bugLabel"));
    timesHorizontalLayout->addWidget(bugLabel);
    bugSpacer = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    timesHorizontalLayout->addItem(bugSpacer);
    taskTimeNameLabel = new QLabel(gridWidget);
    taskTimeNameLabel->setObjectName(QStringLiteral("taskTimeNameLabel"));
    setPolicy(taskTimeNameLabel, QSizePolicy::Preferred, QSizePolicy::Minimum);
    timesHorizontalLayout->addWidget(taskTimeNameLabel);
    taskTimeLabel = new QLabel(gridWidget);
    taskTimeLabel->setObjectName(QStringLiteral("taskTimeLabel"));
    setPolicy(taskTimeLabel, QSizePolicy::Preferred, QSizePolicy::Minimum);
    timesHorizontalLayout->addWidget(taskTimeLabel);
    slashLabel = new QLabel(gridWidget);
    slashLabel->setObjectName(QStringLiteral("slashLabel"));
    timesHorizontalLayout->addWidget(slashLabel);
    bugTimeLabel = new QLabel(gridWidget);
    bugTimeLabel->setObjectName(QStringLiteral("bugTimeLabel"));
    setPolicy(bugTimeLabel, QSizePolicy::Preferred, QSizePolicy::Minimum);
    timesHorizontalLayout->addWidget(bugTimeLabel);
    timesHorizontalLayout->addItem(new QSpacerItem(40, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout->addLayout(timesHorizontalLayout, 1, 0, 1, 4);

    startButtonLayout->addWidget(gridWidget);
    startButtonLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    pageTaskLayout->addLayout(startButtonLayout);
    stackedWidget->addWidget(pageTasks);

    // Page 1: no usable task.
    pageNoTasks = new QWidget();
    pageNoTasks->setObjectName(QStringLiteral("pageNoTasks"));
    setPolicy(pageNoTasks, QSizePolicy::Preferred, QSizePolicy::Preferred);
    horizontalLayout_7 = new QHBoxLayout(pageNoTasks);
    horizontalLayout_7->setObjectName(QStringLiteral("horizontalLayout_7"));
    horizontalLayout_7->setSpacing(0);
    horizontalLayout_7->setContentsMargins(0, 0, 0, 0);
    gridLayout_3 = new QGridLayout();
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));
    gridLayout_3->setSpacing(0);
    gridLayout_3->setContentsMargins(-1, 8, -1, 8);
    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    noTasksLabel = new ElidedLabel2(pageNoTasks);
    noTasksLabel->setObjectName(QStringLiteral("noTasksLabel"));
    setPolicy(noTasksLabel, QSizePolicy::Preferred, QSizePolicy::Preferred);
    noTasksLabel->setFont(bold);
    noTasksLabel->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout_4->addWidget(noTasksLabel);
    gridLayout_3->addLayout(horizontalLayout_4, 2, 0, 1, 1);

    horizontalLayout_3 = new QHBoxLayout();
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(6);
    noPageTimeTodayLabel = new QLabel(pageNoTasks);
    noPageTimeTodayLabel->setObjectName(QStringLiteral("noPageTimeTodayLabel"));
    horizontalLayout_3->addWidget(noPageTimeTodayLabel);
    noPageTimeToday = new QLabel(pageNoTasks);
    noPageTimeToday->setObjectName(QStringLiteral("noPageTimeToday"));
    horizontalLayout_3->addWidget(noPageTimeToday);
    noPageSlash2Label = new QLabel(pageNoTasks);
    noPageSlash2Label->setObjectName(QStringLiteral("noPageSlash2Label"));
    horizontalLayout_3->addWidget(noPageSlash2Label);
    noPageBugToday = new QLabel(pageNoTasks);
    noPageBugToday->setObjectName(QStringLiteral("noPageBugToday"));
    horizontalLayout_3->addWidget(noPageBugToday);
    horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    gridLayout_3->addLayout(horizontalLayout_3, 3, 0, 1, 1);
    horizontalLayout_7->addLayout(gridLayout_3);

    notActiveButton = new QPushButton(pageNoTasks);
    notActiveButton->setObjectName(QStringLiteral("notActiveButton"));
    notActiveButton->setEnabled(false);
    horizontalLayout_7->addWidget(notActiveButton);
    stackedWidget->addWidget(pageNoTasks);

    horizontalLayout_2->addWidget(stackedWidget);

    retranslateUi(bar);
    stackedWidget->setCurrentIndex(0);
}

void CurrentTaskBarForm::retranslateUi(QWidget* bar)
{
    // The bar's translation context, so the texts keep their translations.
    bar->setWindowTitle(QCoreApplication::translate("CurrentTaskBar", "Form"));
    projectLogoLabel->setText(QStringLiteral("projectLogoLabel"));
    taskNumLabel->setText(QStringLiteral("taskNumLabel"));
    taskLabel->setText(QStringLiteral("taskLabel"));
    editNoteButton->setText(QStringLiteral("editNoteButton"));
    bugLabel->setText(QStringLiteral("bug"));
    taskTimeNameLabel->setText(QStringLiteral("taskTimeNameLabel"));
    taskTimeLabel->setText(QStringLiteral("taskTimeLabel"));
    slashLabel->setText(QStringLiteral("/"));
    bugTimeLabel->setText(QStringLiteral("bugTimeLabel"));
    noTasksLabel->setText(
        QCoreApplication::translate("CurrentTaskBar", "Please enter select a ticket to start working."));
    noPageTimeTodayLabel->setText(QCoreApplication::translate("CurrentTaskBar", "Time today:"));
    noPageTimeToday->setText(QStringLiteral("3h 22m"));
    noPageSlash2Label->setText(QStringLiteral("/"));
    noPageBugToday->setText(QStringLiteral("22m"));
    notActiveButton->setText(QCoreApplication::translate("CurrentTaskBar", "Start working"));
}
