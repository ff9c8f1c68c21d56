#include "recording/AudioConverter.h"

#include "recording/FfmpegTool.h"
#include "recording/SilenceWatchdog.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>

namespace {

constexpr int StartTimeoutMs = 3000;

} // namespace

AudioConverter::AudioConverter(QObject* parent)
    : QObject(parent)
    , m_process(new QProcess(this))
{
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    new SilenceWatchdog(m_process, FfmpegTool::silenceLimitMs());
    connect(m_process, &QProcess::readyRead, this,
            [this] { qDebug().noquote() << QString::fromLocal8Bit(m_process->readAll()); });
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &AudioConverter::onFinished);
}

QString AudioConverter::outputPathFor(const QString& sourcePath)
{
    const QFileInfo source(sourcePath);
    return QStringLiteral("%1/%2.ogg").arg(source.path(), source.completeBaseName());
}

QStringList AudioConverter::toolArguments(const QString& sourcePath, const QString& outputPath)
{
    // "-y" and "-nostdin": over an existing output ffmpeg would otherwise ask "Overwrite?" on
    // the open stdin pipe and wait for ever.
    return {QStringLiteral("-y"), QStringLiteral("-nostdin"), QStringLiteral("-i"), sourcePath,
            QStringLiteral("-strict"), QStringLiteral("-2"), QStringLiteral("-c:a"),
            QStringLiteral("opus"), outputPath};
}

bool AudioConverter::convert(const QString& sourcePath)
{
    m_pending.enqueue(sourcePath);
    if (m_busy) {
        qInfo() << "AudioConverter: conversion queued" << sourcePath;
        return true;
    }
    return startNext();
}

bool AudioConverter::startNext()
{
    while (!m_pending.isEmpty()) {
        m_removeSource = true;
        m_sourcePath = m_pending.dequeue();
        m_outputPath = outputPathFor(m_sourcePath);
        const QStringList arguments = toolArguments(m_sourcePath, m_outputPath);
        qInfo() << "AudioConverter: starting conversion" << arguments;

        m_process->start(FfmpegTool::path(), arguments, QIODevice::ReadWrite);
        if (m_process->waitForStarted(StartTimeoutMs)) {
            m_busy = true;
            return true;
        }
        qInfo() << "AudioConverter: startConverting failed:" << arguments
                << m_process->errorString();
        // Handed over as it is, as after a failed conversion.
        emit finished(m_sourcePath);
    }
    return false;
}

void AudioConverter::onFinished(int exitCode, QProcess::ExitStatus status)
{
    qInfo() << "AudioConverter: ffmpeg exited with code" << exitCode << "exit status"
            << QMetaEnum::fromType<QProcess::ExitStatus>().valueToKey(status);
    const QFileInfo output(m_outputPath);
    const bool converted = status == QProcess::NormalExit && exitCode == 0 && output.isFile()
        && output.size() > 0;
    if (!converted) {
        qWarning() << "Conversion failed, returning original file" << m_sourcePath;
        QFile::remove(m_outputPath);
        emit finished(m_sourcePath);
    } else {
        if (m_removeSource && !QFile::remove(m_sourcePath))
            qWarning() << "AudioConverter: source not removed" << m_sourcePath;
        emit finished(m_outputPath);
    }
    // Cleared only now: a conversion asked for by a receiver of `finished` waits its turn.
    m_busy = false;
    startNext();
}

#include "moc_AudioConverter.cpp"
