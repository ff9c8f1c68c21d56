#include "mainform/Ui_ManageCategories.h"

#include "mainform/ManageCategoriesView.h"
#include "widgets/CheckBoxLabel.h"
#include "widgets/ClickableLabel.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

} // namespace

void Ui_ManageCategories::setupUi(QWidget* page)
{
    page->setObjectName(QStringLiteral("ManageCategories"));
    page->resize(400, 300);

    verticalLayout = named(new QVBoxLayout(page), "verticalLayout");
    widget = named(new QWidget(page), "widget");
    widget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    horizontalLayout = named(new QHBoxLayout(widget), "horizontalLayout");

    selected = named(new CheckBoxLabel(widget), "selected");
    selected->setFrameShape(QFrame::StyledPanel);
    selected->setFrameShadow(QFrame::Raised);
    horizontalLayout->addWidget(selected);
    removeselected = named(new ClickableLabel(widget), "removeselected");
    horizontalLayout->addWidget(removeselected);
    move = named(new ClickableLabel(widget), "move");
    horizontalLayout->addWidget(move);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    suggested = named(new CheckBoxLabel(widget), "suggested");
    suggested->setFrameShape(QFrame::StyledPanel);
    suggested->setFrameShadow(QFrame::Raised);
    horizontalLayout->addWidget(suggested);
    horizontalLayout->addItem(new QSpacerItem(60, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    addnew = named(new QPushButton(widget), "addnew");
    horizontalLayout->addWidget(addnew);
    verticalLayout->addWidget(widget);

    tableView = named(new ManageCategoriesView(page), "tableView");
    tableView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    tableView->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    verticalLayout->addWidget(tableView);
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    retranslateUi(page);
}

void Ui_ManageCategories::retranslateUi(QWidget* page)
{
    auto text = [](const char* source) { return QCoreApplication::translate("ManageCategories", source); };
    page->setWindowTitle(text("Form"));
    removeselected->setText(text("x"));
    move->setText(text("m"));
    addnew->setText(text("Add new"));
}
