#include "recording/RecordAudioBase.h"

#include "platform/SoundServerProbe.h"
#include "recording/AudioConverter.h"
#include "recording/HeldSoundThreads.h"
#include "timetracking/Clock.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace {

constexpr int kWavHeaderBytes = 44;
// The sound is taken from the server's stream this often, and once more at the stop. Left to the
// audio layer it is taken once a period of the stream, a length the server chooses (2 s here for a
// microphone another program also records from): a message released before its stream's first
// period ended lost all its sound, one held for three seconds among them.
constexpr int kTakeEveryMs = 50;
constexpr int kWatchdogMs = 250;
// A start or stop the sound thread has not answered after this long has the server asked.
constexpr int kAnswerWithinMs = 1500;
// A server that keeps a new client waiting this long holds the stream too.
constexpr int kProbeTimeoutMs = 3000;
// A kept recording's stop waits this long at most for the sound of its last moments.
constexpr int kDrainMs = 2500;
// The last moments a stop does not wait for: about one fragment of the stream.
constexpr int kDrainSlackMs = 100;
// What the application's end waits, in all, for sound threads still ending.
constexpr int kExitWaitMs = 2000;

// The 44-byte header of a PCM WAV file with `dataBytes` of samples.
QByteArray wavHeader(const QAudioFormat& format, quint32 dataBytes)
{
    QByteArray header;
    QDataStream out(&header, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint16 channels = quint16(format.channelCount());
    const quint32 rate = quint32(format.sampleRate());
    const quint16 bits = quint16(format.sampleSize());
    const quint16 blockAlign = quint16(channels * bits / 8);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVE", 4);
    out.writeRawData("fmt ", 4);
    out << quint32(16) << quint16(1) << channels << rate << quint32(rate * blockAlign) << blockAlign << bits;
    out.writeRawData("data", 4);
    out << dataBytes;
    return header;
}

// Puts the header on the recorded file at `path` for the whole sample frames it holds (a write cut
// short by the disk may end inside one); false, with the disk's reason, when the disk refuses.
bool completeWav(const QString& path, const QAudioFormat& format, qint64* dataBytes, QString* error)
{
    // Unbuffered: each refusal is seen as it happens, none is left to a close.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return false;
    }
    const qint64 frame = std::max(1, format.bytesPerFrame());
    qint64 data = std::max<qint64>(0, file.size() - kWavHeaderBytes);
    data = std::min<qint64>(data - data % frame, (qint64(UINT32_MAX) - 36) / frame * frame);
    *dataBytes = data;
    // Nothing to keep: the file goes.
    if (data == 0)
        return true;
    const bool done = (file.size() == kWavHeaderBytes + data || file.resize(kWavHeaderBytes + data))
        && file.seek(0) && file.write(wavHeader(format, quint32(data))) == kWavHeaderBytes;
    if (!done)
        *error = file.errorString();
    file.close();
    if (done && file.error() != QFileDevice::NoError)
        *error = file.errorString();
    return error->isEmpty();
}

// 16-bit little-endian samples, which a WAV file holds as they come.
bool isWavPcm(const QAudioFormat& format)
{
    return format.isValid() && format.codec() == QLatin1String("audio/pcm") && format.sampleSize() == 16
        && format.sampleType() == QAudioFormat::SignedInt && format.byteOrder() == QAudioFormat::LittleEndian;
}

// The wanted format, before the device was asked.
QAudioFormat speechFormat()
{
    // Speech needs no more; the converter makes Opus of it.
    QAudioFormat wanted;
    wanted.setSampleRate(48000);
    wanted.setChannelCount(1);
    wanted.setSampleSize(16);
    wanted.setCodec(QStringLiteral("audio/pcm"));
    wanted.setByteOrder(QAudioFormat::LittleEndian);
    wanted.setSampleType(QAudioFormat::SignedInt);
    return wanted;
}

QString recorderText(const char* text)
{
    return QCoreApplication::translate("RecordAudioBase", text);
}

// The thread the recorders' streams run on. It runs until the application's end: the sound layer
// keeps objects of its own in the thread that first used it, and reconnects to a restarted server
// there. A thread held up by a stalled server is retired: later streams go to a new one, and the
// old one idles once the server lets it. The application's end waits for them a little, so no
// stream is torn down by the process's exit in the middle of its own teardown; one held by a
// stalled server is left behind. GUI thread only.
class SoundThreads
{
public:
    static QThread* current()
    {
        SoundThreads& self = instance();
        if (!self.m_current) {
            self.m_current = new QThread;
            self.m_current->setObjectName(QStringLiteral("Microphone"));
            self.m_current->start();
            self.m_all.append(self.m_current);
        }
        return self.m_current;
    }

