#include "shell/ContinuousRecordingControl.h"

#include "capture_frame/SelectFrame.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "core/TrayActions.h"
#include "platform/FilePermissions.h"
#include "recording/ContinuosRecorder.h"
#include "recording/ScreenshotEncoder.h"
#include "timetracking/Clock.h"
#include "widgets/InfoDialog.h"

#include <QAction>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QtConcurrent>

namespace {

// Fixed: the file the recorder writes, and the folder it lives in.
const QString kTemporaryName = QStringLiteral("continious_tmp.mp4");
const QString kFolderName = QStringLiteral("continuous-recording");

// How long the saved-recording balloon stays.
constexpr int kBalloonMs = 10000;

struct MoveResult {
    bool ok = false;
    QString target;
    // Where the recording stays when it could not be moved.
    QString kept;
};

// Worker thread: the recording into `target`; a rename when both are on one file system,
// else a copy (QFile::copy writes a temporary file beside the target and renames it, so a
// failed copy leaves nothing there).
MoveResult moveRecording(const QString& source, const QString& target, const QString& keepAs)
{
    dumpMp4Atoms(source);
    MoveResult result;
    result.target = target;
    if (QFile::rename(source, target) || (QFile::copy(source, target) && QFile::remove(source))) {
        result.ok = true;
        return result;
    }
    qWarning().noquote() << "ContinuousRecordingControl: can't move the recording to" << target;
    // Out of the recorder's way, so the next start does not write over it.
    result.kept = QFile::rename(source, keepAs) ? keepAs : source;
    return result;
}

} // namespace

ContinuousRecordingControl::ContinuousRecordingControl(QWidget* window)
    : QObject(window)
    , m_window(window)
    , m_screensRect(ScreenUtils::activeScreensRect())
{
    // A process that ended while it recorded (killed, crashed) left the recorder's file; with no
    // recorder in this process, nothing writes it.
    if (!Globals::instance().hasContinuousRecorder())
        removeLeftovers();
}

ContinuousRecordingControl::~ContinuousRecordingControl()
{
    for (const QMetaObject::Connection& connection : qAsConst(m_recorderConnections))
        disconnect(connection);
    // A saved recording on its way to the recordings folder gets there on its worker.
    if (!m_ownsRecorder || m_moving)
        return;
    // The program quits while it records (the window may have let the recorder go already): its
    // end no longer reaches us.
    const bool save = m_saveRequested;
    Globals::instance().endContinuousRecorder();
    // The recorder took the lock on its way out; nothing is under way any more.
    setLock(false);
    if (!save) {
        removeLeftovers();
        return;
    }
    QString keepAs;
    const QString target = saveTarget(&keepAs);
    const MoveResult result = moveRecording(temporaryPath(), target, keepAs);
    if (!result.ok) {
        qWarning().noquote() << "ContinuousRecordingControl: the recording is kept in" << result.kept;
        return;
    }
    qInfo().noquote() << "ContinuousRecordingControl: saved" << target;
    removeLeftovers();
}

ContinuosRecorder* ContinuousRecordingControl::recorder() const
{
    return m_recorder;
}

SelectFrame* ContinuousRecordingControl::selectFrame() const
{
    return m_selectFrame;
}

QRect& ContinuousRecordingControl::area()
{
    static QRect area;
    return area;
}

QString ContinuousRecordingControl::privateFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/') + kFolderName;
}

QString ContinuousRecordingControl::temporaryPath()
{
    return privateFolder() + QLatin1Char('/') + kTemporaryName;
}

QString ContinuousRecordingControl::savedFileName(const QDateTime& local)
{
    // Fixed: users find their saved recordings by this name.
    return QStringLiteral("contiuous_%1%2_%3%4_%5.mp4")
        .arg(local.toString(QStringLiteral("dd")), local.toString(QStringLiteral("MM")),
             local.toString(QStringLiteral("HH")), local.toString(QStringLiteral("mm")),
             local.toString(QStringLiteral("ss")));
}

QString ContinuousRecordingControl::freeFileName(const QString& folder, const QString& name)
{
    const QFileInfo info(name);
    QString path = folder + QLatin1Char('/') + name;
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = QStringLiteral("%1/%2_%3.%4").arg(folder, info.completeBaseName()).arg(n).arg(info.suffix());
    return path;
}

