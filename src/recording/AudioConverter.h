#pragma once

#include <QObject>
#include <QProcess>
#include <QQueue>

// Turns recorded voice messages into Opus in Ogg beside them with the ffmpeg tool, one at a
// time in the order asked. Every file asked for comes back through `finished` exactly once: the
// Ogg file after a success (the source is then deleted), else the source itself (the partial
// Ogg is deleted) — when the tool fails, crashes, stays silent for
// FfmpegTool::silenceLimitMs or does not start. GUI thread only; the tool is a child process.
class AudioConverter : public QObject
{
    Q_OBJECT
public:
    explicit AudioConverter(QObject* parent = nullptr);

    // Converts now, or after the conversions already asked for. False when the tool did not
    // start; the source has then been handed back through `finished`.
    bool convert(const QString& sourcePath);
    bool isBusy() const { return m_busy; }

    // "<folder>/<complete base name>.ogg" of the source.
    static QString outputPathFor(const QString& sourcePath);
    static QStringList toolArguments(const QString& sourcePath, const QString& outputPath);

signals:
    void finished(const QString& filename);

private:
    bool startNext();
    void onFinished(int exitCode, QProcess::ExitStatus status);

    QProcess* m_process;
    QString m_sourcePath;
    QString m_outputPath;
    bool m_removeSource = false;
    bool m_busy = false;
    QQueue<QString> m_pending;
};
