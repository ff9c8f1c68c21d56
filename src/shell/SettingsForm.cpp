#include "shell/SettingsForm.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "platform/Autostart.h"
#include "shell/KeySequenceEditFocused.h"
#include "shell/MainWindow.h"
#include "shell/SendLogDialog.h"
#include "shell/Ui_SettingsForm.h"
#include "shell/UpdateController.h"
#include "timetracking/MinimalBarWindow.h"
#include "widgets/HintWidget.h"
#include "widgets/InfoDialog.h"
#include "widgets/UiMetrics.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStyleOption>
#include <QStyle>
#include <QTimer>

namespace {

constexpr int kStatusClearMs = 10000;
constexpr int kLogsResultShownMs = 20000;

Settings* settings() { return Globals::instance().settings(); }

} // namespace

SettingsForm::SettingsForm(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui_SettingsForm>())
    , m_logsStatusMs(kLogsResultShownMs)
    , m_updateCheckStatusMs(kStatusClearMs)
{
    for (QTimer* timer : {&m_logsStatusClear, &m_updateCheckStatusClear})
        timer->setSingleShot(true);
    connect(&m_logsStatusClear, &QTimer::timeout, this, [this] { m_ui->sendLogsStatus->clear(); });
    connect(&m_updateCheckStatusClear, &QTimer::timeout, this, [this] { m_ui->newVersionLabel->clear(); });
    m_sendLogDialog = new SendLogDialog(this);
    m_ui->setupUi(this);
    Ui_SettingsForm& ui = *m_ui;

    ui.gridLayout->setVerticalSpacing(UiMetrics::size(8));
    connect(this, &SettingsForm::back, this, &SettingsForm::onBack);
    for (QPushButton* button : {ui.showLogsPushButton, ui.showUpdateLogs, ui.sendLogsButton, ui.changelogPushButton,
                                ui.checkUpdatePushButton, ui.updatePushButton, ui.logoutPushButton,
                                ui.browsePushButton, ui.applyScalePushButton, ui.startContinuousButton})
        button->setCursor(Qt::PointingHandCursor);

    setUpSystemRows();
    setUpVersionRows();
    setUpContinuous();
    setUpHotkeys();
    setUpScale();
    setUpCapture();
    setUpLogs();
    setUpInterfaceBoxes();

    ui.backButton->hide();
    connect(ui.backButton, &QPushButton::clicked, this, &SettingsForm::back);
}

SettingsForm::~SettingsForm()
{
    for (KeySequenceEditFocused* editor : qAsConst(m_hotkeyEdits))
        editor->disconnect(this);
    // Gone in the middle of an edit (a sign-out): the hotkeys the edit switched off come back, as
    // far as the session still has them.
    if (m_editingHotkey) {
        Settings* store = settings();
        MainWindow* window = Globals::instance().mainWindow();
        const bool signedIn = window && window->isAuthorized();
        if (GlobalHotKey* hotKey = store->showMainWindowHotKey())
            hotKey->setRegistered(true);
        for (GlobalHotKey* hotKey : {store->captureFrameHotKey(), store->videoRecordHotKey(),
                                     store->screenshotsManagerHotKey()}) {
            if (hotKey)
                hotKey->setRegistered(signedIn);
        }
    }
}

QPushButton* SettingsForm::logoutButton() const
{
    return m_ui->logoutPushButton;
}

QString SettingsForm::hotkeyOkText()
{
    return tr("Ok");
}

QString SettingsForm::hotkeyFailedText()
{
    return tr("Can't set hotkey");
}

// ---- system rows ----