void ContinuousRecordingControl::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void ContinuousRecordingControl::setLock(bool on)
{
    Globals::instance().setContinuousRecording(on);
}

void ContinuousRecordingControl::tell(const QString& message)
{
    qInfo().noquote() << "ContinuousRecordingControl:" << message;
    m_lastMessage = message;
    auto* dialog = new InfoDialog(m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setText(message);
    dialog->show();
    emit userMessage(message);
}

void ContinuousRecordingControl::onSettingChanged()
{
    Globals& globals = Globals::instance();
    if (globals.continuousRecording())
        return;
    const bool allowed = globals.settings()->allowContinuousRecord();
    globals.trayActions()->saveLastScreenRecordingAction()->setVisible(allowed);
    request(allowed ? Start : Stop);
    updateTrayText();
}

void ContinuousRecordingControl::updateTrayText()
{
    const bool allowed = Globals::instance().settings()->allowContinuousRecord();
    Globals::instance().trayActions()->continuousRecordingAction()->setText(
        allowed ? tr("Stop continuous recording") : tr("Start continuous recording"));
}

void ContinuousRecordingControl::request(int action)
{
    if (m_busy) {
        qDebug() << "MainWindow::onContinuousRecord" << action << "ignored, busy";
        return;
    }
    qDebug() << "MainWindow::onContinuousRecord" << action;
    if (m_recorder) {
        if (action == Stop) {
            m_busy = true;
            m_restarting = false;
            m_saveRequested = false;
            m_endExpected = true;
            setLock(true);
            setState(State::Stopping);
            m_recorder->deleteLater();
            m_selectAreaFirst = true;
        } else if (action == Save) {
            m_busy = true;
            if (m_recorder->saveBuffer()) {
                m_saveRequested = true;
                setLock(true);
                setState(State::Saving);
                m_recorder->stop();
            } else if (!m_recorder->encoder()->replayBuffer().isClosed()) {
                // Nothing was taken: the recording goes on.
                m_busy = false;
                tell(tr("The recording holds too little to save yet (fewer than %1 frames). Try again in a "
                        "moment.")
                         .arg(ReplayBuffer::kMinSavePackets));
            } else {
                // The buffer went into a file that could not be written: that file is useless.
                m_saveFailed = true;
                m_endExpected = true;
                setLock(true);
                setState(State::Saving);
                m_recorder->deleteLater();
            }
        }
        return;
    }
    if (action == Stop)
        return;
    m_busy = true;
    m_startCancelled = false;
    Globals::instance().setDesktopWidget();
    setLock(true);
    if (!m_selectAreaFirst) {
        startRecording();
        return;
    }
    setState(State::ChoosingArea);
    auto* frame = new SelectFrame(&area());
    m_selectFrame = frame;
    m_areaChosen = false;
    connect(frame, &SelectFrame::closing, this, [this](bool accepted) { m_areaChosen = accepted; });
    connect(frame, &QObject::destroyed, this, [this] {
        if (m_startCancelled || !m_areaChosen) {
            const bool byUser = !m_startCancelled;
            m_startCancelled = false;
            endOperation();
            if (byUser)
                onAreaCancelled();
            return;
        }
        startRecording();
    });
    frame->instantRecord();
}

void ContinuousRecordingControl::onAreaCancelled()
{
    qInfo() << "ContinuousRecordingControl: no area was chosen, continuous recording stays off";
    // The switch on the settings page and the tray entry follow the setting.
    Globals::instance().settings()->setAllowContinuousRecord(false);
    updateTrayText();
}

void ContinuousRecordingControl::startRecording()
{
    Globals& globals = Globals::instance();
    makePrivateFolder(privateFolder());
    ContinuosRecorder* recorder = globals.continuousRecorder();
    m_recorder = recorder;
    m_ownsRecorder = true;
    m_startScreens = ScreenUtils::activeScreensRect();
    m_endExpected = false;
    m_failure.clear();
    setState(State::Starting);
    m_recorderConnections << connect(recorder, &ContinuosRecorder::restart, this,
                                     [this] { restartForScreens(false); }, Qt::QueuedConnection);
    m_recorderConnections << connect(recorder, &ContinuosRecorder::recordStarted, this,
                                     &ContinuousRecordingControl::onRecordStarted, Qt::QueuedConnection);
    m_recorderConnections << connect(recorder, &ContinuosRecorder::recordingFailed, this,
                                     &ContinuousRecordingControl::onRecorderFailed, Qt::QueuedConnection);
    m_recorderConnections << connect(recorder, &QObject::destroyed, this, &ContinuousRecordingControl::onRecorderGone,
                                     Qt::QueuedConnection);

    int error = 0;
    recorder->start(temporaryPath(), &error, area(), m_window->devicePixelRatioF());
    m_selectAreaFirst = false;
    if (error != 0) {
        // The text first: the recorder may be gone as soon as its deletion is asked for.
        const QString text = recorder->avErrorString(error);
        m_endExpected = true;
        // An area that could not be recorded is asked for again next time.
        m_selectAreaFirst = true;
        recorder->deleteLater();
        tell(tr("Error starting continuous record:\n ") + text);
    }
}

void ContinuousRecordingControl::onRecordStarted()
{
    if (m_state != State::Starting)
        return;
    m_busy = false;
    setLock(false);
    setState(State::Recording);
}

void ContinuousRecordingControl::onRecorderFailed(const QString& reason)
{
    m_failure = reason.isEmpty() ? tr("the recording could not be written") : reason;
}

void ContinuousRecordingControl::restartForScreens(bool endOverlayRecording)
{
    if (!m_recorder || m_restarting)
        return;
    if (ScreenUtils::activeScreensRect() == m_startScreens)
        return;
    m_busy = true;
    m_restarting = true;
    m_endExpected = true;
    setLock(true);
    setState(State::Restarting);
    if (endOverlayRecording && Globals::instance().recording)
        emit Globals::instance().trayActions()->captureVideoAction()->triggered(true);
    m_recorder->deleteLater();
}

void ContinuousRecordingControl::onScreensChanged()
{
    Globals& globals = Globals::instance();
    if (m_recorder) {
        qDebug() << "MainWindow::virtualScreenGeometryChanged onContinuousRecord" << ScreenUtils::activeScreensRect()
                 << (m_restarting ? "true" : "false");
        restartForScreens(true);
        return;
    }
    // Continuous recording off: a recording of the capture overlay over the old layout ends.
    if (globals.settings()->allowContinuousRecord() || !globals.recording)
        return;
    const QRect screens = ScreenUtils::activeScreensRect();
    if (screens == m_screensRect)
        return;
    m_screensRect = screens;
    emit globals.trayActions()->captureVideoAction()->triggered(true);
}

void ContinuousRecordingControl::onRecorderGone()
{
    setLock(true);
    qDebug() << "~ContinuosRecorder::destroyed";
    for (const QMetaObject::Connection& connection : qAsConst(m_recorderConnections))
        disconnect(connection);
    m_recorderConnections.clear();
    m_recorder = nullptr;
    m_ownsRecorder = false;

    const QString failure = m_failure;
    m_failure.clear();
    // A failure on the way out of a stop or restart is the empty file of a recording nobody
    // saved; any other failure is the user's business.
    if (!failure.isEmpty() && (m_saveRequested || !m_endExpected)) {
        m_saveRequested = false;
        m_restarting = false;
        removeLeftovers();
        endOperation();
        tell(tr("The continuous recording failed: %1").arg(failure));
        return;
    }
    if (m_saveFailed) {
        m_saveFailed = false;
        removeLeftovers();
        m_busy = false;
        tell(tr("The continuous recording could not be saved: the file could not be written."));
        resumeLater();
        return;
    }
    if (m_saveRequested) {
        m_saveRequested = false;
        moveSavedFile();
        return;
    }
    if (m_restarting) {
        m_restarting = false;
        removeLeftovers();
        m_busy = false;
        resumeLater();
        return;
    }
    removeLeftovers();
    endOperation();
}

QString ContinuousRecordingControl::saveTarget(QString* keepAs)
{
    const QString folder = Globals::instance().settings()->recordingDir();
    const QString name = savedFileName(Clock::instance()->nowUtc().toLocalTime());
    QDir().mkpath(folder);
    *keepAs = freeFileName(privateFolder(), name);
    return freeFileName(folder, name);
}

void ContinuousRecordingControl::moveSavedFile()
{
    QString keepAs;
    const QString target = saveTarget(&keepAs);
    m_moving = true;
    moveInBackground(this, temporaryPath(), target, keepAs,
                     [this](bool ok, const QString& saved, const QString& kept) { onMoveDone(ok, saved, kept); });
}

void ContinuousRecordingControl::moveInBackground(QObject* context, const QString& source, const QString& target,
                                                  const QString& keepAs, MoveDone done)
{
    auto* watcher = new QFutureWatcher<MoveResult>(context);
    connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        const MoveResult result = watcher->result();
        watcher->deleteLater();
        done(result.ok, result.target, result.kept);
    });
    watcher->setFuture(QtConcurrent::run(moveRecording, source, target, keepAs));
}