    static void retire(QThread* thread)
    {
        if (instance().m_current == thread)
            instance().m_current = nullptr;
    }

private:
    static SoundThreads& instance()
    {
        static SoundThreads threads;
        static const bool registered = [] {
            qAddPostRoutine(endAll);
            return true;
        }();
        Q_UNUSED(registered)
        return threads;
    }

    static void endAll()
    {
        SoundThreads& self = instance();
        self.m_current = nullptr;
        for (QThread* thread : qAsConst(self.m_all))
            thread->quit();
        const QDeadlineTimer deadline(kExitWaitMs);
        for (QThread* thread : qAsConst(self.m_all)) {
            if (thread->wait(deadline))
                delete thread;
            else
                qWarning() << "Audio recording: a sound thread did not end in time; left behind";
        }
        self.m_all.clear();
    }

    QThread* m_current = nullptr;
    QList<QThread*> m_all;
};

} // namespace

// The microphone's stream, on a sound thread; every slot runs there. Each start carries the
// recording's id, and so does every report.
class SoundStream : public QObject
{
    Q_OBJECT
public:
    SoundStream()
        : m_takeTimer(new QTimer(this))
    {
        m_opened.invalidate();
        m_draining.invalidate();
        connect(m_takeTimer, &QTimer::timeout, this, &SoundStream::take);
    }
    ~SoundStream() override { close(); }

public slots:
    void start(quint64 id)
    {
        if (m_draining.isValid())
            endStop();
        close();
        const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
        if (device.isNull()) {
            emit startFailed(id, recorderText("no microphone was found"));
            return;
        }
        const QAudioFormat wanted = speechFormat();
        const QAudioFormat format = device.isFormatSupported(wanted) ? wanted : device.nearestFormat(wanted);
        if (!isWavPcm(format)) {
            qInfo() << "Audio recording: the microphone offers" << format;
            emit startFailed(id, recorderText("the microphone gives no 16-bit sound"));
            return;
        }
        // A child: deleted with the stream, on this thread.
        auto* input = new QAudioInput(device, format, this);
        // About 100 ms a fragment, where the server lets it: what the server still holds at the
        // stop is lost.
        input->setBufferSize(format.bytesForDuration(100000));
        m_opening = kOpening;
        QIODevice* source = input->start();
        if (m_opening.exchange(kNotOpening) == kOpeningHeld)
            HeldSoundThreads::release();
        if (!source || input->state() == QAudio::StoppedState || input->error() != QAudio::NoError) {
            const int error = int(input->error());
            delete input;
            emit startFailed(id, recorderText("the microphone could not be opened (error %1)").arg(error));
            return;
        }
        m_input = input;
        m_source = source;
        m_id = id;
        m_format = format;
        m_taken = 0;
        m_opened.start();
        connect(m_source, &QIODevice::readyRead, this, &SoundStream::take);
        m_takeTimer->start(kTakeEveryMs);
        connect(m_input, &QAudioInput::stateChanged, this, [this](QAudio::State state) {
            if (state != QAudio::StoppedState || !m_input || m_input->error() == QAudio::NoError)
                return;
            // The device went away, or the server.
            emit broken(m_id, recorderText("the microphone stopped giving sound (error %1)").arg(int(m_input->error())));
        });
        emit started(id, format);
    }

    // What reached the stream by now is sent, then the stream closed. A kept recording first
    // waits, a little, for the sound of the time it was held: beside another program recording
    // from the microphone the server hands the sound over in that program's periods (2 s), and
    // a message released within one would keep nothing.
    void stop(quint64 id, bool keep)
    {
        if (!m_input || m_id != id || m_draining.isValid()) {
            emit stopped(id);
            return;
        }
        take();
        const qint64 heldMs = std::max<qint64>(0, m_opened.elapsed() - kDrainSlackMs);
        m_due = keep ? m_format.bytesForDuration(heldMs * 1000) : 0;
        if (m_taken >= m_due) {
            endStop();
            return;
        }
        m_draining.start();
    }

    // The owner's thread, as it gives the stream up: one still opening waits on the server, and
    // counts as held until its opening returns.
    void holdIfOpening()
    {
        HeldSoundThreads::hold();
        int opening = kOpening;
        if (!m_opening.compare_exchange_strong(opening, kOpeningHeld))
            HeldSoundThreads::release();
    }

