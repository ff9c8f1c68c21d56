#include "recording/Transcoder.h"

#include "core/Globals.h"
#include "recording/FfmpegTool.h"
#include "recording/SilenceWatchdog.h"
#include "shell/MainWindow.h"
#include "shell/WaitSaved.h"

#include <QBackingStore>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QTime>

#include <sys/resource.h>

namespace {

// The tool runs below the window's priority: its encoder threads fill every core, and each
// repaint of the panel otherwise waits for a core (the GUI thread's, and the display server's).
// On an idle machine the tool still gets every free core.
class NicedToolProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        // In the child before exec: the tool and every thread it makes inherit it.
        setpriority(PRIO_PROCESS, 0, 10);
    }
};

} // namespace

namespace {

void showWarning(const QString& title, const QString& text)
{
    // Non-modal: a trim ends while the user does other things.
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok,
                                Globals::instance().mainWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

} // namespace

Transcoder::Transcoder(const QString& inputPath, const QString& outputPath, qint64 startMs,
                       qint64 endMs, const QPoint& panelCenter, QObject* parent)
    : QObject(parent)
    , m_inputPath(inputPath)
    , m_outputPath(outputPath)
{
    if (!m_outputPath.endsWith(QLatin1String(".mp4")))
        m_outputPath += QLatin1String(".mp4");

    // Compared as files, not as text: "./clip.mp4" is clip.mp4, and ffmpeg writing over its own
    // input truncates it and still exits with 0.
    const QString inputFile = canonical(m_inputPath);
    QString toolInput = m_inputPath;
    if (!inputFile.isEmpty() && inputFile == canonical(m_outputPath)) {
        const QString temporary = temporaryNameFor(inputFile);
        if (QFile::rename(inputFile, temporary)) {
            m_inputPath = inputFile;
            m_outputPath = inputFile;
            m_temporaryPath = temporary;
            toolInput = temporary;
        } else {
            qWarning() << "Transcoder:: Error rename files" << m_inputPath;
            m_outputPath = temporary;
        }
    }
    const QFileInfo output(m_outputPath);
    m_outputExisted = output.exists();
    m_outputSizeBefore = output.size();
    m_outputModifiedBefore = output.lastModified();

    m_panel = new WaitSaved(QStringLiteral("Saving file ") + output.baseName(), nullptr,
                            Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_panel->setValue(0);
    QRect panelRect = m_panel->rect();
    panelRect.moveCenter(panelCenter);
    m_panel->move(panelRect.topLeft());

    // Without a parent: it is started on a thread of its own (see startTool).
    m_process = new NicedToolProcess;
    m_watchdog = new SilenceWatchdog(m_process, FfmpegTool::silenceLimitMs());
    const QString tool = FfmpegTool::path();
    m_tool = tool;
    m_arguments = toolArguments(toolInput, startMs, endMs, m_outputPath);
    qDebug() << "Transcoder::ffmpeg" << tool << m_arguments;

    // The divisor of a range under 100 ms is 0: such a trim shows no progress until it ends.
    m_divisor = (endMs - startMs) / 100;
    connect(m_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &Transcoder::onFinished);
    connect(m_process, &QProcess::readyReadStandardOutput, this,
            [this] { onOutput(QProcess::StandardOutput); });
    connect(m_process, &QProcess::readyReadStandardError, this,
            [this] { onOutput(QProcess::StandardError); });
    // Told by a signal, not waited for: the window keeps drawing while the tool starts.
    connect(m_process, &QProcess::errorOccurred, this, [this, tool](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFailedToStart(tool);
    });
    // Quitting must not leave the source under its temporary name.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        m_quitting = true;
        stopTool();
        if (m_finished)
            deleteLater();
    });
    // Each step on a turn of its own, none long: the panel shows, paints, and only then the
    // tool starts, whose start-up competes with the panel's first paint for the processor.
    QTimer::singleShot(0, this, &Transcoder::preparePanel);
}

void Transcoder::preparePanel()
{
    if (m_finished || !m_panel)
        return;
    // The panel's first paint does its one-time work here, on a turn of its own: its style
    // sheets resolved and its text's glyphs drawn into an image nobody sees.
    QImage scratch(m_panel->size(), QImage::Format_ARGB32_Premultiplied);
    scratch.fill(Qt::transparent);
    m_panel->render(&scratch);
    QTimer::singleShot(0, this, [this] {
        if (m_finished || !m_panel)
            return;
        // Its native window on another, before it is shown.
        m_panel->winId();
        QTimer::singleShot(0, this, [this] {
            if (m_finished || !m_panel)
                return;
            // And its window's buffer (a shared-memory segment the display server attaches) on a
            // third: the first paint finds it made.
            if (QBackingStore* store = m_panel->backingStore())
                store->resize(m_panel->size());
            QTimer::singleShot(0, this, &Transcoder::showPanel);
        });
    });
}

