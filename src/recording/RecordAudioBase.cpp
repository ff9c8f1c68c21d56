#include "recording/RecordAudioBase.h"

#include "recording/AudioConverter.h"
#include "timetracking/Clock.h"

#include <QAudioDeviceInfo>
#include <QAudioInput>
#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace {

constexpr int kWavHeaderBytes = 44;
// The sound is taken from the server's stream this often, and once more at the stop. Left to the
// audio layer it is taken once a period of the stream, a length the server chooses (2 s here for a
// microphone another program also records from): a message released before its stream's first
// period ended lost all its sound, one held for three seconds among them.
constexpr int kTakeEveryMs = 50;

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

// 16-bit little-endian samples, which a WAV file holds as they come.
bool isWavPcm(const QAudioFormat& format)
{
    return format.isValid() && format.codec() == QLatin1String("audio/pcm") && format.sampleSize() == 16
        && format.sampleType() == QAudioFormat::SignedInt && format.byteOrder() == QAudioFormat::LittleEndian;
}

} // namespace

RecordAudioBase::RecordAudioBase(QObject* parent)
    : QObject(parent)
    , m_converter(new AudioConverter(this))
{
    connect(m_converter, &AudioConverter::finished, this, &RecordAudioBase::micAudioConvertFinished);
    connect(&m_takeTimer, &QTimer::timeout, this, &RecordAudioBase::takeSound);
}

RecordAudioBase::~RecordAudioBase()
{
    if (m_input)
        micCancel();
}

bool RecordAudioBase::isRecording() const
{
    return m_input != nullptr;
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

void RecordAudioBase::micStart(int owner)
{
    if (m_input) {
        qInfo() << "Audio recording already runs" << m_filePath;
        return;
    }
    m_error.clear();
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultInputDevice();
    if (device.isNull()) {
        m_error = tr("no microphone was found");
        qInfo() << "Audio recording:" << m_error;
        return;
    }
    // Speech needs no more; the converter makes Opus of it.
    QAudioFormat wanted;
    wanted.setSampleRate(48000);
    wanted.setChannelCount(1);
    wanted.setSampleSize(16);
    wanted.setCodec(QStringLiteral("audio/pcm"));
    wanted.setByteOrder(QAudioFormat::LittleEndian);
    wanted.setSampleType(QAudioFormat::SignedInt);
    m_format = device.isFormatSupported(wanted) ? wanted : device.nearestFormat(wanted);
    if (!isWavPcm(m_format)) {
        m_error = tr("the microphone gives no 16-bit sound");
        qInfo() << "Audio recording:" << m_error << m_format;
        return;
    }

    const QString path = recordingPath(Clock::instance()->nowUtc().toLocalTime(), QStringLiteral("wav"));
    if (path.isEmpty()) {
        m_error = tr("there is no private folder for the file");
        qWarning() << "Audio recording: no private folder for the file";
        return;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate) || file->write(wavHeader(m_format, 0)) != kWavHeaderBytes) {
        m_error = file->errorString();
        qWarning() << "Audio recording: the file cannot be written" << path << m_error;
        file->remove();
        return;
    }
    file->setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    auto* input = new QAudioInput(device, m_format, this);
    // About 100 ms a fragment, where the server lets it: what the server still holds at the stop
    // is lost.
    input->setBufferSize(m_format.bytesForDuration(100000));
    QIODevice* source = input->start();
    if (!source || input->state() == QAudio::StoppedState || input->error() != QAudio::NoError) {
        m_error = tr("the microphone could not be opened (error %1)").arg(int(input->error()));
        qInfo() << "Audio recording:" << m_error;
        delete input;
        file->remove();
        return;
    }
    m_input = input;
    m_source = source;
    m_file = file.release();
    m_file->setParent(this);
    m_filePath = path;
    m_owners.insert(stemOf(path), owner);
    connect(m_source, &QIODevice::readyRead, this, &RecordAudioBase::takeSound);
    m_takeTimer.start(kTakeEveryMs);
    connect(m_input, &QAudioInput::stateChanged, this, [this](QAudio::State state) {
        if (state != QAudio::StoppedState || !m_input || m_input->error() == QAudio::NoError)
            return;
        // The device went away, or the server: keep what was taken.
        m_error = tr("the microphone stopped giving sound (error %1)").arg(int(m_input->error()));
        qWarning() << "Audio recording:" << m_error;
        emit interrupted();
        micStop();
    });
    qInfo() << "Started audio recording..." << m_filePath << m_format;
    emit micStarted();
}

void RecordAudioBase::takeSound()
{
    if (!m_source || !m_file)
        return;
    char buffer[16384];
    for (;;) {
        const qint64 got = m_source->read(buffer, sizeof buffer);
        if (got <= 0)
            return;
        if (m_file->write(buffer, got) != got) {
            // A full disk: what was written stays, the rest of the message is not taken.
            m_error = tr("the file could not be written (%1)").arg(m_file->errorString());
            qWarning() << "Audio recording:" << m_error << m_file->fileName();
            m_source = nullptr;
            QTimer::singleShot(0, this, [this] {
                if (!m_input)
                    return;
                emit interrupted();
                micStop();
            });
            return;
        }
    }
}

QString RecordAudioBase::finishFile()
{
    // What reached the stream by now is kept.
    takeSound();
    m_takeTimer.stop();
    m_source = nullptr;
    QAudioInput* input = m_input;
    m_input = nullptr;
    disconnect(input, nullptr, this, nullptr);
    input->stop();
    input->deleteLater();
    QFile* file = m_file;
    m_file = nullptr;
    const qint64 size = file->size();
    const qint64 data = std::max<qint64>(0, size - kWavHeaderBytes);
    m_lastDurationMs = m_format.durationForBytes(qint32(std::min<qint64>(data, INT32_MAX))) / 1000;
    const bool written = file->seek(0) && file->write(wavHeader(m_format, quint32(data))) == kWavHeaderBytes;
    file->close();
    const QString path = file->fileName();
    delete file;
    if (!written || data == 0) {
        QFile::remove(path);
        return {};
    }
    return path;
}

void RecordAudioBase::micStop()
{
    qInfo() << "Finished audio recording";
    if (!m_input)
        return;
    const QString path = finishFile();
    if (path.isEmpty()) {
        qWarning() << "Audio recording left no sound:" << m_filePath;
        m_owners.remove(stemOf(m_filePath));
        emit nothingRecorded();
        return;
    }
    qInfo() << "Audio recording kept" << m_lastDurationMs << "ms";
    m_converter->convert(path);
}

void RecordAudioBase::micCancel()
{
    qInfo() << "Cancelled audio recording";
    if (!m_input)
        return;
    const QString path = finishFile();
    m_owners.remove(stemOf(m_filePath));
    if (!path.isEmpty() && !QFile::remove(path))
        qWarning() << "Cancelled audio recording not removed" << path;
}

#include "moc_RecordAudioBase.cpp"