    void shutdown()
    {
        m_draining.invalidate();
        close();
        deleteLater();
    }

signals:
    void started(quint64 id, const QAudioFormat& format);
    void startFailed(quint64 id, const QString& error);
    void sound(quint64 id, const QByteArray& sound);
    void broken(quint64 id, const QString& error);
    // The stream of the recording is closed; everything it gave was sent before.
    void stopped(quint64 id);

private:
    void take()
    {
        if (!m_source)
            return;
        QByteArray taken;
        char buffer[16384];
        for (;;) {
            const qint64 got = m_source->read(buffer, sizeof buffer);
            if (got <= 0)
                break;
            taken.append(buffer, int(got));
        }
        if (!taken.isEmpty()) {
            m_taken += taken.size();
            emit sound(m_id, taken);
        }
        if (m_draining.isValid() && (m_taken >= m_due || m_draining.hasExpired(kDrainMs)))
            endStop();
    }

    void endStop()
    {
        m_draining.invalidate();
        const quint64 id = m_id;
        close();
        emit stopped(id);
    }

    void close()
    {
        m_takeTimer->stop();
        m_source = nullptr;
        if (!m_input)
            return;
        QAudioInput* input = m_input;
        m_input = nullptr;
        disconnect(input, nullptr, this, nullptr);
        input->stop();
        delete input;
    }

    static constexpr int kNotOpening = 0;
    static constexpr int kOpening = 1;
    static constexpr int kOpeningHeld = 2;
    // Whether start waits for the input to open, and whether the owner gave the stream up
    // meanwhile; the only member the owner's thread touches.
    std::atomic<int> m_opening{kNotOpening};
    QTimer* m_takeTimer;
    QAudioInput* m_input = nullptr;
    // The stream's sound, read by take.
    QIODevice* m_source = nullptr;
    quint64 m_id = 0;
    QAudioFormat m_format;
    // Bytes of sound taken from the stream, and those a stop waits for.
    qint64 m_taken = 0;
    qint64 m_due = 0;
    QElapsedTimer m_opened;
    // Runs while a stop waits for the last of the sound.
    QElapsedTimer m_draining;
};


RecordAudioBase::RecordAudioBase(QObject* parent)
    : QObject(parent)
    , m_converter(new AudioConverter(this))
{
    static const int registered = qRegisterMetaType<QAudioFormat>();
    Q_UNUSED(registered)
    m_clock.start();
    connect(m_converter, &AudioConverter::finished, this, &RecordAudioBase::micAudioConvertFinished);
    m_watchdog.setInterval(kWatchdogMs);
    connect(&m_watchdog, &QTimer::timeout, this, &RecordAudioBase::checkSoundThread);
}

RecordAudioBase::~RecordAudioBase()
{
    abandonStream();
    // No one is left to hand them to.
    for (Recording& recording : m_recordings) {
        recording.file->close();
        recording.file->remove();
        delete recording.file;
    }
}

bool RecordAudioBase::isRecording() const
{
    return m_current != 0;
}

QString RecordAudioBase::folder()
{
    // A predictable name in the shared temporary folder could be read by other users or be a
    // link planted there; QTemporaryDir makes a 0700 folder under a random name.
    static QTemporaryDir* dir = [] {
        auto* made = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tovi-voice-XXXXXX"));
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [made] { delete made; });
        return made;
    }();
    return dir->isValid() ? dir->path() : QString();
}

QString RecordAudioBase::recordingPath(const QDateTime& localTime, const QString& extension)
{
    const QString dir = folder();
    if (dir.isEmpty())
        return {};
    const QString base = QStringLiteral("%1/voice_message_%2")
                             .arg(dir, localTime.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss")));
    // The Ogg file counts too: a WAV recording is converted into it.
    const auto taken = [&extension](const QString& stem) {
        return QFileInfo::exists(stem + QLatin1Char('.') + extension)
            || QFileInfo::exists(stem + QLatin1String(".ogg"));
    };
    QString stem = base;
    for (int n = 2; taken(stem); ++n)
        stem = QStringLiteral("%1_%2").arg(base).arg(n);
    return stem + QLatin1Char('.') + extension;
}

QString RecordAudioBase::stemOf(const QString& path)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
}

int RecordAudioBase::takeOwner(const QString& file)
{
    const auto found = m_owners.find(stemOf(file));
    if (found == m_owners.end())
        return -1;
    const int owner = found.value();
    m_owners.erase(found);
    return owner;
}

