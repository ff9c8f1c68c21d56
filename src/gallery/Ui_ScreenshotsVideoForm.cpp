#include "gallery/Ui_ScreenshotsVideoForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

void Ui_ScreenshotsVideoForm::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("ScreenshotsVideoForm"));
    form->resize(562, 333);
    form->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setSpacing(6);
    const QMargins margins = verticalLayout->contentsMargins();
    verticalLayout->setContentsMargins(margins.left(), 30, margins.right(), margins.bottom());

    horizontalLayout_2 = new QHBoxLayout;
    buttonBack = new QPushButton(form);
    buttonBack->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    horizontalLayout_2->addWidget(buttonBack);
    label = new QLabel(form);
    label->setStyleSheet(QStringLiteral("color: #C44512; background: transparent;"));
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalLayout_2->addWidget(label);
    horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_2->addItem(new QSpacerItem(1, 1, QSizePolicy::Fixed, QSizePolicy::Minimum));
    openAfterCombobox = new QComboBox(form);
    horizontalLayout_2->addWidget(openAfterCombobox);
    checkBoxVideos = new QCheckBox(form);
    horizontalLayout_2->addWidget(checkBoxVideos);
    checkBoxScreenshots = new QCheckBox(form);
    horizontalLayout_2->addWidget(checkBoxScreenshots);
    maxLoadedItems = new QComboBox(form);
    horizontalLayout_2->addWidget(maxLoadedItems);
    verticalLayout->addLayout(horizontalLayout_2);

    line = new QFrame(form);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setStyleSheet(QStringLiteral("QFrame { background: transparent; border: none;   border-bottom: 1px "
                                       "solid #dcdcdc;} "));
    verticalLayout->addWidget(line);

    horizontalLayout_3 = new QHBoxLayout;
    horizontalLayout_3->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    listWidget = new SlotGridView(form);
    horizontalLayout_3->addWidget(listWidget);
    verticalLayout->addLayout(horizontalLayout_3);

    verticalLayout->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Fixed));

    horizontalLayout = new QHBoxLayout;
    horizontalLayout->setSpacing(25);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonSelect = new QPushButton(form);
    horizontalLayout->addWidget(buttonSelect);
    buttonDelete = new QPushButton(form);
    horizontalLayout->addWidget(buttonDelete);
    buttonPrev = new QPushButton(form);
    horizontalLayout->addWidget(buttonPrev);
    buttonNext = new QPushButton(form);
    horizontalLayout->addWidget(buttonNext);
    thumbSelector = new QComboBox(form);
    horizontalLayout->addWidget(thumbSelector);
    horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    retranslateUi(form);
}

void Ui_ScreenshotsVideoForm::retranslateUi(QWidget* form)
{
    const auto tr = [](const char* text) {
        return QCoreApplication::translate("ScreenshotsVideoForm", text);
    };
    form->setWindowTitle(tr("Form"));
    buttonBack->setText(tr("Back"));
    label->setText(tr("<b>My Screenshots and Videos <b>"));
    checkBoxVideos->setText(tr("Videos"));
    checkBoxScreenshots->setText(tr("Screenshots"));
    buttonSelect->setText(tr("Select all"));
    buttonDelete->setText(tr("Delete selected"));
    buttonPrev->setText(tr("<"));
    buttonNext->setText(tr(">"));
}
