#include "mainform/Ui_MainForm.h"

#include "comments/CommentsView.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketNameEditCompleter.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBox.h"
#include "widgets/HintWidget.h"
#include "widgets/HoveringListView.h"
#include "widgets/InnerShadowWidget.h"
#include "widgets/SyncButton.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

} // namespace

void Ui_MainForm::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("MainForm"));
    form->resize(707, 410);

    horizontalLayout_3 = named(new QHBoxLayout(form), "horizontalLayout_3");
    horizontalLayout_3->setSpacing(0);
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);

    leftPaneVerticalLayout = named(new QVBoxLayout(), "leftPaneVerticalLayout");
    leftPaneVerticalLayout->setSpacing(0);
    projectsListView = named(new HoveringListView(form), "projectsListView");
    projectsListView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    leftPaneVerticalLayout->addWidget(projectsListView);
    chatLabel = named(new ClickableLabel(form), "chatLabel");
    leftPaneVerticalLayout->addWidget(chatLabel);
    companyChangeLabel = named(new ClickableLabel(form), "companyChangeLabel");
    leftPaneVerticalLayout->addWidget(companyChangeLabel);
    avatarLabel = named(new ClickableLabel(form), "avatarLabel");
    leftPaneVerticalLayout->addWidget(avatarLabel);
    horizontalLayout_3->addLayout(leftPaneVerticalLayout);

    verticalLine = named(new QFrame(form), "verticalLine");
    verticalLine->setFrameShape(QFrame::VLine);
    horizontalLayout_3->addWidget(verticalLine);

    splitter = named(new QSplitter(form), "splitter");
    splitter->setOrientation(Qt::Horizontal);
    splitter->setChildrenCollapsible(false);
    splitter->setMouseTracking(true);
    layoutWidget = named(new QWidget(splitter), "layoutWidget");
    verticalLayout = named(new QVBoxLayout(layoutWidget), "verticalLayout");
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    taskbarContainerWidget = named(new QWidget(layoutWidget), "taskbarContainerWidget");
    taskbarContainerWidget->setAutoFillBackground(true);
    verticalLayout->addWidget(taskbarContainerWidget);
    horizontalLine = named(new QFrame(layoutWidget), "horizontalLine");
    horizontalLine->setFrameShape(QFrame::HLine);
    verticalLayout->addWidget(horizontalLine);

    ticketsWidget = named(new InnerShadowWidget(layoutWidget), "ticketsWidget");
    ticketsHorizontalLayout = named(new QHBoxLayout(ticketsWidget), "ticketsHorizontalLayout");
    ticketsHorizontalLayout->setSpacing(0);
    ticketsHorizontalLayout->setContentsMargins(0, 0, 0, 0);
    ticketsStackedWidget = named(new QStackedWidget(ticketsWidget), "ticketsStackedWidget");
    ticketsHorizontalLayout->addWidget(ticketsStackedWidget);
    verticalLayout->addWidget(ticketsWidget);

    // Page 1: the tickets list with its hint and control bar.
    ticketsListPage = named(new QWidget(), "ticketsListPage");
    verticalLayout_2 = named(new QVBoxLayout(ticketsListPage), "verticalLayout_2");
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);
    ticketsListView = named(new HoveringListView(ticketsListPage), "ticketsListView");
    ticketsListView->setContextMenuPolicy(Qt::PreventContextMenu);
    ticketsListView->setFrameShape(QFrame::NoFrame);
    verticalLayout_2->addWidget(ticketsListView);
    hintWidget = named(new HintWidget(ticketsListPage), "hintWidget");
    verticalLayout_2->addWidget(hintWidget);
    controlBarWidget = named(new QWidget(ticketsListPage), "controlBarWidget");
    controlBarWidget->resize(440, 50);
    controlLayout = named(new QVBoxLayout(controlBarWidget), "controlLayout");
    controlLayout->setSpacing(6);
    int left = 0, top = 0, right = 0, bottom = 0;
    controlLayout->getContentsMargins(&left, &top, &right, &bottom);
    controlLayout->setContentsMargins(left, top, right, 6);
    controlLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout = named(new QHBoxLayout(), "horizontalLayout");
    horizontalLayout->setSpacing(6);
    horizontalLayout->getContentsMargins(&left, &top, &right, &bottom);
    horizontalLayout->setContentsMargins(left, top, right, 6);
    syncLabel = named(new SyncButton(controlBarWidget), "syncLabel");
    horizontalLayout->addWidget(syncLabel);
    filtersStackedWidget = named(new QStackedWidget(controlBarWidget), "filtersStackedWidget");
    filtersPage = named(new QWidget(), "filtersPage");
    horizontalLayout_4 = named(new QHBoxLayout(filtersPage), "horizontalLayout_4");
    horizontalLayout_4->setContentsMargins(0, 0, 0, 0);
    ticketFilter = named(new ComboBox(filtersPage), "ticketFilter");
    horizontalLayout_4->addWidget(ticketFilter);
    assigneeFilter = named(new ComboBox(filtersPage), "assigneeFilter");
    horizontalLayout_4->addWidget(assigneeFilter);
    horizontalLayout_4->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    filtersStackedWidget->addWidget(filtersPage);
    keywordSearchPage = named(new QWidget(), "keywordSearchPage");
    horizontalLayout_5 = named(new QHBoxLayout(keywordSearchPage), "horizontalLayout_5");
    horizontalLayout_5->setContentsMargins(0, 0, 0, 0);
    keywordLineEdit = named(new QLineEdit(keywordSearchPage), "keywordLineEdit");
    horizontalLayout_5->addWidget(keywordLineEdit);
    filtersStackedWidget->addWidget(keywordSearchPage);
    filtersStackedWidget->setCurrentWidget(keywordSearchPage);
    horizontalLayout->addWidget(filtersStackedWidget);
    keywordSearchLabel = named(new ClickableLabel(controlBarWidget), "keywordSearchLabel");
    horizontalLayout->addWidget(keywordSearchLabel);
    controlLayout->addLayout(horizontalLayout);
    verticalLayout_2->addWidget(controlBarWidget);
    messageLabel = named(new QLabel(ticketsListPage), "messageLabel");
    messageLabel->setAlignment(Qt::AlignCenter);
    verticalLayout_2->addWidget(messageLabel);
    ticketsStackedWidget->addWidget(ticketsListPage);

    // Page 2: new projects announced.
    joinProjectNotificationPage = named(new QWidget(), "joinProjectNotificationPage");
    layoutJoinProject = named(new QVBoxLayout(joinProjectNotificationPage), "layoutJoinProject");
    ticketsStackedWidget->addWidget(joinProjectNotificationPage);

    // Page 3: the project's tags.
    manageCategoriesPage = named(new QWidget(), "manageCategoriesPage");
    layoutCatetories = named(new QVBoxLayout(manageCategoriesPage), "layoutCatetories");
    ticketsStackedWidget->addWidget(manageCategoriesPage);

    // Page 4: a ticket's discussion.
    ticketCommentsPage = named(new QWidget(), "ticketCommentsPage");
    verticalLayout_3 = named(new QVBoxLayout(ticketCommentsPage), "verticalLayout_3");
    verticalLayout_3->setSpacing(0);
    commentsControlBarWidget = named(new QWidget(ticketCommentsPage), "commentsControlBarWidget");
    commentsControlBarWidgetLayout =
        named(new QHBoxLayout(commentsControlBarWidget), "commentsControlBarWidgetLayout");
    commentsControlBarWidgetLayout->setContentsMargins(0, 0, 0, 0);
    editTags = named(new ClickableLabel(commentsControlBarWidget), "editTags");
    commentsControlBarWidgetLayout->addWidget(editTags);
    projectLogo = named(new QLabel(commentsControlBarWidget), "projectLogo");
    commentsControlBarWidgetLayout->addWidget(projectLogo);
    addTag = named(new ClickableLabel(commentsControlBarWidget), "addTag");
    commentsControlBarWidgetLayout->addWidget(addTag);
    number = named(new QLabel(commentsControlBarWidget), "number");
    QFont bold = number->font();
    bold.setBold(true);
    number->setFont(bold);
    number->setAlignment(Qt::AlignCenter);
    commentsControlBarWidgetLayout->addWidget(number);
    tag = named(new TagLabel(commentsControlBarWidget), "tag");
    commentsControlBarWidgetLayout->addWidget(tag);
    ticketNameLabel = named(new TicketNameEditCompleter(commentsControlBarWidget), "ticketNameLabel");
    ticketNameLabel->setReadOnly(true);
    ticketNameLabel->setStyleSheet(QStringLiteral("background: transparent; border: none; padding-left: 0px;"));
    commentsControlBarWidgetLayout->addWidget(ticketNameLabel, 1);
    star = named(new ClickableLabel(commentsControlBarWidget), "star");
    commentsControlBarWidgetLayout->addWidget(star);
    bug = named(new ClickableLabel(commentsControlBarWidget), "bug");
    commentsControlBarWidgetLayout->addWidget(bug);
    priorityLabel = named(new ClickableLabel(commentsControlBarWidget), "priorityLabel");
    commentsControlBarWidgetLayout->addWidget(priorityLabel);
    verticalLayout_3->addWidget(commentsControlBarWidget);
    commentsView = named(new CommentsView(ticketCommentsPage), "commentsView");
    verticalLayout_3->addWidget(commentsView);
    ticketsStackedWidget->addWidget(ticketCommentsPage);

    splitter->addWidget(layoutWidget);
    horizontalLayout_3->addWidget(splitter);
    horizontalLayout_3->setStretch(1, 1);
    horizontalLayout_3->setStretch(2, 1);

    retranslateUi(form);
}

void Ui_MainForm::retranslateUi(QWidget* form)
{
    auto text = [](const char* source) { return QCoreApplication::translate("MainForm", source); };
    form->setWindowTitle(text("Form"));
    chatLabel->setText(text("TextLabel"));
    avatarLabel->setText(text("Avatar"));
    syncLabel->setText(text("Sync"));
    keywordSearchLabel->setText(text("Search"));
    editTags->setText(text("editTag"));
    projectLogo->setText(text("logo"));
    addTag->setText(text("addTag"));
    number->setText(text("number"));
    ticketNameLabel->setText(text("TicketName"));
    star->setText(text("star"));
    bug->setText(text("bug"));
}
