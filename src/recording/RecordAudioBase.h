#pragma once

#include <QAudioFormat>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QTimer>

class AudioConverter;
class QFile;
class SoundStream;

// Records voice messages from the microphone into "voice_message_<local time>" files in a
// folder of our own under the temporary folder (folder()): PCM in WAV, taken straight from the
// sound server (QAudioInput) from the moment its stream runs (`micStarted`), which the converter
// then turns into Opus in Ogg. Each stopped recording that holds sound reaches the composer
// through one `micAudioConvertFinished`; one without any sound is deleted and reported by
// `nothingRecorded`; a cancelled one is deleted and reported to no one. A name already taken (by the recording's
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
// The stream itself lives on a sound thread, never the GUI thread: opening, stopping and closing
// it wait on the server's answers, and a stalled server (a stopped process, one stuck on a
// device) holds each of them for good. The recorder asks for a start or a stop there and goes on;
// the file is written here, from the sound the thread sends. A request not answered within 1.5 s
// has the server asked whether it answers; when it does not, the recorder gives that stream and
// its thread up (the next recording goes to a new one), keeps what its recordings took until then,
// and reports `soundUnavailable` for one that took nothing. A stream given up while its opening
// waits on the server counts as held (HeldSoundThreads) until the opening returns, so quitting
// meanwhile does not abort.
//
// GUI thread only.
class RecordAudioBase : public QObject
{
    Q_OBJECT
public:
    explicit RecordAudioBase(QObject* parent = nullptr);
    ~RecordAudioBase() override;

    // True from a start that made its file until the stop or cancel, while the stream is still
    // being opened too; a start the sound thread then fails reports `startFailed`.
    bool isRecording() const;
    QString filePath() const { return m_filePath; }
    // Why the last start failed, or the recording broke off; empty when it did not.
    QString errorString() const { return m_error; }
    // The sound kept by the last finished recording, in ms.
    qint64 lastDurationMs() const { return m_lastDurationMs; }
    // The format the sound is taken in, once the stream runs.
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
    // The stream runs: sound is taken from here on.
    void micStarted();
    // The sound thread could not open the stream (`errorString` says why); the recording is gone.
    void startFailed();
    // A stopped recording's file is complete (`lastDurationMs`); one of `micAudioConvertFinished`
    // (later), `nothingRecorded`, `notSaved` or `soundUnavailable` follows.
    void recordingFinished();
    void micAudioConvertFinished(const QString& filename);
    // A stopped recording held no sound; its file is gone.
    void nothingRecorded();
    // The disk did not take a stopped recording's file whole, and none of its sound could be
    // kept (`errorString` says why); the file is gone. A disk that took part of it keeps that
    // part, reported by `interrupted` and handed over.
    void notSaved();
    // The microphone stopped giving sound while recording (`errorString` says why); what was
    // taken until then is handed over as usual.
    void interrupted();
    // The sound server does not answer: the recording being started is gone, or the stopped one
    // kept no sound.
    void soundUnavailable();

private:
    struct Recording
    {
        QFile* file = nullptr;
        QString path;
        QAudioFormat format;
        bool running = false;
        bool stopping = false;
        bool cancelled = false;
        // The disk took no more: the rest of the sound is dropped.
        bool unwritable = false;
        // The user heard of it (`interrupted`).
        bool interruptionTold = false;
        // When the sound thread was last asked something it has not answered yet; -1 when
        // nothing waits.
        qint64 askedAt = -1;
    };

    // The stream, on its sound thread; made at first use.
    SoundStream* stream();
    // Sends `call` to the sound thread's stream.
    template <typename Call>
    void ask(Call call);
    void onStarted(quint64 id, const QAudioFormat& format);
    void onStartFailed(quint64 id, const QString& error);
    void onSound(quint64 id, const QByteArray& sound);
    void onBroken(quint64 id, const QString& error);
    void onStopped(quint64 id);
    // Ends a recording the user stops or cancels.
    void endCurrent(bool cancelled);
    // Completes a stopped recording's file and hands it over, or throws a cancelled one away.
    void finish(quint64 id, bool serverAnswers);
    void checkSoundThread();
    void onSoundServerAnswer(bool answers);
    // Lets the stream close and go once its thread gets to it; `stalled`: that thread is held up,
    // later streams go to a new one.
    void abandonStream(bool stalled = false);
    static QString stemOf(const QString& path);

    AudioConverter* m_converter;
    SoundStream* m_stream = nullptr;
    QTimer m_watchdog;
    QElapsedTimer m_clock;
    bool m_probing = false;
    quint64 m_lastId = 0;
    // The recording the user holds; 0 for none.
    quint64 m_current = 0;
    // Recordings whose stream is not done with yet, by id.
    QMap<quint64, Recording> m_recordings;
    QAudioFormat m_format;
    QString m_filePath;
    QString m_error;
    qint64 m_lastDurationMs = 0;
    // Owner by recording path without suffix (a WAV keeps its owner as Ogg).
    QHash<QString, int> m_owners;
};
