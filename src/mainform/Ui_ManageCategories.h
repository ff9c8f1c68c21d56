#pragma once

class CheckBoxLabel;
class ClickableLabel;
class ManageCategoriesView;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The designer form of the categories page: a toolbar (check all, delete, move, show suggested,
// add new) over the tags grid. The page owns the widgets through Qt parenting. GUI thread only.
struct Ui_ManageCategories {
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    CheckBoxLabel* selected = nullptr;
    ClickableLabel* removeselected = nullptr;
    ClickableLabel* move = nullptr;
    CheckBoxLabel* suggested = nullptr;
    QPushButton* addnew = nullptr;
    ManageCategoriesView* tableView = nullptr;

    void setupUi(QWidget* page);
    void retranslateUi(QWidget* page);
};
