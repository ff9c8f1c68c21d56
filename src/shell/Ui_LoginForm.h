#pragma once

class ButtonLabel;
class LineEditNote;
class LinkLabel;
class QFrame;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

// The designer form of the sign-in page: its widgets and layouts, named as the form's style
// sheet selects them. setupUi builds them into the page with the form's placeholder texts; the
// page dresses and drives them. The page owns the widgets through Qt parenting. GUI thread only.
struct Ui_LoginForm {
    QVBoxLayout* verticalLayout_4 = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QVBoxLayout* verticalLayout_3 = nullptr;
    QWidget* containerWidget = nullptr;
    QVBoxLayout* verticalLayout_2 = nullptr;
    QFrame* formFrame = nullptr;
    QVBoxLayout* verticalLayout_5 = nullptr;
    QVBoxLayout* verticalLogoLayout = nullptr;
    QLabel* logoLabel = nullptr;
    QLabel* toviLabel = nullptr;
    QSpacerItem* nameSpacer = nullptr;
    // Each field above the note that says what is wrong with it; above the e-mail field, the
    // note that the last session ended at the service.
    QVBoxLayout* emailLayout = nullptr;
    QLabel* sessionNoteLabel = nullptr;
    LineEditNote* emailLineEdit = nullptr;
    QLabel* emailNoteLabel = nullptr;
    QVBoxLayout* passwordLayout = nullptr;
    LineEditNote* passwordLineEdit = nullptr;
    QLabel* passwordNoteLabel = nullptr;
    ButtonLabel* loginButton = nullptr;
    QSpacerItem* buttonSpacer = nullptr;
    LinkLabel* signupLabel = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};
