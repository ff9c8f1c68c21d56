#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class ContinuosRecorder;
class QWidget;
class SelectFrame;

// The main window's control of the continuous recorder: starting it (after the user chose the
// area, the first time), saving its replay buffer as a file in the recordings folder, stopping
// it, and starting it again when the screens change.
//
// Guarantees:
// - One operation at a time: a start, save, stop or restart under way makes later requests a
//   no-op until it ends. The process-wide lock (Globals::continuousRecording), which the settings
//   page reads, is set only while an operation is under way, so a refused or empty request leaves
//   it clear.
// - A saved recording is never lost: the file is moved (renamed, else copied) off the GUI thread
//   under a name no other file holds; when that fails the recording stays in the private folder
//   and the user is told where. A recording that failed, or a save with too little in the
//   buffer, is reported to the user and leaves no file behind.
// - Recording resumes after a save or a restart only while the setting still allows it.
// - Leaving the area overlay with Escape cancels the start: no recorder starts, nothing is
//   written, and the setting (with the switch and the tray entry that show it) turns off.
// - A saved recording is announced with its name and folder: a balloon from the window's tray
//   icon that opens the folder when clicked, or a message where there is no tray.
// - The recorder writes into a private (0700) folder in the application data, never under a
//   fixed name in the shared temporary folder; beside the recordings folder, a save is mostly a
//   rename. Its file goes when the recording ends, also when the program quits while it records
//   (a save under way still reaches the recordings folder then); what a process that ended
//   without that left is removed when the next one builds its control. The folder goes with it
//   when nothing else is in it (a recording that could not be moved stays there).
//
// The recorder runs in threads of its own; its signals reach this object queued, so every member
// here belongs to the GUI thread.
class ContinuousRecordingControl : public QObject
{
    Q_OBJECT
public:
    // Fixed: the actions of the tray, the settings page and the window's slot.
    enum Action { Save = 0, Start = 1, Stop = 2 };
    enum class State { Off, ChoosingArea, Starting, Recording, Saving, Restarting, Stopping };
    Q_ENUM(State)

    // `window` parents the messages and gives the device pixel ratio.
    explicit ContinuousRecordingControl(QWidget* window);
    // Ends a running recorder and removes what it wrote, unless a save was asked for.
    ~ContinuousRecordingControl() override;

    void request(int action);
    // The user's setting changed (Settings::allowContinuousRecordChanged).
    void onSettingChanged();
    // The screens' layout changed (the window's virtualScreenGeometryChanged).
    void onScreensChanged();
    // Sign-out: the recorder stops and its buffer goes with it; the next user chooses an area.
    void stopForSignOut();
    // The tray's start/stop text for the setting.
    void updateTrayText();

    State state() const { return m_state; }
    bool isBusy() const { return m_busy; }
    ContinuosRecorder* recorder() const;
    SelectFrame* selectFrame() const;
    bool selectAreaFirst() const { return m_selectAreaFirst; }
    void setSelectAreaFirst(bool on) { m_selectAreaFirst = on; }
    // The area, kept for the whole run: overlay coordinates (the virtual desktop's top-left at
    // 0, 0); null for the screens in use.
    static QRect& area();
    // The private folder and the file the recorder writes in it.
    static QString privateFolder();
    static QString temporaryPath();
    // The saved file's name for a local time ("contiuous_1312_0930_15.mp4").
    static QString savedFileName(const QDateTime& local);
    // `folder`/`name`, or with "_2", "_3" ... before the extension when that is taken.
    static QString freeFileName(const QString& folder, const QString& name);
    // Moves a recording (rename, else copy) on a worker thread and reports in `context`'s thread:
    // ok, the target, and where the recording stays when it could not be moved.
    using MoveDone = std::function<void(bool ok, const QString& target, const QString& kept)>;
    static void moveInBackground(QObject* context, const QString& source, const QString& target, const QString& keepAs,
                                 MoveDone done);
    // The folder a click on the last saved-recording balloon opens; empty when none is showing.
    QString balloonFolder() const;
    // The last message shown to the user (tests).
    QString lastMessage() const { return m_lastMessage; }
    // Pause before a new start after a save or a restart; tests shorten it.
    void setResumeDelay(int ms) { m_resumeDelayMs = ms; }

signals:
    void stateChanged(ContinuousRecordingControl::State state);
    // A recording was saved into the recordings folder.
    void saved(const QString& path);
    // Something went wrong and the user was told `message`.
    void userMessage(const QString& message);

private:
    void setState(State state);
    void startRecording();
    void onRecordStarted();
    void onRecorderFailed(const QString& reason);
    void onRecorderGone();
    void restartForScreens(bool endOverlayRecording);
    void moveSavedFile();
    void onMoveDone(bool ok, const QString& target, const QString& kept);
    void resumeLater();
    // The recorder's file, and the private folder when nothing else is in it.
    static void removeLeftovers();
    // Where a saved recording goes, and where it stays when it cannot go there.
    static QString saveTarget(QString* keepAs);
    void tell(const QString& message);
    void onAreaCancelled();
    void announceSaved(const QString& path);
    void setLock(bool on);
    void endOperation();

    QWidget* m_window;
    QPointer<ContinuosRecorder> m_recorder;
    QPointer<SelectFrame> m_selectFrame;
    QList<QMetaObject::Connection> m_recorderConnections;
    QRect m_startScreens;
    QRect m_screensRect;
    State m_state = State::Off;
    bool m_busy = false;
    bool m_restarting = false;
    bool m_saveRequested = false;
    // The recorder is going because we asked (a stop, a restart, a failed start): a failure
    // it reports on the way is expected and not shown.
    bool m_endExpected = false;
    bool m_saveFailed = false;
    // A recorder was started here and its end has not reached us yet.
    bool m_ownsRecorder = false;
    // A saved recording is being moved on a worker.
    bool m_moving = false;
    bool m_startCancelled = false;
    bool m_areaChosen = false;
    bool m_selectAreaFirst = true;
    QString m_failure;
    QString m_lastMessage;
    QMetaObject::Connection m_balloonClick;
    QString m_balloonFolder;
    QElapsedTimer m_balloonAge;
    int m_resumeDelayMs = 1000;
};
