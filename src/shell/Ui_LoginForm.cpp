#include "shell/Ui_LoginForm.h"

#include "widgets/ButtonLabel.h"
#include "widgets/LineEditNote.h"
#include "widgets/LinkLabel.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_LoginForm::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("LoginForm"));
    verticalLayout_4 = new QVBoxLayout(form);
    verticalLayout_4->setObjectName(QStringLiteral("verticalLayout_4"));
    verticalLayout_4->setSpacing(0);
    verticalLayout_4->setContentsMargins(0, 0, 0, 0);

    scrollArea = new QScrollArea(form);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));

    horizontalLayout = new QHBoxLayout(scrollAreaWidgetContents);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    verticalLayout_3 = new QVBoxLayout();
    verticalLayout_3->setObjectName(QStringLiteral("verticalLayout_3"));
    containerWidget = new QWidget(scrollAreaWidgetContents);
    containerWidget->setObjectName(QStringLiteral("containerWidget"));
    verticalLayout_2 = new QVBoxLayout(containerWidget);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));

    formFrame = new QFrame(containerWidget);
    formFrame->setObjectName(QStringLiteral("formFrame"));
    verticalLayout_5 = new QVBoxLayout(formFrame);
    verticalLayout_5->setObjectName(QStringLiteral("verticalLayout_5"));

    verticalLogoLayout = new QVBoxLayout();
    verticalLogoLayout->setObjectName(QStringLiteral("verticalLogoLayout"));
    logoLabel = new QLabel(formFrame);
    logoLabel->setObjectName(QStringLiteral("logoLabel"));
    verticalLogoLayout->addWidget(logoLabel);
    toviLabel = new QLabel(formFrame);
    toviLabel->setObjectName(QStringLiteral("toviLabel"));
    verticalLogoLayout->addWidget(toviLabel);
    verticalLayout_5->addLayout(verticalLogoLayout);

    nameSpacer = new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout_5->addItem(nameSpacer);

    emailLayout = new QVBoxLayout();
    emailLayout->setObjectName(QStringLiteral("emailLayout"));
    sessionNoteLabel = new QLabel(formFrame);
    sessionNoteLabel->setObjectName(QStringLiteral("sessionNoteLabel"));
    emailLayout->addWidget(sessionNoteLabel);
    emailLineEdit = new LineEditNote(formFrame);
    emailLineEdit->setObjectName(QStringLiteral("emailLineEdit"));
    emailLayout->addWidget(emailLineEdit);
    emailNoteLabel = new QLabel(formFrame);
    emailNoteLabel->setObjectName(QStringLiteral("emailNoteLabel"));
    emailLayout->addWidget(emailNoteLabel);
    verticalLayout_5->addLayout(emailLayout);
    passwordLayout = new QVBoxLayout();
    passwordLayout->setObjectName(QStringLiteral("passwordLayout"));
    passwordLineEdit = new LineEditNote(formFrame);
    passwordLineEdit->setObjectName(QStringLiteral("passwordLineEdit"));
    passwordLayout->addWidget(passwordLineEdit);
    passwordNoteLabel = new QLabel(formFrame);
    passwordNoteLabel->setObjectName(QStringLiteral("passwordNoteLabel"));
    passwordLayout->addWidget(passwordNoteLabel);
    verticalLayout_5->addLayout(passwordLayout);
    loginButton = new ButtonLabel(formFrame);
    loginButton->setObjectName(QStringLiteral("loginButton"));
    verticalLayout_5->addWidget(loginButton);

    buttonSpacer = new QSpacerItem(20, 45, QSizePolicy::Minimum, QSizePolicy::Fixed);
    verticalLayout_5->addItem(buttonSpacer);

    signupLabel = new LinkLabel(formFrame);
    signupLabel->setObjectName(QStringLiteral("signupLabel"));
    verticalLayout_5->addWidget(signupLabel);

    verticalLayout_2->addWidget(formFrame);
    verticalLayout_3->addWidget(containerWidget);
    verticalLayout_3->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    horizontalLayout->addLayout(verticalLayout_3);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout_4->addWidget(scrollArea);

    retranslateUi(form);
}

void Ui_LoginForm::retranslateUi(QWidget* form)
{
    form->setWindowTitle(QCoreApplication::translate("LoginForm", "Form"));
    logoLabel->setText(QCoreApplication::translate("LoginForm", "L"));
    toviLabel->setText(QCoreApplication::translate("LoginForm", "TOVI"));
    loginButton->setText(QCoreApplication::translate("LoginForm", "TextLabel"));
    signupLabel->setText(QCoreApplication::translate("LoginForm", "sign up"));
}
