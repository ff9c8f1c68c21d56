#include "shell/Ui_SettingsForm.h"

#include "shell/KeySequenceEditFocused.h"
#include "widgets/UiMetrics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

template <typename T>
T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

QLabel* sectionTitle(QWidget* parent, const char* name)
{
    QLabel* label = named(new QLabel(parent), name);
    QFont font = label->font();
    font.setWeight(75);
    label->setFont(font);
    return label;
}

// The editor, its status and a spacer taking the extra width, under the other rows' controls.
QHBoxLayout* hotkeyRow(KeySequenceEditFocused* editor, QLabel* status)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(UiMetrics::size(10));
    row->addWidget(editor);
    row->addWidget(status);
    row->addStretch(1);
    return row;
}

} // namespace

void Ui_SettingsForm::setupUi(QWidget* form)
{
    form->setObjectName(QStringLiteral("SettingsForm"));
    form->resize(800, 758);
    verticalLayout = named(new QVBoxLayout(form), "verticalLayout");
    const QMargins margins = verticalLayout->contentsMargins();
    verticalLayout->setContentsMargins(9, 9, margins.right(), 9);

    scrollArea = named(new QScrollArea(form), "scrollArea");
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollArea->setWidgetResizable(true);
    scrollAreaWidgetContents = named(new QWidget(), "scrollAreaWidgetContents");
    gridLayout = named(new QGridLayout(scrollAreaWidgetContents), "gridLayout");
    QWidget* page = scrollAreaWidgetContents;
    QGridLayout* grid = gridLayout;
    int row = 0;

    backButton = named(new QPushButton(page), "backButton");
    backSpacer = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    grid->addWidget(backButton, row, 1);
    grid->addItem(backSpacer, row, 2);
    ++row;

    // System settings.
    systemSettingsLabel = sectionTitle(page, "systemSettingsLabel");
    grid->addWidget(systemSettingsLabel, row++, 1, 1, 4);
    launchOnStartupCheckBox = named(new QCheckBox(page), "launchOnStartupCheckBox");
    grid->addWidget(launchOnStartupCheckBox, row++, 2, 1, 3);
    launchToTrayCheckBox = named(new QCheckBox(page), "launchToTrayCheckBox");
    launchToTrayLayout = new QHBoxLayout();
    launchToTrayLayout->setContentsMargins(UiMetrics::size(25), 0, 0, 0);
    launchToTrayLayout->addWidget(launchToTrayCheckBox);
    launchToTrayLayout->addStretch(1);
    grid->addLayout(launchToTrayLayout, row++, 2, 1, 3);
    closeToTrayCheckBox = named(new QCheckBox(page), "closeToTrayCheckBox");
    grid->addWidget(closeToTrayCheckBox, row++, 2, 1, 3);
    minimizeToTrayCheckBox = named(new QCheckBox(page), "minimizeToTrayCheckBox");
    grid->addWidget(minimizeToTrayCheckBox, row++, 2, 1, 3);

    const int gap = qRound(55.0 * UiMetrics::basePixelSize / 15.0);
    sectionSpacers[0] = new QSpacerItem(10, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid->addItem(sectionSpacers[0], row++, 1);

    // Interface settings.
    interfaceSettingLabel = sectionTitle(page, "interfaceSettingLabel");
    grid->addWidget(interfaceSettingLabel, row, 1, 1, 3);
    applyScalePushButton = named(new QPushButton(page), "applyScalePushButton");
    grid->addWidget(applyScalePushButton, row++, 4, Qt::AlignLeft);
    interfaceSizeLabel = named(new QLabel(page), "interfaceSizeLabel");
    grid->addWidget(interfaceSizeLabel, row, 1);
    defaultScaleRadioButton = named(new QRadioButton(page), "defaultScaleRadioButton");
    grid->addWidget(defaultScaleRadioButton, row++, 2, 1, 3);
    scaleWidget = named(new QWidget(page), "scaleWidget");
    scaleLayout = new QHBoxLayout(scaleWidget);
    scaleLayout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 6; ++i) {
        scaleRadioButtons[i] = new QRadioButton(scaleWidget);
        scaleRadioButtons[i]->setObjectName(QStringLiteral("scale%1RadioButton").arg(i));
        scaleLayout->addWidget(scaleRadioButtons[i]);
    }
    scaleLayout->addStretch(1);
    grid->addWidget(scaleWidget, row++, 2, 1, 3);
    showTimeTrackingElementsCheckBox = named(new QCheckBox(page), "showTimeTrackingElementsCheckBox");
    grid->addWidget(showTimeTrackingElementsCheckBox, row++, 2, 1, 3);
    showFloatingPanelWhileTimerCheckBox = named(new QCheckBox(page), "showFloatingPanelWhileTimerCheckBox");
    grid->addWidget(showFloatingPanelWhileTimerCheckBox, row++, 2, 1, 3);
    showHintAboutApp = named(new QCheckBox(page), "showHintAboutApp");
    grid->addWidget(showHintAboutApp, row++, 2, 1, 3);

    sectionSpacers[1] = new QSpacerItem(10, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid->addItem(sectionSpacers[1], row++, 1);

    // Hotkeys.
    hotkeySettingLabel = sectionTitle(page, "hotkeySettingLabel");
    grid->addWidget(hotkeySettingLabel, row++, 1, 1, 4);
    const auto addHotkey = [&](QLabel*& label, const char* labelName, KeySequenceEditFocused*& editor,
                               const char* editorName, QLabel*& status, const char* statusName) {
        label = named(new QLabel(page), labelName);
        editor = named(new KeySequenceEditFocused(page), editorName);
        status = named(new QLabel(page), statusName);
        grid->addWidget(label, row, 1);
        grid->addLayout(hotkeyRow(editor, status), row++, 2, 1, 3);
    };
    addHotkey(startStopLabel, "startStopLabel", startStopKeySequenceEdit, "startStopKeySequenceEdit",
              startStopKeyErrorLabel, "startStopKeyErrorLabel");
    addHotkey(captureFrameLabel, "captureFrameLabel", captureFrameKeySequenceEdit, "captureFrameKeySequenceEdit",
              captureFrameKeyErrorLabel, "captureFrameKeyErrorLabel");
    addHotkey(videorecordLabel, "videorecordLabel", videorecordKeySequenceEdit, "videorecordKeySequenceEdit",
              videorecordKeyErrorLabel, "videorecordKeyErrorLabel");
    addHotkey(openTheAppLabel, "openTheAppLabel", openTheAppKeySequenceEdit, "openTheAppKeySequenceEdit",
              openTheAppErrorLabel, "openTheAppErrorLabel");
    addHotkey(screenshotsManagerLabel, "screenshotsManagerLabel", screenshotsKeySequenceEdit,
              "screenshotsKeySequenceEdit", screenshotsKeyErrorLabel, "screenshotsKeyErrorLabel");

    sectionSpacers[2] = new QSpacerItem(10, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid->addItem(sectionSpacers[2], row++, 1);

    // Screenshot and video settings.
    screenshotAndVideoSettingLabel = sectionTitle(page, "screenshotAndVideoSettingLabel");
    grid->addWidget(screenshotAndVideoSettingLabel, row++, 1, 1, 4);
    automaticallySelectToolLabel = named(new QLabel(page), "automaticallySelectToolLabel");
    autoselectToolCombobox = named(new QComboBox(page), "autoselectToolCombobox");
    grid->addWidget(automaticallySelectToolLabel, row, 1);
    grid->addWidget(autoselectToolCombobox, row++, 2);
    screenshotRecordingsFolderLabel = named(new QLabel(page), "screenshotRecordingsFolderLabel");
    recordingDirLineEdit = named(new QLineEdit(page), "recordingDirLineEdit");
    recordingDirLineEdit->setReadOnly(true);
    recordingDirLineEdit->setFixedWidth(UiMetrics::size(300));
    browsePushButton = named(new QPushButton(page), "browsePushButton");
    grid->addWidget(screenshotRecordingsFolderLabel, row, 1);
    grid->addWidget(recordingDirLineEdit, row, 2, 1, 2);
    grid->addWidget(browsePushButton, row++, 4, Qt::AlignLeft);
    recordingControlsPositionLabel = named(new QLabel(page), "recordingControlsPositionLabel");
    controlsPositionComboBox = named(new QComboBox(page), "controlsPositionComboBox");
    grid->addWidget(recordingControlsPositionLabel, row, 1);
    grid->addWidget(controlsPositionComboBox, row++, 2);
    mouseEffectOnVideoLabel = named(new QLabel(page), "mouseEffectOnVideoLabel");
    effectOnVideoComboBox = named(new QComboBox(page), "effectOnVideoComboBox");
    grid->addWidget(mouseEffectOnVideoLabel, row, 1);
    grid->addWidget(effectOnVideoComboBox, row++, 2);
    showWhatITypeLabel = named(new QLabel(page), "showWhatITypeLabel");
    showItypeOnVideo = named(new QRadioButton(page), "showItypeOnVideo");
    hideItypeOnVideo = named(new QRadioButton(page), "hideItypeOnVideo");
    grid->addWidget(showWhatITypeLabel, row, 1);
    grid->addWidget(showItypeOnVideo, row, 2);
    grid->addWidget(hideItypeOnVideo, row++, 3);
    showLastSelectedAreaLabel = named(new QLabel(page), "showLastSelectedAreaLabel");
    showLastSelectedArea = named(new QRadioButton(page), "showLastSelectedArea");
    hideLastSelectedArea = named(new QRadioButton(page), "hideLastSelectedArea");
    grid->addWidget(showLastSelectedAreaLabel, row, 1);
    grid->addWidget(showLastSelectedArea, row, 2);
    grid->addWidget(hideLastSelectedArea, row++, 3);
    screenCaptureMethodLabel = named(new QLabel(page), "screenCaptureMethodLabel");
    screenCaptureMethodComboBox = named(new QComboBox(page), "screenCaptureMethodComboBox");
    grid->addWidget(screenCaptureMethodLabel, row, 1);
    grid->addWidget(screenCaptureMethodComboBox, row++, 2);
    videorecordFPSLabel = named(new QLabel(page), "videorecordFPSLabel");
    videorecordFPSComboBox = named(new QComboBox(page), "videorecordFPSComboBox");
    grid->addWidget(videorecordFPSLabel, row, 1);
    grid->addWidget(videorecordFPSComboBox, row++, 2);
    allowMovingAreaWhileRec = named(new QCheckBox(page), "allowMovingAreaWhileRec");
    grid->addWidget(allowMovingAreaWhileRec, row++, 2, 1, 3);
    allowVideoEncodingHWAccelerationCheckBox = named(new QCheckBox(page), "allowVideoEncodingHWAccelerationCheckBox");
    grid->addWidget(allowVideoEncodingHWAccelerationCheckBox, row++, 2, 1, 3);
    startContinuousButton = named(new QPushButton(page), "startContinuousButton");
    allowContinuousRecord = named(new QCheckBox(page), "allowContinuousRecord");
    grid->addWidget(startContinuousButton, row, 2, Qt::AlignLeft);
    grid->addWidget(allowContinuousRecord, row++, 3);

    sectionSpacers[3] = new QSpacerItem(10, gap, QSizePolicy::Minimum, QSizePolicy::Fixed);
    grid->addItem(sectionSpacers[3], row++, 1);

    // Troubleshooting.
    troubleshootingLabel = sectionTitle(page, "troubleshootingLabel");
    grid->addWidget(troubleshootingLabel, row++, 1, 1, 4);
    appLogLabel = named(new QLabel(page), "appLogLabel");
    showLogsPushButton = named(new QPushButton(page), "showLogsPushButton");
    showUpdateLogs = named(new QPushButton(page), "showUpdateLogs");
    sendLogsButton = named(new QPushButton(page), "sendLogsButton");
    grid->addWidget(appLogLabel, row, 1);
    grid->addWidget(showLogsPushButton, row, 2);
    grid->addWidget(showUpdateLogs, row, 3);
    grid->addWidget(sendLogsButton, row++, 4, Qt::AlignLeft);
    currentVersionLabel = named(new QLabel(page), "currentVersionLabel");
    changelogPushButton = named(new QPushButton(page), "changelogPushButton");
    checkUpdatePushButton = named(new QPushButton(page), "checkUpdatePushButton");
    updatePushButton = named(new QPushButton(page), "updatePushButton");
    logoutPushButton = named(new QPushButton(page), "logoutPushButton");
    auto* versionButtons = new QHBoxLayout();
    versionButtons->setContentsMargins(0, 0, 0, 0);
    versionButtons->setSpacing(UiMetrics::size(6));
    versionButtons->addWidget(checkUpdatePushButton);
    versionButtons->addWidget(updatePushButton);
    versionButtons->addWidget(logoutPushButton);
    versionButtons->addStretch(1);
    grid->addWidget(currentVersionLabel, row, 1);
    grid->addWidget(changelogPushButton, row, 2);
    grid->addLayout(versionButtons, row++, 3, 1, 2);
    newVersionLabel = named(new QLabel(page), "newVersionLabel");
    newVersionLabel->setWordWrap(true);
    sendLogsStatus = named(new QLabel(page), "sendLogsStatus");
    grid->addWidget(newVersionLabel, row, 1, 1, 3);
    grid->addWidget(sendLogsStatus, row++, 4);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(4, 1);

    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout->addWidget(scrollArea);
    retranslateUi(form);
}

void Ui_SettingsForm::retranslateUi(QWidget* form)
{
    const auto tr = [](const char* text) { return QCoreApplication::translate("SettingsForm", text); };
    form->setWindowTitle(tr("Form"));
    backButton->setText(tr("Back"));
    systemSettingsLabel->setText(tr("System settings"));
    launchOnStartupCheckBox->setText(tr("Launch Tovi on system startup"));
    launchToTrayCheckBox->setText(tr("Launch minimized         "));
    closeToTrayCheckBox->setText(tr("Close button minimizes"));
    minimizeToTrayCheckBox->setText(tr("Minimize to tray"));
    interfaceSettingLabel->setText(tr("Interface settings"));
    applyScalePushButton->setText(tr("Apply scale"));
    interfaceSizeLabel->setText(tr("Interface size"));
    defaultScaleRadioButton->setText(tr("Determined by the operating system"));
    showTimeTrackingElementsCheckBox->setText(tr("Show time tracking elements"));
    showFloatingPanelWhileTimerCheckBox->setText(tr("Show floating panel while timer is counting"));
    showHintAboutApp->setText(tr("Show hints about the app"));
    hotkeySettingLabel->setText(tr("Hotkeys"));
    startStopLabel->setText(tr("Start / Stop working"));
    captureFrameLabel->setText(tr("Make a screenshot"));
    videorecordLabel->setText(tr("Record / stop the video"));
    openTheAppLabel->setText(tr("Open the app"));
    screenshotsManagerLabel->setText(tr("Screenshots Manager"));
    screenshotAndVideoSettingLabel->setText(tr("Screenshot and video settings"));
    automaticallySelectToolLabel->setText(tr("Automatically select tool"));
    screenshotRecordingsFolderLabel->setText(tr("Recordings & screenshots folder:"));
    browsePushButton->setText(tr("Browse"));
    recordingControlsPositionLabel->setText(tr("Controls position"));
    mouseEffectOnVideoLabel->setText(tr("Mouse effects on video"));
    showWhatITypeLabel->setText(tr("Show what I type on video"));
    showItypeOnVideo->setText(tr("Show"));
    hideItypeOnVideo->setText(tr("Hide"));
    showLastSelectedAreaLabel->setText(tr("Show last selected area"));
    showLastSelectedArea->setText(tr("Show"));
    hideLastSelectedArea->setText(tr("Hide"));
    screenCaptureMethodLabel->setText(tr("Screen capture method for videos"));
    videorecordFPSLabel->setText(tr("Max recorded video framerate"));
    allowMovingAreaWhileRec->setText(tr("Allow moving selected area while recording"));
    allowVideoEncodingHWAccelerationCheckBox->setText(tr("Allow hardware accelerated video encoding"));
    allowContinuousRecord->setText(tr("Allow continuous recording"));
    troubleshootingLabel->setText(tr("Troubleshooting"));
    appLogLabel->setText(tr("App logs                        "));
    showLogsPushButton->setText(tr("App logs  "));
    showUpdateLogs->setText(tr("Update logs"));
    sendLogsButton->setText(tr("Send logs"));
    changelogPushButton->setText(tr("Changelog"));
    checkUpdatePushButton->setText(tr("Check for updates"));
    updatePushButton->setText(tr("Update"));
    logoutPushButton->setText(tr("Logout"));
}
