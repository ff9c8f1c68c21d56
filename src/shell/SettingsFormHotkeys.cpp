// The hotkey rows of the settings page.

#include "shell/SettingsForm.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "shell/KeySequenceEditFocused.h"
#include "shell/Ui_SettingsForm.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/UiMetrics.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

#include <cmath>

namespace {

Settings* settings() { return Globals::instance().settings(); }

// Narrower editors for the largest interface scales, in font units.
int editorWidthOffset(int scalePercent)
{
    switch (scalePercent) {
    case 200: return -25;
    case 250:
    case 300: return -50;
    default: return 0;
    }
}

} // namespace

void SettingsForm::setUpHotkeys()
{
    Ui_SettingsForm& ui = *m_ui;
    // In the order of m_hotkeyEdits: start/stop, open the app, screenshot, video, screenshots manager.
    m_rows = {
        {ui.startStopKeySequenceEdit, ui.startStopKeyErrorLabel, &Settings::startStopKeySequence,
         &Settings::setStartStopKeySequence, &Settings::startStopHotKeyRegistered},
        {ui.openTheAppKeySequenceEdit, ui.openTheAppErrorLabel, &Settings::showMainWindowSequence,
         &Settings::setShowMainWindowSequence, &Settings::showMainWindowHotKeyRegistered},
        {ui.captureFrameKeySequenceEdit, ui.captureFrameKeyErrorLabel, &Settings::captureFrameKeySequence,
         &Settings::setCaptureFrameKeySequence, &Settings::captureFrameHotKeyRegistered},
        {ui.videorecordKeySequenceEdit, ui.videorecordKeyErrorLabel, &Settings::videoRecordKeySequence,
         &Settings::setVideoRecordKeySequence, &Settings::videoRecordHotKeyRegistered},
        {ui.screenshotsKeySequenceEdit, ui.screenshotsKeyErrorLabel, &Settings::screenshotsManagerKeySequence,
         &Settings::setScreenshotsManagerKeySequence, &Settings::screenshotsManagerHotKeyRegistered},
    };
    for (int i = 0; i < m_rows.size(); ++i) {
        const HotkeyRow& row = m_rows.at(i);
        row.editor->setKeySequence((settings()->*row.sequence)());
        showHotkeyStatus(row);
        connect(row.editor, &KeySequenceEditFocused::focusIn, this, [this, i] { onHotkeyFocus(i); });
        connect(row.editor, &QLineEdit::editingFinished, this, [this, i] { onHotkeyEdited(i); });
        m_hotkeyEdits.append(row.editor);
    }
    const int height = ui.mouseEffectOnVideoLabel->sizeHint().height();
    for (KeySequenceEditFocused* editor : qAsConst(m_hotkeyEdits)) {
        editor->setFixedHeight(qMax(height, editor->minimumHeight()));
        editor->setAlignment(Qt::AlignCenter);
    }
}

void SettingsForm::showHotkeyStatus(const HotkeyRow& row)
{
    row.status->setText((settings()->*row.registered)() ? hotkeyOkText() : hotkeyFailedText());
    row.status->show();
}

void SettingsForm::setHotkeysRegistered(bool on)
{
    Settings* store = settings();
    // Not start/stop: the timer stays in reach while a row is edited.
    for (GlobalHotKey* hotKey : {store->captureFrameHotKey(), store->videoRecordHotKey(),
                                 store->showMainWindowHotKey(), store->screenshotsManagerHotKey()}) {
        if (hotKey)
            hotKey->setRegistered(on);
    }
}

void SettingsForm::enableAllHotkeys()
{
    setHotkeysRegistered(true);
}

void SettingsForm::disableAllHotkeys()
{
    setHotkeysRegistered(false);
}

void SettingsForm::onHotkeyFocus(int row)
{
    if (m_editingHotkey)
        return;
    setHotkeysRegistered(false);
    m_rows.at(row).status->hide();
    m_editingHotkey = true;
}

bool SettingsForm::clearDuplicateSequences(KeySequenceEditFocused* editor)
{
    bool found = false;
    for (KeySequenceEditFocused* other : qAsConst(m_hotkeyEdits)) {
        if (other != editor && other->keySequence() == editor->keySequence()) {
            other->clear();
            found = true;
        }
    }
    return found;
}

void SettingsForm::onHotkeyEdited(int index)
{
    if (!m_editingHotkey)
        return;
    const HotkeyRow& row = m_rows.at(index);
    if (clearDuplicateSequences(row.editor)) {
        restoreHotkeys();
        setFocus(Qt::OtherFocusReason);
        setHotkeysRegistered(true);
        m_editingHotkey = false;
        // A sequence every setter refuses (not plain ASCII): the row reports the refusal and the
        // stored sequence stays in force.
        (settings()->*row.setSequence)(QKeySequence(0x128));
    } else {
        (settings()->*row.setSequence)(row.editor->keySequence());
        restoreHotkeys();
        setFocus(Qt::OtherFocusReason);
        setHotkeysRegistered(true);
        m_editingHotkey = false;
    }
    showHotkeyStatus(row);
}

void SettingsForm::restoreHotkeys()
{
    Ui_SettingsForm& ui = *m_ui;
    Settings* store = settings();
    if (m_editorWidth < 0) {
        const int units = 175 + editorWidthOffset(Settings::storedScaleFactor());
        m_editorWidth = int(std::lround(units * UiMetrics::basePixelSize / 15.0));
    }
    // Screenshot, video, screenshots manager, start/stop, open the app.
    for (int index : {2, 3, 4, 0, 1}) {
        const HotkeyRow& row = m_rows.at(index);
        row.editor->setKeySequence((store->*row.sequence)());
        row.editor->setFixedWidth(m_editorWidth);
        showHotkeyStatus(row);
    }
    ui.autoselectToolCombobox->setEnabled(true);
    ui.autoselectToolCombobox->setCurrentIndex(store->autoSelectPainterTool());
    ui.effectOnVideoComboBox->setCurrentIndex(store->effectOnVideo());
    (store->showWhatItypeOnVideo() ? ui.showItypeOnVideo : ui.hideItypeOnVideo)->setChecked(true);
    (store->showLastSelectedArea() ? ui.showLastSelectedArea : ui.hideLastSelectedArea)->setChecked(true);
    setFocus(Qt::OtherFocusReason);
}