void SettingsForm::setUpSystemRows()
{
    Ui_SettingsForm& ui = *m_ui;
    Settings* store = settings();
    connect(ui.launchOnStartupCheckBox, &QCheckBox::toggled, ui.launchToTrayCheckBox, &QWidget::setEnabled);
    ui.launchOnStartupCheckBox->setChecked(store->launchOnStartup());
    ui.launchToTrayCheckBox->setChecked(store->launchToTray());
    ui.minimizeToTrayCheckBox->setChecked(store->minimizeToTray());
    ui.closeToTrayCheckBox->setChecked(store->closeToTray());
    ui.launchToTrayCheckBox->setEnabled(ui.launchOnStartupCheckBox->isChecked());
    ui.minimizeToTrayCheckBox->hide();
    if (Globals::platform() == 2) {
        for (QCheckBox* box : {ui.launchOnStartupCheckBox, ui.launchToTrayCheckBox, ui.minimizeToTrayCheckBox}) {
            box->setChecked(false);
            box->hide();
        }
    }
    for (QCheckBox* box : {ui.launchOnStartupCheckBox, ui.launchToTrayCheckBox, ui.minimizeToTrayCheckBox,
                           ui.closeToTrayCheckBox})
        connect(box, &QCheckBox::toggled, this, &SettingsForm::updateSetings);
}

void SettingsForm::updateSetings()
{
    Ui_SettingsForm& ui = *m_ui;
    Settings* store = settings();
    const bool launch = ui.launchOnStartupCheckBox->isChecked();
    if (!store->setLaunchOnStartup(launch)) {
        // The box says what the entry does, and the user hears why it did not change.
        {
            const QSignalBlocker blocker(ui.launchOnStartupCheckBox);
            ui.launchOnStartupCheckBox->setChecked(store->launchOnStartup());
        }
        ui.launchToTrayCheckBox->setEnabled(ui.launchOnStartupCheckBox->isChecked());
        showAutostartFailure(launch);
    }
    store->setLaunchToTray(ui.launchToTrayCheckBox->isChecked());
    store->setMinimizeToTray(ui.minimizeToTrayCheckBox->isChecked());
    store->setCloseToTray(ui.closeToTrayCheckBox->isChecked());
}

void SettingsForm::showAutostartFailure(bool launch)
{
    if (!m_autostartNotice)
        m_autostartNotice = new InfoDialog(this);
    const QString entry = QDir::toNativeSeparators(Autostart::entryPath());
    m_autostartNotice->setText(launch ? tr("Tovi could not be set to launch on system startup:\n"
                                           "its autostart entry could not be written.\n%1")
                                            .arg(entry)
                                      : tr("Tovi still launches on system startup:\n"
                                           "its autostart entry could not be removed.\n%1")
                                            .arg(entry));
    m_autostartNotice->show();
    m_autostartNotice->raise();
}

// ---- version, updates, sign-out ----

void SettingsForm::setUpVersionRows()
{
    Ui_SettingsForm& ui = *m_ui;
    ui.currentVersionLabel->setText(tr("Current version: %1").arg(Globals::version()));
    refreshVersion();
    connect(ui.updatePushButton, &QPushButton::clicked, this, &SettingsForm::startUpdate);
    connect(ui.checkUpdatePushButton, &QPushButton::clicked, this, [this] {
        m_checkingUpdate = true;
        emit checkUpdate();
    });
    connect(ui.logoutPushButton, &QPushButton::clicked, this, &SettingsForm::onLogoutClicked);
    connect(ui.changelogPushButton, &QPushButton::clicked, this, [] {
        if (MainWindow* window = Globals::instance().mainWindow())
            window->showChangelog();
    });
}

