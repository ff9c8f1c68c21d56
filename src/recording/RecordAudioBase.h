#pragma once

#include <QDateTime>
#include <QHash>
#include <QMediaRecorder>
#include <QObject>

class AudioConverter;
class QAudioRecorder;

// Records voice messages from the microphone into "voice_message_<local time>" files in a
// folder of our own under the temporary folder (folder()): Opus in Ogg when the recorder offers
// Opus, else PCM in WAV, which the converter then turns into Opus in Ogg. Each stopped
// recording reaches the composer through one `micAudioConvertFinished`; a cancelled one is
// deleted and reported to no one. A name already taken (by the recording's file or its Ogg) gets
// a "_2", "_3"… suffix, so no earlier voice message is overwritten. The recorder finishes
// writing a file only after stop() has returned, when it reports Stopped; a start asked for
// before that waits for it. The media recorder is made on first use (a start, or asking about
// Opus): making it loads the media service and probes codecs and devices, about 60 ms that a
// composer would otherwise add to the program's start. GUI thread only.
class RecordAudioBase : public QObject
{
    Q_OBJECT
public:
    // `allowOpus` false records PCM even where Opus is offered.
    explicit RecordAudioBase(QObject* parent = nullptr, bool allowOpus = true);

    // True while recording, and while a start waits for the previous recording to be finished.
    bool isRecording() const;
    bool opusSupported();
    QString filePath() const { return m_filePath; }

    // Made once per run, 0700 under a random name, removed when the application goes; empty
    // when it cannot be made.
    static QString folder();
    // The free recording path for a start at `localTime`; empty without folder().
    static QString recordingPath(const QDateTime& localTime, const QString& extension);

    // The owner given to the start of the recording that became `file` (the recorded file or
    // its conversion), forgotten once asked; -1 when none was given.
    int takeOwner(const QString& file);

public slots:
    // `owner` is the caller's tag for this recording (the composer's ticket).
    void micStart(int owner = -1);
    void micStop();
    void micCancel();

signals:
    void micStarted();
    void micAudioConvertFinished(const QString& filename);

private:
    QAudioRecorder* recorder();
    void beginRecording(int owner);
    static QString stemOf(const QString& path);
    void onStateChanged(QMediaRecorder::State state);
    void handOver(const QString& path);

    AudioConverter* m_converter;
    QAudioRecorder* m_recorder = nullptr;
    bool m_allowOpus;
    QString m_filePath;
    QString m_extension;
    bool m_recordingActive = false;
    bool m_opusSupported = false;
    // stop() was called and the recorder has not reported Stopped yet: it still writes this file.
    bool m_finishing = false;
    QString m_finishingPath;
    bool m_finishingCancelled = false;
    bool m_startPending = false;
    int m_pendingOwner = -1;
    // Owner by recording path without suffix (a WAV keeps its owner as Ogg).
    QHash<QString, int> m_owners;
};
