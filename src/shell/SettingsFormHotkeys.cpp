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
#include <QDebug>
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
        {ui.startStopLabel, ui.startStopKeySequenceEdit, ui.startStopKeyErrorLabel, &Settings::startStopHotKey,
         &Settings::startStopKeySequence, &Settings::setStartStopKeySequence, &Settings::startStopHotKeyRegistered},
        {ui.openTheAppLabel, ui.openTheAppKeySequenceEdit, ui.openTheAppErrorLabel, &Settings::showMainWindowHotKey,
         &Settings::showMainWindowSequence, &Settings::setShowMainWindowSequence,
         &Settings::showMainWindowHotKeyRegistered},
        {ui.captureFrameLabel, ui.captureFrameKeySequenceEdit, ui.captureFrameKeyErrorLabel,
         &Settings::captureFrameHotKey, &Settings::captureFrameKeySequence, &Settings::setCaptureFrameKeySequence,
         &Settings::captureFrameHotKeyRegistered},
        {ui.videorecordLabel, ui.videorecordKeySequenceEdit, ui.videorecordKeyErrorLabel, &Settings::videoRecordHotKey,
         &Settings::videoRecordKeySequence, &Settings::setVideoRecordKeySequence,
         &Settings::videoRecordHotKeyRegistered},
        {ui.screenshotsManagerLabel, ui.screenshotsKeySequenceEdit, ui.screenshotsKeyErrorLabel,
         &Settings::screenshotsManagerHotKey, &Settings::screenshotsManagerKeySequence,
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

int SettingsForm::clearDuplicateSequences(KeySequenceEditFocused* editor)
{
    int found = -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        KeySequenceEditFocused* other = m_rows.at(i).editor;
        if (other != editor && other->keySequence() == editor->keySequence()) {
            other->clear();
            if (found < 0)
                found = i;
        }
    }
    return found;
}

QString SettingsForm::hotkeyRefusal(int index)
{
    const HotkeyRow& row = m_rows.at(index);
    const QKeySequence captured = row.editor->keySequence();
    // The row goes on showing (and answering to) its stored sequence: the refusal names the
    // combination it is about, so that it is not read as saying the shown one does not work.
    const QString keys = captured.toString(QKeySequence::NativeText);
    const auto takenBy = [&keys](const HotkeyRow& holder) {
        return tr("Can't set %1: \u201c%2\u201d uses it").arg(keys, holder.label->text().simplified());
    };
    const int duplicate = clearDuplicateSequences(row.editor);
    if (duplicate >= 0)
        return takenBy(m_rows.at(duplicate));
    if (captured.isEmpty() || captured == (settings()->*row.sequence)())
        return QString();
    GlobalHotKey* holder = nullptr;
    const QString text = captured.toString(QKeySequence::PortableText).toUpper();
    switch (GlobalHotKey::refusalFor(text, (settings()->*row.hotKey)(), &holder)) {
    case GlobalHotKey::Refusal::HeldByOtherProgram:
        return tr("Can't set %1: another program uses it").arg(keys);
    case GlobalHotKey::Refusal::HeldByHotKey:
        for (const HotkeyRow& other : qAsConst(m_rows)) {
            if ((settings()->*other.hotKey)() == holder)
                return takenBy(other);
        }
        return hotkeyFailedText();
    default:
        // Other refusals (keys of another layout) are the setter's to report.
        return QString();
    }
}

void SettingsForm::onHotkeyEdited(int index)
{
    if (!m_editingHotkey)
        return;
    const HotkeyRow& row = m_rows.at(index);
    // A refused sequence is not handed to the setter: the row's stored sequence stays in force,
    // registered, and the row says why the new one was not taken.
    const QString refusal = hotkeyRefusal(index);
    if (refusal.isEmpty())
        (settings()->*row.setSequence)(row.editor->keySequence());
    else
        qInfo().noquote() << "SettingsForm: hotkey" << row.editor->keySequence().toString() << "refused:" << refusal;
    restoreHotkeys();
    setFocus(Qt::OtherFocusReason);
    setHotkeysRegistered(true);
    m_editingHotkey = false;
    if (refusal.isEmpty()) {
        showHotkeyStatus(row);
        return;
    }
    row.status->setText(refusal);
    row.status->show();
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