void SettingsForm::refreshVersion()
{
    Ui_SettingsForm& ui = *m_ui;
    // Nothing to check with and nothing to install with: the system's packages bring updates.
    // Said as plain information, not in the colour of a waiting new version.
    const bool fromPackages = !UpdateController::isToolInstalled();
    if (ui.newVersionLabel->property("notice").toBool() != fromPackages) {
        ui.newVersionLabel->setProperty("notice", fromPackages);
        ui.newVersionLabel->style()->unpolish(ui.newVersionLabel);
        ui.newVersionLabel->style()->polish(ui.newVersionLabel);
    }
    if (fromPackages) {
        showStatus(ui.newVersionLabel, m_updateCheckStatusClear, UpdateController::packagesMessage(), 0);
        ui.updatePushButton->hide();
        ui.checkUpdatePushButton->hide();
        return;
    }
    if (!m_newVersion.isNull() && Globals::versionNumber() < m_newVersion) {
        QString text = tr("There is a new version of Tovi: %1").arg(m_newVersion.toString());
        if (UpdateController::lastInstallationFailed())
            text += QLatin1Char(' ') + tr("(the last attempt to update failed)");
        showStatus(ui.newVersionLabel, m_updateCheckStatusClear, text, 0);
        ui.updatePushButton->show();
        ui.checkUpdatePushButton->hide();
        return;
    }
    showStatus(ui.newVersionLabel, m_updateCheckStatusClear, QString(), 0);
    ui.updatePushButton->hide();
    ui.checkUpdatePushButton->show();
}

void SettingsForm::setNewVersion(const QVersionNumber& version)
{
    m_newVersion = version;
    refreshVersion();
}

void SettingsForm::showCheckStatus(const QString& message)
{
    if (!m_checkingUpdate)
        return;
    m_checkingUpdate = false;
    showStatus(m_ui->newVersionLabel, m_updateCheckStatusClear, message, m_updateCheckStatusMs);
}

void SettingsForm::showStatus(QLabel* label, QTimer& clear, const QString& text, int shownMs)
{
    clear.stop();
    label->setText(text);
    if (shownMs > 0)
        clear.start(shownMs);
}

void SettingsForm::setStatusShownMs(int logsMs, int updateCheckMs)
{
    m_logsStatusMs = logsMs;
    m_updateCheckStatusMs = updateCheckMs;
}

void SettingsForm::onShowUpdateCheckStatus(const QString& message)
{
    showCheckStatus(message);
}

void SettingsForm::onUpdateNotFound()
{
    showCheckStatus(tr("This is the latest version"));
}

void SettingsForm::onLogoutClicked()
{
    // Nothing more is pushed for this user.
    settings()->setServerSync(false);
    Globals::instance().trayActions()->logoutAction()->trigger();
}

// ---- interface size ----

void SettingsForm::setUpScale()
{
    Ui_SettingsForm& ui = *m_ui;
    Settings* store = settings();
    m_scale = store->scaleFactor();
    m_defaultScale = store->defaultScale();
    m_scaleGroup.addButton(ui.defaultScaleRadioButton);
    for (std::size_t i = 0; i < Settings::scaleChoices.size(); ++i) {
        const int choice = Settings::scaleChoices[i];
        ui.scaleRadioButtons[i]->setText(QStringLiteral("%1%").arg(choice));
        m_scaleGroup.addButton(ui.scaleRadioButtons[i], choice);
    }
    if (store->defaultScale() && m_scale == Settings::defaultScaleFactor()) {
        ui.defaultScaleRadioButton->setChecked(true);
    } else {
        int value = store->scaleFactor();
        QAbstractButton* button = m_scaleGroup.button(value);
        if (!button) {
            qInfo() << "SettingsForm no button representing scale" << value << "will round with base 10 and try again";
            value = (value >= 0 ? value + 5 : value - 5) / 10 * 10;
            button = m_scaleGroup.button(value);
        }
        // Still none (below 95, say): the default size rather than asking again for ever.
        if (!button)
            button = m_scaleGroup.button(Settings::defaultScaleFactor());
        if (button)
            button->setChecked(true);
    }
    connect(&m_scaleGroup, &QButtonGroup::idClicked, this, &SettingsForm::onScaleClicked);
    // Its room in the title row is kept while it is hidden: the page does not move when it comes.
    QSizePolicy applyPolicy = ui.applyScalePushButton->sizePolicy();
    applyPolicy.setRetainSizeWhenHidden(true);
    ui.applyScalePushButton->setSizePolicy(applyPolicy);
    ui.applyScalePushButton->hide();
    connect(ui.applyScalePushButton, &QPushButton::clicked, this, [this] {
        Settings* store = settings();
        store->setScaleFactor(m_scale);
        store->setDefaultScale(m_defaultScale);
        store->save();
        emit restartRequested();
    });
}