SoundStream* RecordAudioBase::stream()
{
    if (m_stream)
        return m_stream;
    m_stream = new SoundStream;
    m_stream->moveToThread(SoundThreads::current());
    connect(m_stream, &SoundStream::started, this, &RecordAudioBase::onStarted);
    connect(m_stream, &SoundStream::startFailed, this, &RecordAudioBase::onStartFailed);
    connect(m_stream, &SoundStream::sound, this, &RecordAudioBase::onSound);
    connect(m_stream, &SoundStream::broken, this, &RecordAudioBase::onBroken);
    connect(m_stream, &SoundStream::stopped, this, &RecordAudioBase::onStopped);
    return m_stream;
}

void RecordAudioBase::abandonStream(bool stalled)
{
    if (!m_stream)
        return;
    SoundStream* gone = m_stream;
    m_stream = nullptr;
    disconnect(gone, nullptr, this, nullptr);
    gone->holdIfOpening();
    if (stalled)
        SoundThreads::retire(gone->thread());
    QMetaObject::invokeMethod(gone, &SoundStream::shutdown, Qt::QueuedConnection);
}

template <typename Call>
void RecordAudioBase::ask(Call call)
{
    SoundStream* target = stream();
    QMetaObject::invokeMethod(target, [target, call] { call(target); }, Qt::QueuedConnection);
    if (!m_watchdog.isActive())
        m_watchdog.start();
}

void RecordAudioBase::micStart(int owner)
{
    if (m_current) {
        qInfo() << "Audio recording already runs" << m_filePath;
        return;
    }
    m_error.clear();
    const QString path = recordingPath(Clock::instance()->nowUtc().toLocalTime(), QStringLiteral("wav"));
    if (path.isEmpty()) {
        m_error = tr("there is no private folder for the file");
        qWarning() << "Audio recording: no private folder for the file";
        return;
    }
    auto file = std::make_unique<QFile>(path);
    // The header is written again with the stream's format at the end.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file->write(wavHeader(speechFormat(), 0)) != kWavHeaderBytes) {
        m_error = file->errorString();
        qWarning() << "Audio recording: the file cannot be written" << path << m_error;
        file->remove();
        return;
    }
    file->setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const quint64 id = ++m_lastId;
    Recording recording;
    recording.file = file.release();
    recording.path = path;
    recording.askedAt = m_clock.elapsed();
    m_recordings.insert(id, recording);
    m_current = id;
    m_filePath = path;
    m_owners.insert(stemOf(path), owner);
    ask([id](SoundStream* stream) { stream->start(id); });
    qInfo() << "Starting audio recording..." << m_filePath;
}

void RecordAudioBase::onStarted(quint64 id, const QAudioFormat& format)
{
    const auto found = m_recordings.find(id);
    if (found == m_recordings.end())
        return;
    found->format = format;
    found->running = true;
    if (!found->stopping)
        found->askedAt = -1;
    if (id != m_current)
        return;
    m_format = format;
    qInfo() << "Started audio recording" << found->path << format;
    emit micStarted();
}

void RecordAudioBase::onStartFailed(quint64 id, const QString& error)
{
    const auto found = m_recordings.find(id);
    if (found == m_recordings.end())
        return;
    m_error = error;
    qInfo() << "Audio recording:" << error;
    found->file->close();
    found->file->remove();
    delete found->file;
    m_owners.remove(stemOf(found->path));
    const bool cancelled = found->cancelled;
    m_recordings.erase(found);
    if (id == m_current)
        m_current = 0;
    if (!cancelled)
        emit startFailed();
}

void RecordAudioBase::onSound(quint64 id, const QByteArray& sound)
{
    const auto found = m_recordings.find(id);
    if (found == m_recordings.end() || found->cancelled || found->unwritable)
        return;
    if (found->file->write(sound) == sound.size())
        return;
    // A full disk: what was written stays, the rest of the message is not taken.
    found->unwritable = true;
    m_error = tr("the file could not be written (%1)").arg(found->file->errorString());
    qWarning() << "Audio recording:" << m_error << found->path;
    if (id == m_current) {
        found->interruptionTold = true;
        emit interrupted();
        micStop();
    }
}

void RecordAudioBase::onBroken(quint64 id, const QString& error)
{
    if (id != m_current)
        return;
    // Keeps what was taken.
    m_error = error;
    qWarning() << "Audio recording:" << m_error;
    emit interrupted();
    micStop();
}

