#pragma once

class ClickableLabel;
class CommentEditor;
class CommentsView;
class ComboBox;
class HintWidget;
class HoveringListView;
class InnerShadowWidget;
class JoinProjectNotification;
class ManageCategories;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSplitter;
class QStackedWidget;
class QVBoxLayout;
class QWidget;
class SyncButton;
class TagLabel;
class TicketNameEditCompleter;

// The designer form of the main form: the projects column, the splitter with the current-task
// bar and the ticket stack (tickets list, join notice, categories, discussion). setupUi builds
// the tree with the form's placeholder texts; the form dresses and drives it. The form owns the
// widgets through Qt parenting. GUI thread only.
struct Ui_MainForm {
    QHBoxLayout* horizontalLayout_3 = nullptr;
    QVBoxLayout* leftPaneVerticalLayout = nullptr;
    HoveringListView* projectsListView = nullptr;
    ClickableLabel* chatLabel = nullptr;
    ClickableLabel* companyChangeLabel = nullptr;
    ClickableLabel* avatarLabel = nullptr;
    QFrame* verticalLine = nullptr;
    QSplitter* splitter = nullptr;
    QWidget* layoutWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QWidget* taskbarContainerWidget = nullptr;
    QFrame* horizontalLine = nullptr;
    InnerShadowWidget* ticketsWidget = nullptr;
    QHBoxLayout* ticketsHorizontalLayout = nullptr;
    QStackedWidget* ticketsStackedWidget = nullptr;

    QWidget* ticketsListPage = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    HoveringListView* ticketsListView = nullptr;
    HintWidget* hintWidget = nullptr;
    QWidget* controlBarWidget = nullptr;
    QVBoxLayout* controlLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    SyncButton* syncLabel = nullptr;
    QStackedWidget* filtersStackedWidget = nullptr;
    QWidget* filtersPage = nullptr;
    QHBoxLayout* horizontalLayout_4 = nullptr;
    ComboBox* ticketFilter = nullptr;
    ComboBox* assigneeFilter = nullptr;
    QWidget* keywordSearchPage = nullptr;
    QHBoxLayout* horizontalLayout_5 = nullptr;
    QLineEdit* keywordLineEdit = nullptr;
    ClickableLabel* keywordSearchLabel = nullptr;
    QLabel* messageLabel = nullptr;

    QWidget* joinProjectNotificationPage = nullptr;
    QVBoxLayout* layoutJoinProject = nullptr;
    // Built by the form on first need (MainForm::joinProjectNotice).
    JoinProjectNotification* joinProject = nullptr;

    QWidget* manageCategoriesPage = nullptr;
    QVBoxLayout* layoutCatetories = nullptr;
    // Built by the form on first need (MainForm::manageCategories).
    ManageCategories* manageCategories = nullptr;

    QWidget* ticketCommentsPage = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QWidget* commentsControlBarWidget = nullptr;
    QHBoxLayout* commentsControlBarWidgetLayout = nullptr;
    ClickableLabel* editTags = nullptr;
    QLabel* projectLogo = nullptr;
    ClickableLabel* addTag = nullptr;
    QLabel* number = nullptr;
    TagLabel* tag = nullptr;
    TicketNameEditCompleter* ticketNameLabel = nullptr;
    ClickableLabel* star = nullptr;
    ClickableLabel* bug = nullptr;
    ClickableLabel* priorityLabel = nullptr;
    CommentsView* commentsView = nullptr;
    // Built by the form on first need (MainForm::commentEditor).
    CommentEditor* commentEditor = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};
