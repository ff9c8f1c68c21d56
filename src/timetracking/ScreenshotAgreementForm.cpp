#include "timetracking/ScreenshotAgreementForm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

ScreenshotAgreementForm::ScreenshotAgreementForm(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScreenshotAgreementForm"));
    resize(512, 343);

    // The text and the button row sit centred between two flexible gaps.
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->addItem(new QSpacerItem(20, 68, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setAlignment(Qt::AlignCenter);
    verticalLayout->addWidget(m_label);

    verticalLayout->addItem(new QSpacerItem(20, 28, QSizePolicy::Minimum, QSizePolicy::Fixed));

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_noAgreeButton = new QPushButton(this);
    m_noAgreeButton->setObjectName(QStringLiteral("noAgreeButton"));
    horizontalLayout->addWidget(m_noAgreeButton);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_agreeButton = new QPushButton(this);
    m_agreeButton->setObjectName(QStringLiteral("agreeButton"));
    horizontalLayout->addWidget(m_agreeButton);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    verticalLayout->addItem(new QSpacerItem(20, 67, QSizePolicy::Minimum, QSizePolicy::Expanding));

    retranslateUi();
    QMetaObject::connectSlotsByName(this);

    m_noAgreeButton->setCursor(Qt::PointingHandCursor);
    m_agreeButton->setCursor(Qt::PointingHandCursor);
    // The refusal is the red one.
    setStyleSheet(QStringLiteral(" QPushButton#noAgreeButton{ background: red }"));
}

void ScreenshotAgreementForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void ScreenshotAgreementForm::on_agreeButton_clicked() { emit agree(); }

void ScreenshotAgreementForm::on_noAgreeButton_clicked() { emit noAgree(); }

void ScreenshotAgreementForm::retranslateUi()
{
    setWindowTitle(tr("Form"));
    m_label->setText(tr("Please note that Tovi randomly takes fullscreen \nscreenshots or short videos "
                        "while you are working.\n\nYou will be able to delete any screenshot later.\n\n"
                        "Tovi doesn't make screenshots while the timer is off."));
    m_noAgreeButton->setText(tr("I don't agree"));
    m_agreeButton->setText(tr("I agree, start the timer"));
}

#include "moc_ScreenshotAgreementForm.cpp"