void Transcoder::showPanel()
{
    if (m_finished || !m_panel)
        return;
    m_panel->installEventFilter(this);
    m_panel->show();
    // A panel that never paints (no display to map it on) holds the start this long at most.
    QTimer::singleShot(kPanelPaintWaitMs, this, &Transcoder::startTool);
}

bool Transcoder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && event->type() == QEvent::Paint) {
        m_panel->removeEventFilter(this);
        QTimer::singleShot(0, this, &Transcoder::startTool);
    }
    return QObject::eventFilter(watched, event);
}

void Transcoder::startTool()
{
    if (m_startAsked || m_finished)
        return;
    m_startAsked = true;
    // Starting a process forks the whole program: 8-16 ms on a loaded machine, too long for the
    // GUI thread. A short-lived thread starts it and hands it back; its notifiers come back
    // with it, so everything after the start happens here as before. What the start itself
    // reports (a failure to fork) reaches this object queued.
    QThread* gui = thread();
    m_starter = QThread::create([process = m_process.data(), tool = m_tool, arguments = m_arguments, gui] {
        process->start(tool, arguments, QIODevice::ReadWrite);
        process->moveToThread(gui);
    });
    m_process->moveToThread(m_starter);
    m_starter->start();
}

void Transcoder::waitForStarter()
{
    if (m_starter) {
        m_starter->wait();
        delete m_starter;
        m_starter = nullptr;
    }
}

void Transcoder::onFailedToStart(const QString& tool)
{
    if (m_finished)
        return;
    waitForStarter();
    qWarning() << "Transcoder:: ffmpeg did not start:" << tool << m_process->errorString();
    m_finished = true;
    if (!m_temporaryPath.isEmpty() && !QFile::rename(m_temporaryPath, m_inputPath))
        qWarning() << "Transcoder:: source not renamed back" << m_temporaryPath;
    deleteLater();
    if (!m_quitting)
        showWarning(QStringLiteral("FFMPEG not found!"),
                    QStringLiteral("No FFmpeg in %1!").arg(QFileInfo(tool).absoluteFilePath()));
}

Transcoder::~Transcoder()
{
    m_quitting = true;
    stopTool();
    waitForStarter();
    delete m_process;
    if (m_panel)
        m_panel->close();
}

QString Transcoder::timeStamp(qint64 ms)
{
    return QTime(0, 0).addMSecs(int(ms)).toString(QStringLiteral("hh:mm:ss.zzz"));
}

QStringList Transcoder::toolArguments(const QString& inputPath, qint64 startMs, qint64 endMs,
                                      const QString& outputPath)
{
    // Seeking and the end are output options, after the input, so the cut is frame-accurate.
    return {QStringLiteral("-y"), QStringLiteral("-i"), inputPath,
            QStringLiteral("-ss"), timeStamp(startMs), QStringLiteral("-to"), timeStamp(endMs),
            QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
            QStringLiteral("ultrafast"), QStringLiteral("-vf"),
            QStringLiteral("scale=trunc(iw/2)*2:trunc(ih/2)*2"), QStringLiteral("-map"),
            QStringLiteral("0:v:0?"), QStringLiteral("-c:a"), QStringLiteral("copy"),
            QStringLiteral("-map"), QStringLiteral("0:a?"), QStringLiteral("-sn"),
            QStringLiteral("-map_chapters"), QStringLiteral("0"), QStringLiteral("-map_metadata"),
            QStringLiteral("0"), QStringLiteral("-f"), QStringLiteral("mp4"),
            // The index before the data, as in our own recordings: a shared trim streams.
            QStringLiteral("-movflags"), QStringLiteral("+faststart"),
            QStringLiteral("-threads"), QStringLiteral("0"), QStringLiteral("-avoid_negative_ts"),
            QStringLiteral("make_zero"), QStringLiteral("-hide_banner"), outputPath};
}