void ContinuousRecordingControl::onMoveDone(bool ok, const QString& target, const QString& kept)
{
    m_moving = false;
    if (ok) {
        qInfo().noquote() << "ContinuousRecordingControl: saved" << target;
        removeLeftovers();
        m_busy = false;
        emit Globals::instance().screenGalleryUpdate(false);
        announceSaved(target);
        emit saved(target);
        resumeLater();
        return;
    }
    endOperation();
    tell(tr("No access to folder:\n%1\n\nThe recording is kept in:\n%2")
             .arg(QFileInfo(target).absolutePath(), QDir::toNativeSeparators(kept)));
}

void ContinuousRecordingControl::announceSaved(const QString& path)
{
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    const QString text = tr("Saved %1 in %2").arg(file.fileName(), QDir::toNativeSeparators(folder));
    qInfo().noquote() << "ContinuousRecordingControl:" << text;
    m_lastMessage = text;
    QSystemTrayIcon* tray = m_window->findChild<QSystemTrayIcon*>();
    if (!tray || !tray->isVisible() || !QSystemTrayIcon::supportsMessages()) {
        auto* dialog = new InfoDialog(m_window);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setText(text);
        dialog->show();
        return;
    }
    tray->showMessage(tr("Recording saved"), text + QLatin1Char('\n') + tr("Click here to open the folder."),
                      QSystemTrayIcon::Information, kBalloonMs);
    m_balloonFolder = folder;
    m_balloonAge.start();
    if (!m_balloonClick)
        m_balloonClick = connect(tray, &QSystemTrayIcon::messageClicked, this, [this] {
            // The icon only says that its balloon was clicked: the click counts as ours while
            // ours may still be showing.
            const QString folder = balloonFolder();
            m_balloonFolder.clear();
            if (folder.isEmpty())
                return;
            qInfo().noquote() << "ContinuousRecordingControl: opening" << folder;
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
        });
}

