#pragma once

class KeySequenceEditFocused;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;
class QWidget;

// The designer form of the settings page: its widgets, named as the style sheet and the page
// select them, in a grid of sections (system, interface, hotkeys, screenshots and video,
// troubleshooting). Every row has its label in column 1 and its controls in columns 2 to 4.
// setupUi builds them; retranslateUi sets their texts. The page owns the widgets through Qt
// parenting. GUI thread only.
struct Ui_SettingsForm {
    QVBoxLayout* verticalLayout = nullptr;
    QScrollArea* scrollArea = nullptr;
    QWidget* scrollAreaWidgetContents = nullptr;
    QGridLayout* gridLayout = nullptr;

    QPushButton* backButton = nullptr;
    QSpacerItem* backSpacer = nullptr;

    QLabel* systemSettingsLabel = nullptr;
    QCheckBox* launchOnStartupCheckBox = nullptr;
    QCheckBox* launchToTrayCheckBox = nullptr;
    QHBoxLayout* launchToTrayLayout = nullptr;
    QCheckBox* closeToTrayCheckBox = nullptr;
    QCheckBox* minimizeToTrayCheckBox = nullptr;

    QLabel* interfaceSettingLabel = nullptr;
    QPushButton* applyScalePushButton = nullptr;
    QLabel* interfaceSizeLabel = nullptr;
    QRadioButton* defaultScaleRadioButton = nullptr;
    QWidget* scaleWidget = nullptr;
    QHBoxLayout* scaleLayout = nullptr;
    QRadioButton* scaleRadioButtons[6] = {};
    QCheckBox* showTimeTrackingElementsCheckBox = nullptr;
    QCheckBox* showFloatingPanelWhileTimerCheckBox = nullptr;
    QCheckBox* showHintAboutApp = nullptr;

    QLabel* hotkeySettingLabel = nullptr;
    QLabel* startStopLabel = nullptr;
    KeySequenceEditFocused* startStopKeySequenceEdit = nullptr;
    QLabel* startStopKeyErrorLabel = nullptr;
    QLabel* captureFrameLabel = nullptr;
    KeySequenceEditFocused* captureFrameKeySequenceEdit = nullptr;
    QLabel* captureFrameKeyErrorLabel = nullptr;
    QLabel* videorecordLabel = nullptr;
    KeySequenceEditFocused* videorecordKeySequenceEdit = nullptr;
    QLabel* videorecordKeyErrorLabel = nullptr;
    QLabel* openTheAppLabel = nullptr;
    KeySequenceEditFocused* openTheAppKeySequenceEdit = nullptr;
    QLabel* openTheAppErrorLabel = nullptr;
    QLabel* screenshotsManagerLabel = nullptr;
    KeySequenceEditFocused* screenshotsKeySequenceEdit = nullptr;
    QLabel* screenshotsKeyErrorLabel = nullptr;

    QLabel* screenshotAndVideoSettingLabel = nullptr;
    QLabel* automaticallySelectToolLabel = nullptr;
    QComboBox* autoselectToolCombobox = nullptr;
    QLabel* screenshotRecordingsFolderLabel = nullptr;
    QLineEdit* recordingDirLineEdit = nullptr;
    QPushButton* browsePushButton = nullptr;
    QLabel* recordingControlsPositionLabel = nullptr;
    QComboBox* controlsPositionComboBox = nullptr;
    QLabel* mouseEffectOnVideoLabel = nullptr;
    QComboBox* effectOnVideoComboBox = nullptr;
    QLabel* showWhatITypeLabel = nullptr;
    QRadioButton* showItypeOnVideo = nullptr;
    QRadioButton* hideItypeOnVideo = nullptr;
    QLabel* showLastSelectedAreaLabel = nullptr;
    QRadioButton* showLastSelectedArea = nullptr;
    QRadioButton* hideLastSelectedArea = nullptr;
    QLabel* screenCaptureMethodLabel = nullptr;
    QComboBox* screenCaptureMethodComboBox = nullptr;
    QLabel* videorecordFPSLabel = nullptr;
    QComboBox* videorecordFPSComboBox = nullptr;
    QCheckBox* allowMovingAreaWhileRec = nullptr;
    QCheckBox* allowVideoEncodingHWAccelerationCheckBox = nullptr;
    QPushButton* startContinuousButton = nullptr;
    QCheckBox* allowContinuousRecord = nullptr;

    QLabel* troubleshootingLabel = nullptr;
    QLabel* appLogLabel = nullptr;
    QPushButton* showLogsPushButton = nullptr;
    QPushButton* showUpdateLogs = nullptr;
    QPushButton* sendLogsButton = nullptr;
    QLabel* currentVersionLabel = nullptr;
    QPushButton* changelogPushButton = nullptr;
    QPushButton* checkUpdatePushButton = nullptr;
    QPushButton* updatePushButton = nullptr;
    QPushButton* logoutPushButton = nullptr;
    QLabel* newVersionLabel = nullptr;
    QLabel* sendLogsStatus = nullptr;

    // The spacers before four of the sections, 55/15 of the base font size high.
    QSpacerItem* sectionSpacers[4] = {};

    void setupUi(QWidget* form);
    void retranslateUi(QWidget* form);
};