int Transcoder::progressOf(const QByteArray& chunk, qint64 divisor, QString* text)
{
    static const QRegularExpression timeField(QStringLiteral("time=(\\d\\d:\\d\\d:\\d\\d.\\d\\d)"));
    const int zero = chunk.indexOf('\0');
    const QString read = QString::fromLatin1(zero < 0 ? chunk : chunk.left(zero));
    if (text)
        *text = read;
    const QRegularExpressionMatch match = timeField.match(read);
    if (!match.hasMatch() || divisor <= 0)
        return 0;
    const QString time = match.captured(1);
    const qint64 ms = time.midRef(0, 2).toInt() * 3600000LL + time.midRef(3, 2).toInt() * 60000LL
        + time.midRef(6, 2).toInt() * 1000LL + time.midRef(9, 2).toInt() * 10LL;
    return int(qBound<qint64>(0, ms / divisor, 99));
}

QString Transcoder::temporaryNameFor(const QString& path)
{
    const QFileInfo info(path);
    const QString base = info.baseName();
    const QString rest = info.fileName().mid(base.size());
    const QDir folder = info.dir();
    QString candidate = folder.filePath(base + QLatin1String("_trim") + rest);
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = folder.filePath(QStringLiteral("%1_trim_%2%3").arg(base).arg(n).arg(rest));
    return candidate;
}

void Transcoder::onOutput(QProcess::ProcessChannel channel)
{
    if (!m_process)
        return;
    const QByteArray chunk = channel == QProcess::StandardOutput ? m_process->readAllStandardOutput()
                                                                 : m_process->readAllStandardError();
    QString text;
    const int percent = progressOf(chunk, m_divisor, &text);
    if (percent == 0)
        return;
    qDebug() << "Transcoder::ffmpeg " << percent << text;
    if (m_panel)
        m_panel->setValue(percent);
}

bool Transcoder::outputWritten() const
{
    const QFileInfo output(m_outputPath);
    return output.isFile() && output.size() > 0;
}

void Transcoder::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (m_finished)
        return;
    m_finished = true;
    if (status == QProcess::CrashExit)
        qWarning() << "Transcoder::ffmpeg::CrashExit code: " << exitCode;

    if (status == QProcess::NormalExit && exitCode == 0 && outputWritten()) {
        qInfo() << "Transcoder:: trimmed into" << m_outputPath;
        if (!m_temporaryPath.isEmpty() && !QFile::remove(m_temporaryPath))
            qWarning() << "Transcoder:: file no removed" << m_temporaryPath;
        emit Globals::instance().screenGalleryUpdate(false);
    } else {
        QString reason;
        if (m_watchdog && m_watchdog->fired())
            reason = QStringLiteral("ffmpeg stopped responding");
        else if (status == QProcess::CrashExit)
            reason = QStringLiteral("ffmpeg crashed");
        else if (exitCode != 0)
            reason = QStringLiteral("ffmpeg exited with code %1").arg(exitCode);
        else
            reason = QStringLiteral("ffmpeg wrote no video");
        restore(reason);
    }

    if (m_panel)
        m_panel->setValue(100);
    if (m_process)
        m_process->deleteLater();
    deleteLater();
}

void Transcoder::restore(const QString& reason)
{
    qWarning() << "Transcoder:: trim failed:" << reason << m_inputPath;
    const QFileInfo output(m_outputPath);
    const bool touched = !m_outputExisted || output.size() != m_outputSizeBefore
        || output.lastModified() != m_outputModifiedBefore;
    if (output.exists() && touched && !QFile::remove(m_outputPath))
        qWarning() << "Transcoder:: partial output not removed" << m_outputPath;

    QString kept = m_inputPath;
    if (!m_temporaryPath.isEmpty() && !QFile::rename(m_temporaryPath, m_inputPath)) {
        qWarning() << "Transcoder:: source not renamed back" << m_temporaryPath;
        kept = m_temporaryPath;
    }
    if (!m_quitting)
        showWarning(QStringLiteral("Trimming failed"),
                    QStringLiteral("The video could not be trimmed: %1.\nThe original is kept at %2.")
                        .arg(reason, QDir::toNativeSeparators(kept)));
}

void Transcoder::stopTool()
{
    // The process is this thread's again once its start is over.
    waitForStarter();
    if (!m_startAsked && !m_finished) {
        // Stopped before the tool ran: only the source's name to give back.
        m_startAsked = true;
        m_finished = true;
        restore(QStringLiteral("ffmpeg was stopped"));
        return;
    }
    if (!m_process || m_process->state() == QProcess::NotRunning || m_finished)
        return;
    qWarning() << "Transcoder:: stopping ffmpeg";
    m_process->kill();
    // Reports `finished`, whose handler restores the source.
    m_process->waitForFinished(5000);
    if (!m_finished) {
        m_finished = true;
        restore(QStringLiteral("ffmpeg was stopped"));
    }
}

#include "moc_Transcoder.cpp"