QString ContinuousRecordingControl::balloonFolder() const
{
    if (m_balloonFolder.isEmpty() || !m_balloonAge.isValid() || m_balloonAge.elapsed() > kBalloonMs)
        return QString();
    return m_balloonFolder;
}

void ContinuousRecordingControl::resumeLater()
{
    setState(State::Off);
    QTimer::singleShot(m_resumeDelayMs, this, [this] {
        // A start already under way holds the lock itself.
        if (!m_busy)
            setLock(false);
        if (!m_recorder && !m_busy && Globals::instance().settings()->allowContinuousRecord())
            request(Save);
    });
}

void ContinuousRecordingControl::endOperation()
{
    m_busy = false;
    setLock(false);
    setState(State::Off);
}

void ContinuousRecordingControl::removeLeftovers()
{
    const QString path = temporaryPath();
    if (QFile::exists(path) && !QFile::remove(path))
        qWarning().noquote() << "ContinuousRecordingControl: can't remove" << path;
    // Refused while anything is in it.
    QDir().rmdir(privateFolder());
}

void ContinuousRecordingControl::stopForSignOut()
{
    area() = QRect();
    m_selectAreaFirst = true;
    if (m_selectFrame) {
        m_startCancelled = true;
        m_selectFrame->close();
        m_selectFrame->deleteLater();
    }
    if (!m_recorder)
        return;
    // A save the user asked for still reaches the recordings folder; nothing else is kept.
    m_restarting = false;
    m_endExpected = true;
    m_busy = true;
    setLock(true);
    if (!m_saveRequested) {
        setState(State::Stopping);
        m_recorder->deleteLater();
    }
}

#include "moc_ContinuousRecordingControl.cpp"