void SettingsForm::onScaleClicked(int id)
{
    Settings* store = settings();
    QPushButton* apply = m_ui->applyScalePushButton;
    const bool useDefault = m_ui->defaultScaleRadioButton->isChecked();
    if (useDefault) {
        m_scale = Settings::defaultScaleFactor();
    } else {
        m_scale = id;
        if (useDefault == m_defaultScale) {
            apply->setVisible(m_scale != store->scaleFactor());
            return;
        }
    }
    m_defaultScale = useDefault;
    apply->setVisible(m_scale != store->scaleFactor());
    store->setDefaultScale(m_defaultScale);
    store->save();
}

// ---- screenshot and video rows ----

void SettingsForm::setUpCapture()
{
    Ui_SettingsForm& ui = *m_ui;
    Settings* store = settings();
    Globals& globals = Globals::instance();

    ui.controlsPositionComboBox->addItems({tr("Top left"), tr("Top right"), tr("Bottom left"), tr("Bottom right")});
    ui.controlsPositionComboBox->setCurrentIndex(store->recordingControlsPosition());
    connect(ui.controlsPositionComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [](int index) { settings()->setRecordingControlsPosition(index); });

    ui.recordingDirLineEdit->setText(store->recordingDir());
    connect(ui.browsePushButton, &QPushButton::clicked, this, [this] {
        auto* dialog = new QFileDialog(this, tr("Recordings Directory"), m_ui->recordingDirLineEdit->text());
        dialog->setObjectName(QStringLiteral("recordingDirDialog"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        connect(dialog, &QFileDialog::fileSelected, this, &SettingsForm::onFolderChosen);
        dialog->open();
    });

    ui.autoselectToolCombobox->addItems(
        {tr("None"), tr("Rectangle"), tr("Arrow"), tr("Text"), tr("Line"), tr("Pixelator"), tr("Free draw")});
    ui.autoselectToolCombobox->setEnabled(true);
    store->setAutoSelectPainterToolEnabled(true);
    // The stored choices are selected before the handlers are connected: storing them again
    // would only write the settings file (and push them) once more per control.
    ui.autoselectToolCombobox->setCurrentIndex(store->autoSelectPainterTool());
    connect(ui.autoselectToolCombobox, qOverload<int>(&QComboBox::currentIndexChanged), this, [](int index) {
        Settings* store = settings();
        if (index == 0)
            store->setAutoSelectPainterToolEnabled(false);
        else if (!store->autoSelectPainterToolEnabled())
            store->setAutoSelectPainterToolEnabled(true);
        store->setAutoSelectPainterTool(index);
    });

    ui.effectOnVideoComboBox->addItems({tr("Ripple and cursor jump"), tr("Only ripple"), tr("Only cursor jump"), tr("None")});
    ui.effectOnVideoComboBox->setCurrentIndex(store->effectOnVideo());
    connect(ui.effectOnVideoComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [](int index) {
        Globals::instance().setEffectsOnVideo(index != 2 && index != 3, index != 1 && index != 3);
        settings()->setEffectOnVideo(index);
    });

    ui.showItypeOnVideo->setToolTip(tr("Keys you type while recording appear in the video, passwords included."));
    ui.showWhatITypeLabel->setToolTip(ui.showItypeOnVideo->toolTip());
    const auto pair = [this](QButtonGroup& group, QRadioButton* show, QRadioButton* hide, bool stored,
                             void (Settings::*setter)(bool)) {
        show->setAutoExclusive(false);
        hide->setAutoExclusive(false);
        group.setExclusive(true);
        group.addButton(show, 0);
        group.addButton(hide, 1);
        connect(&group, &QButtonGroup::idClicked, this, [setter](int id) { (settings()->*setter)(id != 1); });
        (stored ? show : hide)->setChecked(true);
    };
    pair(m_showWhatITypeGroup, ui.showItypeOnVideo, ui.hideItypeOnVideo, store->showWhatItypeOnVideo(),
         &Settings::setShowWhatItypeOnVideo);
    pair(m_lastSelectedAreaGroup, ui.showLastSelectedArea, ui.hideLastSelectedArea, store->showLastSelectedArea(),
         &Settings::setShowLastSelectedArea);

    ui.allowMovingAreaWhileRec->setChecked(globals.allowMovingVideorecFrame());
    connect(ui.allowMovingAreaWhileRec, &QCheckBox::toggled, this, [](bool on) {
        Globals::instance().setAllowMovingVideorecFrame(on);
        settings()->save();
    });

    for (int fps : Settings::videorecFpsChoices())
        ui.videorecordFPSComboBox->addItem(QString::number(fps));
    ui.videorecordFPSComboBox->setCurrentIndex(ui.videorecordFPSComboBox->findText(QString::number(store->videorecMaxFPS())));
    connect(ui.videorecordFPSComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        if (index >= 0)
            settings()->setVideorecMaxFPS(m_ui->videorecordFPSComboBox->itemText(index).toInt());
    });

    ui.screenCaptureMethodComboBox->addItems({tr("Qt"), tr("libavdevice")});
    ui.screenCaptureMethodComboBox->setCurrentIndex(store->screenCaptureMethod());
    connect(ui.screenCaptureMethodComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [](int index) {
        if (index >= 0)
            settings()->setScreenCaptureMethod(index);
    });

    ui.allowVideoEncodingHWAccelerationCheckBox->setChecked(store->allowHardwareAcceleratedVideoEncoding());
    connect(ui.allowVideoEncodingHWAccelerationCheckBox, &QCheckBox::toggled, this,
            [](bool on) { settings()->setAllowHardwareAcceleratedVideoEncoding(on); });
    // Only the software H.264 encoder exists here: the key stays, the choice is not offered.
    ui.allowVideoEncodingHWAccelerationCheckBox->setVisible(Globals::platform() != 0);

    connect(&globals, &Globals::recordingStarted, this, [this] { setRecordingControlsEnabled(false); });
    connect(&globals, &Globals::recordingStopped, this, [this] { setRecordingControlsEnabled(true); });

    // The rows whose label or control sets the height of a row.
    const int height = ui.mouseEffectOnVideoLabel->sizeHint().height();
    for (QWidget* widget : {static_cast<QWidget*>(ui.showWhatITypeLabel), static_cast<QWidget*>(ui.showLastSelectedAreaLabel),
                            static_cast<QWidget*>(ui.allowMovingAreaWhileRec),
                            static_cast<QWidget*>(ui.allowVideoEncodingHWAccelerationCheckBox),
                            static_cast<QWidget*>(ui.allowContinuousRecord)})
        widget->setFixedHeight(qMax(height, widget->sizeHint().height()));
}

void SettingsForm::onFolderChosen(const QString& path)
{
    const QString folder = path.trimmed();
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    m_ui->recordingDirLineEdit->setText(folder);
    settings()->setRecordingDir(folder);
}

void SettingsForm::setRecordingControlsEnabled(bool on)
{
    Ui_SettingsForm& ui = *m_ui;
    for (QWidget* widget : {static_cast<QWidget*>(ui.screenCaptureMethodLabel),
                            static_cast<QWidget*>(ui.screenCaptureMethodComboBox),
                            static_cast<QWidget*>(ui.videorecordFPSLabel), static_cast<QWidget*>(ui.videorecordFPSComboBox),
                            static_cast<QWidget*>(ui.allowVideoEncodingHWAccelerationCheckBox),
                            static_cast<QWidget*>(ui.allowMovingAreaWhileRec)})
        widget->setEnabled(on);
}

// ---- continuous recording ----

void SettingsForm::setUpContinuous()
{
    Ui_SettingsForm& ui = *m_ui;
    QCheckBox* box = ui.allowContinuousRecord;
    connect(ui.startContinuousButton, &QPushButton::clicked, box, &QCheckBox::toggle);
    connect(Globals::instance().trayActions()->continuousRecordingAction(), &QAction::triggered, box,
            &QCheckBox::toggle);
    const bool allowed = settings()->allowContinuousRecord();
    box->setChecked(allowed);
    ui.startContinuousButton->setText(allowed ? tr("Stop Continuous Recording") : tr("Start Continuous Recording"));
    connect(box, &QCheckBox::toggled, this, &SettingsForm::onContinuousToggled);
    box->hide();
    // The setting may change without the page (a sign-out): the box and the button follow.
    connect(settings(), &Settings::allowContinuousRecordChanged, this, [this] {
        const bool on = settings()->allowContinuousRecord();
        QCheckBox* box = m_ui->allowContinuousRecord;
        if (box->isChecked() != on) {
            const QSignalBlocker blocker(box);
            box->setChecked(on);
        }
        m_ui->startContinuousButton->setText(on ? tr("Stop Continuous Recording") : tr("Start Continuous Recording"));
    });
}

void SettingsForm::onContinuousToggled(bool checked)
{
    static bool reverting = false;
    QPushButton* button = m_ui->startContinuousButton;
    if (Globals::instance().continuousRecording()) {
        // The main window is starting, saving or stopping the recorder: this change is undone.
        if (reverting) {
            reverting = false;
            return;
        }
        reverting = true;
        m_ui->allowContinuousRecord->setChecked(!checked);
        button->setText(checked ? tr("Start Continuous Recording") : tr("Stop Continuous Recording"));
        return;
    }
    reverting = false;
    settings()->setAllowContinuousRecord(checked);
    button->setText(checked ? tr("Stop Continuous Recording") : tr("Start Continuous Recording"));
}

// ---- interface check boxes ----

void SettingsForm::setUpInterfaceBoxes()
{
    Ui_SettingsForm& ui = *m_ui;
    Settings* store = settings();
    ui.showTimeTrackingElementsCheckBox->setChecked(store->showTimeTrackingElements());
    ui.showFloatingPanelWhileTimerCheckBox->setChecked(store->showFloatingPanel());
    ui.showHintAboutApp->setChecked(store->showHintAboutApp());
    connect(ui.showTimeTrackingElementsCheckBox, &QCheckBox::toggled, this, [](bool on) {
        settings()->setServerSync(true);
        settings()->setShowTimeTrackingElements(on);
        emit Globals::instance().updateTrackingElementsUI();
    });
    connect(ui.showFloatingPanelWhileTimerCheckBox, &QCheckBox::toggled, this, [](bool on) {
        settings()->setServerSync(true);
        settings()->setShowFloatingPanel(on);
        MainWindow* window = Globals::instance().mainWindow();
        if (!window)
            return;
        if (!on)
            window->floatingBar()->hide();
        else if (Globals::instance().isTimerStarted())
            window->floatingBar()->show();
    });
    connect(ui.showHintAboutApp, &QCheckBox::toggled, this, [](bool on) {
        settings()->setServerSync(true);
        settings()->setShowHintAboutApp(on);
        if (HintWidget* hint = Globals::instance().hintWidget())
            hint->setActive(on);
    });
}

// ---- leaving, events ----

void SettingsForm::onBack()
{
    Settings* store = settings();
    store->save();
    store->syncToServer();
    restoreHotkeys();
}

void SettingsForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !m_editingHotkey) {
        event->accept();
        emit back();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SettingsForm::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void SettingsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    settings()->setServerSync(true);
}

void SettingsForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    m_ui->retranslateUi(this);
    m_ui->currentVersionLabel->setText(tr("Current version: %1").arg(Globals::version()));
    const bool allowed = m_ui->allowContinuousRecord->isChecked();
    m_ui->startContinuousButton->setText(allowed ? tr("Stop Continuous Recording") : tr("Start Continuous Recording"));
    for (const HotkeyRow& row : qAsConst(m_rows))
        showHotkeyStatus(row);
}

#include "moc_SettingsForm.cpp"
