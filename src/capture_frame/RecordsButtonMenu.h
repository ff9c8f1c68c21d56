#pragma once

#include "recording/SoundDevices.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QWidget>

class DropMic;
class QSpacerItem;
class RecordButton;
class RecordIntervalButton;
class StartRecordButton;

// The record toolbar. Before a recording: the microphone choice, the system-sound switch, the
// countdown length, the gallery and the start button with its countdown; while recording: the
// stop button. It reports through `modeSelected` (2 gallery, 3 stop, 4 start) and keeps four
// settings itself: the microphone, whether it is used, system sound and the countdown length,
// each saved at once. Its parent is the capture overlay, which also hosts the microphone list.
//
// The list is the sound server's answer (SoundDevices), which may come late or not at all: the
// toolbar asks and goes on, shows the answer when it comes, and until then, or when the server
// does not answer, the stored choice with a row that says so. Only a list the server gave can
// find the stored microphone gone and switch it off. GUI thread only.
class RecordsButtonMenu : public QWidget
{
    Q_OBJECT
public:
    // Fixed: the indexes `modeSelected` reports.
    enum Index { GalleryIndex = 2, StopIndex = 3, StartIndex = 4 };

    // Display name and device name of one offered audio input.
    using AudioInput = QPair<QString, QString>;

    explicit RecordsButtonMenu(QWidget* parent);
    ~RecordsButtonMenu() override;

    // Takes the width of the selection it stands against, at least what its buttons need.
    void setMenuWidth(int width);
    void refreshMicrophones();

    // "Do not record audio", then the default input, then every other input, each device once;
    // the names are the devices that support the recording format.
    static QList<AudioInput> audioInputsFrom(const QString& defaultDevice, const QStringList& devices);
    // The same for the last list the sound server gave; only the first entry while it gave none.
    // Asks nothing.
    static QList<AudioInput> availableAudioInputs();
    static QList<AudioInput> audioInputsOf(const SoundDevices::Inputs& inputs);
    static const QList<AudioInput>& audioInputs() { return s_audioInputs; }

    RecordButton* micButton() const { return m_micButton; }
    RecordButton* systemSoundButton() const { return m_systemSoundButton; }
    RecordIntervalButton* intervalButton() const { return m_intervalButton; }
    StartRecordButton* startButton() const { return m_startButton; }
    RecordButton* galleryButton() const { return m_galleryButton; }
    RecordButton* stopButton() const { return m_stopButton; }
    DropMic* dropMic() const { return m_dropMic; }

signals:
    void modeSelected(int index);
    // true: the set-up row, false: the recording row. Emitted by the overlay.
    void changeButtons(bool isEnable);
    void showHint(const QString& hint);
    void hideHint();

private:
    // Steps shared by the refresh and the microphone button: the list and the stored choice.
    int listMicrophones();
    // A new answer of the sound server, or its silence, shown.
    void onInputsChanged();
    // The list's width: UI size 250, or more for the row that says the list is not in.
    int listWidth() const;
    void showMicrophoneChoice(int row);
    void onMicrophoneClicked();
    void storeMicrophone(int row);
    void onChangeButtons(bool isEnable);
    void storeSystemSound(bool checked);
    void addHints(QWidget* button, const QString& hint);

    static QList<AudioInput> s_audioInputs;

    QSpacerItem* m_spacer = nullptr;
    bool m_systemSoundAvailable = false;
    RecordIntervalButton* m_intervalButton = nullptr;
    StartRecordButton* m_startButton = nullptr;
    RecordButton* m_micButton = nullptr;
    RecordButton* m_systemSoundButton = nullptr;
    RecordButton* m_galleryButton = nullptr;
    RecordButton* m_stopButton = nullptr;
    DropMic* m_dropMic = nullptr;
    // This toolbar asked for the list; where the open list was shown.
    bool m_asked = false;
    QPoint m_dropAt;
};
