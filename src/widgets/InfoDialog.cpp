#include "widgets/InfoDialog.h"

#include "widgets/UiMetrics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

InfoDialog::InfoDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("InfoDialog"));
    resize(529, 209);

    // The message sits centred between two flexible gaps, the button centred below it.
    auto* verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->addItem(new QSpacerItem(20, 54, QSizePolicy::Minimum, QSizePolicy::Expanding));

    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    verticalLayout->addWidget(m_label);

    verticalLayout->addItem(new QSpacerItem(20, 53, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_closeButton = new QPushButton(this);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    horizontalLayout->addWidget(m_closeButton);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    retranslateUi();
    QMetaObject::connectSlotsByName(this);

    setWindowFlags((windowFlags() | Qt::WindowStaysOnTopHint) & ~Qt::WindowContextHelpButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(UiMetrics::appStyleSheet);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    setWindowTitle(tr("Tovi"));
    m_label->setAlignment(Qt::AlignCenter);
}

void InfoDialog::setText(const QString& text) { m_label->setText(text); }

void InfoDialog::setTitle(const QString& title) { setWindowTitle(title); }

void InfoDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void InfoDialog::on_closeButton_clicked() { accept(); }

void InfoDialog::retranslateUi()
{
    setWindowTitle(tr("Dialog"));
    m_label->setText(tr("TextLabel"));
    m_closeButton->setText(tr("Close"));
}

#include "moc_InfoDialog.cpp"
