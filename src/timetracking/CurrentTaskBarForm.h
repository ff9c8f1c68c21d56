#pragma once

class ClickableLabel;
class ClickableWidget;
class ElidedLabel2;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QStackedWidget;
class QWidget;
class QuickLineEdit;

// The designer form of the current-task bar: its widgets and layouts, named as the form names
// them. setupUi builds them into the bar with the form's placeholder texts; the bar dresses and
// drives them. The bar owns the widgets through Qt parenting; this only points at them.
// GUI thread only.
struct CurrentTaskBarForm {
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* pageTasks = nullptr;
    QHBoxLayout* pageTaskLayout = nullptr;
    QHBoxLayout* startButtonLayout = nullptr;
    ClickableWidget* gridWidget = nullptr;
    QGridLayout* gridLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* projectLogoLabel = nullptr;
    ClickableLabel* taskNumLabel = nullptr;
    ClickableLabel* taskLabel = nullptr;
    QPushButton* editNoteButton = nullptr;
    QuickLineEdit* taskEdit = nullptr;
    QHBoxLayout* timesHorizontalLayout = nullptr;
    ClickableLabel* bugLabel = nullptr;
    QSpacerItem* bugSpacer = nullptr;
    QLabel* taskTimeNameLabel = nullptr;
    QLabel* taskTimeLabel = nullptr;
    QLabel* slashLabel = nullptr;
    QLabel* bugTimeLabel = nullptr;
    QWidget* pageNoTasks = nullptr;
    QHBoxLayout* horizontalLayout_7 = nullptr;
    QGridLayout* gridLayout_3 = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    ElidedLabel2* noTasksLabel = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QLabel* noPageTimeTodayLabel = nullptr;
    QLabel* noPageTimeToday = nullptr;
    QLabel* noPageSlash2Label = nullptr;
    QLabel* noPageBugToday = nullptr;
    QPushButton* notActiveButton = nullptr;

    // Builds the form into `bar` (its object name, size and policy too) and shows the task page.
    void setupUi(QWidget* bar);
    // Puts back the form's own texts, the placeholders included.
    void retranslateUi(QWidget* bar);
};
