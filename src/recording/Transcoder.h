#pragma once

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QProcess>

class QThread;
class SilenceWatchdog;
class WaitSaved;

// Trims a video to the stretch between two positions with the ffmpeg tool, re-encoding the
// video frame-accurately and copying the sound, into a new file or in place of the source.
// A progress panel shows while the tool runs. Created without a parent; it starts on the turns
// after its constructor (the panel first, the tool once the panel has painted) and deletes
// itself, so callers keep no pointer.
//
// Guarantees: the source is never lost. An in-place trim first renames the source to a free
// "_trim" name beside it and deletes that file only after the tool exited normally with code 0
// and left a non-empty output; on any failure (tool missing, exit code, crash, silence for
// FfmpegTool::silenceLimitMs, the program quitting) the partial output is removed, the source
// gets its name back and the user is told where it is. The gallery is asked to reload only
// after a success. GUI thread only; the tool is a child process, started from a thread of its
// own so the start never holds the GUI thread.
class Transcoder : public QObject
{
    Q_OBJECT
public:
    Transcoder(const QString& inputPath, const QString& outputPath, qint64 startMs, qint64 endMs,
               const QPoint& panelCenter, QObject* parent = nullptr);
    ~Transcoder() override;

    // "hh:mm:ss.zzz" of a position; positions of a day or more wrap.
    static QString timeStamp(qint64 ms);
    static QStringList toolArguments(const QString& inputPath, qint64 startMs, qint64 endMs,
                                     const QString& outputPath);
    // The percentage (0..99) that one chunk of the tool's output reports through its "time="
    // field, 0 when it has none or the divisor is not positive; `text` receives the chunk as read.
    static int progressOf(const QByteArray& chunk, qint64 divisor, QString* text = nullptr);
    // The name an in-place trim moves the source to: "_trim" after the base name, or with a
    // "_2", "_3"… suffix when that name is taken.
    static QString temporaryNameFor(const QString& path);

private:
    void onOutput(QProcess::ProcessChannel channel);
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onFailedToStart(const QString& tool);
    bool outputWritten() const;
    // Removes what the tool left and gives the source its name back.
    void restore(const QString& reason);
    void stopTool();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void preparePanel();
    void showPanel();
    void startTool();
    void waitForStarter();

    QString m_inputPath;
    QString m_outputPath;
    // The renamed source of an in-place trim; empty otherwise.
    QString m_temporaryPath;
    qint64 m_divisor = 0;
    QPointer<QProcess> m_process;
    // The thread that starts the tool, until it is done.
    QThread* m_starter = nullptr;
    static constexpr int kPanelPaintWaitMs = 250;
    QString m_tool;
    QStringList m_arguments;
    bool m_startAsked = false;
    QPointer<WaitSaved> m_panel;
    SilenceWatchdog* m_watchdog = nullptr;
    bool m_finished = false;
    bool m_quitting = false;
    // A file the user chose to replace is removed after a failure only if the tool touched it.
    bool m_outputExisted = false;
    qint64 m_outputSizeBefore = -1;
    QDateTime m_outputModifiedBefore;
};
