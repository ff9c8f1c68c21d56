#pragma once

#include "gallery/SlotGridView.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

// The designer form of the gallery page: header row (title, open-after choice, the two mode
// boxes, the items choice), a line, the grid, and the bottom row (select all, delete, previous,
// next, thumbnail size). setupUi builds it into the page; the page dresses and drives it.
// GUI thread only.
struct Ui_ScreenshotsVideoForm {
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QPushButton* buttonBack = nullptr;
    QLabel* label = nullptr;
    QComboBox* openAfterCombobox = nullptr;
    QCheckBox* checkBoxVideos = nullptr;
    QCheckBox* checkBoxScreenshots = nullptr;
    QComboBox* maxLoadedItems = nullptr;
    QFrame* line = nullptr;
    QHBoxLayout* horizontalLayout_3 = nullptr;
    SlotGridView* listWidget = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QPushButton* buttonSelect = nullptr;
    QPushButton* buttonDelete = nullptr;
    QPushButton* buttonPrev = nullptr;
    QPushButton* buttonNext = nullptr;
    QComboBox* thumbSelector = nullptr;

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};