void RecordAudioBase::endCurrent(bool cancelled)
{
    const quint64 id = m_current;
    m_current = 0;
    Recording& recording = m_recordings[id];
    recording.stopping = true;
    recording.cancelled = cancelled;
    if (recording.askedAt < 0)
        recording.askedAt = m_clock.elapsed();
    ask([id, cancelled](SoundStream* stream) { stream->stop(id, !cancelled); });
}

void RecordAudioBase::onStopped(quint64 id)
{
    if (m_recordings.contains(id))
        finish(id, true);
}

void RecordAudioBase::finish(quint64 id, bool serverAnswers)
{
    const Recording recording = m_recordings.take(id);
    QFile* file = recording.file;
    if (recording.cancelled) {
        file->close();
        m_owners.remove(stemOf(recording.path));
        if (!file->remove())
            qWarning() << "Cancelled audio recording not removed" << recording.path;
        delete file;
        return;
    }
    // The sound still buffered goes to the disk first; a disk that refuses it (full, failing) keeps
    // what it took until then.
    QString diskError;
    if (!file->flush())
        diskError = file->errorString();
    file->close();
    delete file;
    qint64 data = 0;
    QString headerError;
    const bool completed = recording.running && completeWav(recording.path, recording.format, &data, &headerError);
    const bool sounded = completed && data > 0;
    m_lastDurationMs = sounded ? recording.format.durationForBytes(qint32(std::min<qint64>(data, INT32_MAX))) / 1000 : 0;
    emit recordingFinished();
    if (!sounded) {
        QFile::remove(recording.path);
        m_owners.remove(stemOf(recording.path));
        const QString why = headerError.isEmpty() ? diskError : headerError;
        if (recording.running && !why.isEmpty()) {
            m_error = tr("the file could not be written (%1)").arg(why);
            qWarning() << "Audio recording not saved:" << m_error << recording.path;
            emit notSaved();
        } else if (serverAnswers) {
            qWarning() << "Audio recording left no sound:" << recording.path;
            emit nothingRecorded();
        } else {
            emit soundUnavailable();
        }
        return;
    }
    // Also a refusal of the sound that came after the stop.
    if ((!diskError.isEmpty() || recording.unwritable) && !recording.interruptionTold) {
        if (!diskError.isEmpty())
            m_error = tr("the file could not be written (%1)").arg(diskError);
        qWarning().noquote() << "Audio recording:" << m_error << "- what reached the disk is kept:" << recording.path;
        emit interrupted();
    }
    qInfo() << "Audio recording kept" << m_lastDurationMs << "ms";
    m_converter->convert(recording.path);
}

void RecordAudioBase::checkSoundThread()
{
    const qint64 now = m_clock.elapsed();
    bool waiting = false;
    bool late = false;
    for (const Recording& recording : qAsConst(m_recordings)) {
        if (recording.askedAt < 0)
            continue;
        waiting = true;
        late = late || now - recording.askedAt >= kAnswerWithinMs;
    }
    if (!waiting) {
        m_watchdog.stop();
        return;
    }
    if (!late || m_probing)
        return;
    m_probing = true;
    probeSoundServer(this, kProbeTimeoutMs, [this](bool answers) { onSoundServerAnswer(answers); });
}

void RecordAudioBase::onSoundServerAnswer(bool answers)
{
    m_probing = false;
    if (answers) {
        // Slow, not stalled: asked again if it stays so.
        for (Recording& recording : m_recordings) {
            if (recording.askedAt >= 0)
                recording.askedAt = m_clock.elapsed();
        }
        return;
    }
    qWarning() << "Audio recording: the sound server does not answer; its stream is given up";
    m_error = tr("the sound server does not answer");
    abandonStream(true);
    m_watchdog.stop();
    // Every recording of the stream ends with what it took.
    const quint64 current = m_current;
    m_current = 0;
    const QList<quint64> ids = m_recordings.keys();
    for (quint64 id : ids) {
        const Recording& recording = m_recordings[id];
        if (id == current && recording.running && recording.file->size() > kWavHeaderBytes)
            emit interrupted();
        finish(id, false);
    }
}

void RecordAudioBase::micStop()
{
    qInfo() << "Finished audio recording";
    if (m_current)
        endCurrent(false);
}

void RecordAudioBase::micCancel()
{
    qInfo() << "Cancelled audio recording";
    if (m_current)
        endCurrent(true);
}

#include "moc_RecordAudioBase.cpp"
#include "RecordAudioBase.moc"
