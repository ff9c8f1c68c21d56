#include "recording/RecordAudioBase.h"

#include "recording/AudioConverter.h"
#include "timetracking/Clock.h"

#include <QAudioRecorder>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

namespace {

const QString OpusCodec = QStringLiteral("audio/x-opus");

} // namespace

RecordAudioBase::RecordAudioBase(QObject* parent, bool allowOpus)
    : QObject(parent)
    , m_converter(new AudioConverter(this))
    , m_allowOpus(allowOpus)
{
    connect(m_converter, &AudioConverter::finished, this, &RecordAudioBase::micAudioConvertFinished);
}

QAudioRecorder* RecordAudioBase::recorder()
{
    if (m_recorder)
        return m_recorder;
    m_recorder = new QAudioRecorder(this);
    const QStringList codecs = m_recorder->supportedAudioCodecs();
    m_opusSupported = m_allowOpus && codecs.contains(OpusCodec, Qt::CaseInsensitive);

    QAudioEncoderSettings settings;
    settings.setChannelCount(-1);
    settings.setSampleRate(-1);
    settings.setBitRate(0);
    settings.setQuality(QMultimedia::HighQuality);
    settings.setEncodingMode(QMultimedia::ConstantQualityEncoding);
    // GStreamer needs the container named: without one it writes Matroska whatever the file is
    // called, and it builds no pipeline for the codec "audio/pcm".
    QString container;
    if (m_opusSupported) {
        settings.setCodec(OpusCodec);
        container = QStringLiteral("audio/ogg");
        m_extension = QStringLiteral("ogg");
    } else {
        settings.setCodec(QStringLiteral("audio/x-raw"));
        container = QStringLiteral("audio/x-wav");
        m_extension = QStringLiteral("wav");
    }
    m_recorder->setEncodingSettings(settings, QVideoEncoderSettings(), container);

    connect(m_recorder, &QMediaRecorder::stateChanged, this, &RecordAudioBase::onStateChanged);
    connect(m_recorder, &QMediaRecorder::statusChanged, this,
            [](QMediaRecorder::Status status) { qDebug() << "Audio recorder status" << status; });
    connect(m_recorder, qOverload<QMediaRecorder::Error>(&QMediaRecorder::error), this,
            [this] { qWarning() << "Audio recorder:" << m_recorder->errorString(); });
    return m_recorder;
}

bool RecordAudioBase::opusSupported()
{
    recorder();
    return m_opusSupported;
}

bool RecordAudioBase::isRecording() const
{
    return (m_recorder && m_recorder->state() == QMediaRecorder::RecordingState) || m_startPending;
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

void RecordAudioBase::micStart(int owner)
{
    if (m_finishing) {
        // Starting before the recorder reported the last stop leaves the new file empty and the
        // last one unreported.
        qInfo() << "Audio recording starts when the previous one is written";
        m_startPending = true;
        m_pendingOwner = owner;
        return;
    }
    if (recorder()->state() != QMediaRecorder::StoppedState) {
        qInfo() << "Audio recording already runs" << m_filePath;
        return;
    }
    beginRecording(owner);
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

void RecordAudioBase::beginRecording(int owner)
{
    m_filePath = recordingPath(Clock::instance()->nowUtc().toLocalTime(), m_extension);
    if (m_filePath.isEmpty()) {
        qWarning() << "Audio recording: no private folder for the file";
        return;
    }
    m_owners.insert(stemOf(m_filePath), owner);
    m_recorder->setOutputLocation(QUrl::fromLocalFile(m_filePath));
    m_recorder->record();
    if (m_recorder->state() == QMediaRecorder::RecordingState) {
        qInfo() << "Started audio recording..." << m_filePath;
        emit micStarted();
    } else {
        qInfo() << m_recorder->errorString();
    }
}

void RecordAudioBase::micStop()
{
    qInfo() << "Finished audio recording";
    if (m_startPending) {
        m_startPending = false;
        return;
    }
    if (!isRecording())
        return;
    m_finishing = true;
    m_finishingPath = m_filePath;
    m_finishingCancelled = false;
    m_recorder->stop();
}

void RecordAudioBase::micCancel()
{
    qInfo() << "Cancelled audio recording";
    if (m_startPending) {
        m_startPending = false;
        return;
    }
    if (!isRecording())
        return;
    // Cleared first, so the coming stop neither converts nor hands over.
    m_recordingActive = false;
    m_finishing = true;
    m_finishingPath = m_filePath;
    m_finishingCancelled = true;
    m_recorder->stop();
}

void RecordAudioBase::onStateChanged(QMediaRecorder::State state)
{
    if (state == QMediaRecorder::RecordingState) {
        m_recordingActive = true;
        return;
    }
    if (state != QMediaRecorder::StoppedState)
        return;

    // The recorder has written the file now.
    const QString path = m_finishing ? m_finishingPath : m_filePath;
    const bool cancelled = m_finishing && m_finishingCancelled;
    m_finishing = false;
    m_finishingCancelled = false;
    if (cancelled) {
        m_recordingActive = false;
        if (QFileInfo::exists(path) && !QFile::remove(path))
            qWarning() << "Cancelled audio recording not removed" << path;
    } else if (m_recordingActive) {
        m_recordingActive = false;
        handOver(path);
    }
    if (m_startPending) {
        // Queued: a start from inside the recorder's own state report leaves its state stale, and
        // the next stop is then never reported.
        QMetaObject::invokeMethod(this, [this] {
            if (!m_startPending)
                return;
            m_startPending = false;
            beginRecording(m_pendingOwner);
        }, Qt::QueuedConnection);
    }
}

void RecordAudioBase::handOver(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile() || file.size() == 0) {
        qWarning() << "Audio recording left no sound:" << path << m_recorder->errorString();
        return;
    }
    if (m_opusSupported)
        emit micAudioConvertFinished(path);
    else
        m_converter->convert(path);
}

#include "moc_RecordAudioBase.cpp"
