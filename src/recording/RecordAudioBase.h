#pragma once

#include <QAudioFormat>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>

class AudioConverter;
class QAudioInput;
class QFile;
class QIODevice;

// Records voice messages from the microphone into "voice_message_<local time>" files in a
// folder of our own under the temporary folder (folder()): PCM in WAV, taken straight from the
// sound server (QAudioInput) from the moment `micStart` returns, which the converter then turns
// into Opus in Ogg. Each stopped recording that holds sound reaches the composer through one
// `micAudioConvertFinished`; one without any sound is deleted and reported by `nothingRecorded`;
// a cancelled one is deleted and reported to no one. A name already taken (by the recording's
// file or its Ogg) gets a "_2", "_3"… suffix, so no earlier voice message is overwritten.
//
// Where this departs from recording through Qt's media recorder: that recorder builds a media
// pipeline at each start and takes sound only once it runs, 4 to 6 s after the start on a desktop
// here, so a message held for a few seconds kept a fraction of a second. The sound server's
// stream starts within about 60 ms and keeps every sample from then on. The sound is taken from
// the stream every 50 ms and once more at the stop, not once a period of the stream: the server
// sets the period, and makes it as long as 2 s while another program records from the same
// microphone. What the server has not yet sent when the stream stops (one fragment, about 100 ms,
// or a period of a microphone that sends its sound in periods) is lost.
//
// GUI thread only; the samples arrive through the event loop.
class RecordAudioBase : public QObject
{
    Q_OBJECT
public:
    explicit RecordAudioBase(QObject* parent = nullptr);
    ~RecordAudioBase() override;

    // True from a successful start until the stop or cancel.
    bool isRecording() const;
    QString filePath() const { return m_filePath; }
    // Why the last start failed, or the recording broke off; empty when it did not.
    QString errorString() const { return m_error; }
    // The sound kept by the last stopped recording, in ms.
    qint64 lastDurationMs() const { return m_lastDurationMs; }
    // The format the sound is taken in.
    QAudioFormat format() const { return m_format; }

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
    // A stopped recording held no sound; its file is gone.
    void nothingRecorded();
    // The microphone stopped giving sound while recording (`errorString` says why); what was
    // taken until then is handed over as usual.
    void interrupted();

private:
    // Ends the running recording: the WAV header is completed and the file closed. The path of
    // a file that holds sound, or empty (the file is then gone).
    QString finishFile();
    // Writes what the stream holds into the file.
    void takeSound();
    static QString stemOf(const QString& path);

    AudioConverter* m_converter;
    QAudioInput* m_input = nullptr;
    // The stream's sound, read by takeSound.
    QIODevice* m_source = nullptr;
    QTimer m_takeTimer;
    QFile* m_file = nullptr;
    QAudioFormat m_format;
    QString m_filePath;
    QString m_error;
    qint64 m_lastDurationMs = 0;
    // Owner by recording path without suffix (a WAV keeps its owner as Ogg).
    QHash<QString, int> m_owners;
};
