#include "shell/Ui_MainWindow.h"

#include "widgets/ClickableLabel.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QStackedWidget>
#include <QVBoxLayout>

void Ui_MainWindow::setupUi(QMainWindow* window)
{
    window->setObjectName(QStringLiteral("MainWindow"));
    window->resize(640, 480);
    centralWidget = new QWidget(window);
    centralWidget->setObjectName(QStringLiteral("centralWidget"));
    verticalLayout = new QVBoxLayout(centralWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    headerLine = new QFrame(centralWidget);
    headerLine->setObjectName(QStringLiteral("headerLine"));
    verticalLayout->addWidget(headerLine);

    liveChannelNotice = new QLabel(centralWidget);
    liveChannelNotice->setObjectName(QStringLiteral("liveChannelNotice"));
    liveChannelNotice->setWordWrap(true);
    liveChannelNotice->setAlignment(Qt::AlignCenter);
    liveChannelNotice->setStyleSheet(
        QStringLiteral("QLabel#liveChannelNotice { background-color: #fff3cd; color: #5c4400; padding: 6px; }"));
    liveChannelNotice->hide();
    verticalLayout->addWidget(liveChannelNotice);

    stackedWidget = new QStackedWidget(centralWidget);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setLineWidth(0);
    checkingAuthenticationPage = new QWidget();
    checkingAuthenticationPage->setObjectName(QStringLiteral("checkingAuthenticationPage"));
    gridLayout = new QGridLayout(checkingAuthenticationPage);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setSpacing(6);
    gridLayout->setContentsMargins(11, 11, 11, 11);
    checkingAuthenticationLabel = new QLabel(checkingAuthenticationPage);
    checkingAuthenticationLabel->setObjectName(QStringLiteral("checkingAuthenticationLabel"));
    checkingAuthenticationLabel->setAlignment(Qt::AlignCenter);
    gridLayout->addWidget(checkingAuthenticationLabel, 0, 0);
    stackedWidget->addWidget(checkingAuthenticationPage);
    verticalLayout->addWidget(stackedWidget);

    statusWidget = new QWidget(centralWidget);
    statusWidget->setObjectName(QStringLiteral("statusWidget"));
    statusWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    horizontalLayout = new QHBoxLayout(statusWidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    widget = new QWidget(statusWidget);
    widget->setObjectName(QStringLiteral("widget"));
    horizontalLayout_2 = new QHBoxLayout(widget);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(6);
    int left = 0, top = 0, right = 0, bottom = 0;
    horizontalLayout_2->getContentsMargins(&left, &top, &right, &bottom);
    horizontalLayout_2->setContentsMargins(0, 0, 0, bottom);
    updateLabel = new ClickableLabel(widget);
    updateLabel->setObjectName(QStringLiteral("updateLabel"));
    updateLabel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    horizontalLayout_2->addWidget(updateLabel);
    statusLabel = new QLabel(widget);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    horizontalLayout_2->addWidget(statusLabel);
    horizontalLayout->addWidget(widget);
    verticalLayout->addWidget(statusWidget);

    window->setCentralWidget(centralWidget);
    retranslateUi(window);
}

void Ui_MainWindow::retranslateUi(QMainWindow* window)
{
    window->setWindowTitle(QCoreApplication::translate("MainWindow", "MainWindow"));
    checkingAuthenticationLabel->setText(QCoreApplication::translate("MainWindow", "Checking authentication..."));
    liveChannelNotice->setText(QCoreApplication::translate(
        "MainWindow", "Live updates are paused: the service refused this session's live channel. Tovi keeps "
                      "trying; signing in again turns them back on."));
    updateLabel->setText(QString());
    statusLabel->setText(QString());
}
