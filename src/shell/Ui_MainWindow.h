#pragma once

class ClickableLabel;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// The designer form of the main window: the page stack between a header line and a status
// strip, and the page shown while the stored sign-in is checked. The window owns the widgets
// through Qt parenting. GUI thread only.
struct Ui_MainWindow {
    QWidget* centralWidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QFrame* headerLine = nullptr;
    // Hidden unless the service refused the live channel.
    QLabel* liveChannelNotice = nullptr;
    QStackedWidget* stackedWidget = nullptr;
    QWidget* checkingAuthenticationPage = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* checkingAuthenticationLabel = nullptr;
    QWidget* statusWidget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QWidget* widget = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    ClickableLabel* updateLabel = nullptr;
    QLabel* statusLabel = nullptr;

    void setupUi(QMainWindow* window);
    void retranslateUi(QMainWindow* window);
};
