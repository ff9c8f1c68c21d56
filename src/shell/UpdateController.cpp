#include "shell/UpdateController.h"

#include "core/Globals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaEnum>
#include <QRegExp>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

namespace {
QString decodeUpToNul(const QByteArray& bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

QString& toolDirectoryOverride()
{
    static QString directory;
    return directory;
}

QString toolName()
{
    switch (Globals::platform()) {
    case 2: return QStringLiteral("../../maintenancetool.app");
    case 1: return QStringLiteral("maintenancetool.exe");
    default: return QStringLiteral("maintenancetool");
    }
}
}

UpdateController::UpdateController(QObject* parent)
    : QObject(parent)
    , m_checkProcess(new QProcess(this))
{
    connect(m_checkProcess, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &UpdateController::onCheckFinished);
    connect(m_checkProcess, &QProcess::errorOccurred, this, &UpdateController::onCheckError);
}

void UpdateController::setToolDirectory(const QString& directory) { toolDirectoryOverride() = directory; }

QString UpdateController::toolDirectory()
{
    const QString directory = toolDirectoryOverride();
    return directory.isEmpty() ? QCoreApplication::applicationDirPath() : directory;
}

QString UpdateController::maintenanceToolPath()
{
    return QFileInfo(QStringLiteral("%1/%2").arg(toolDirectory(), toolName()))
        .absoluteFilePath();
}

QString UpdateController::updateHelperPath()
{
    const QString extension = Globals::platform() == 1 ? QStringLiteral(".exe") : QString();
    const QString path = QStringLiteral("%1/%2%3").arg(toolDirectory(),
                                                       QStringLiteral("update_helper"), extension);
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

void UpdateController::checkUpdate()
{
    const QString tool = maintenanceToolPath();
    qInfo() << "starting " << tool;
    // Without the tool (as on a machine the program was not installed on by its installer) the
    // answer is known at once; starting a process to learn it kept the window waiting.
    if (!QFileInfo(tool).isExecutable()) {
        QTimer::singleShot(0, this, [this, tool] {
            const QString message = QStringLiteral("check maintenance version error: no executable tool at %1").arg(tool);
            qDebug() << message;
            emit checkUpdateError(message);
        });
        return;
    }
    m_checking = true;
    QTimer::singleShot(m_watchdogMs, Qt::CoarseTimer, this, [this]() {
        if (!m_checking)
            return;
        m_checkProcess->kill();
        m_checking = false;
    });

    const QString workDir = QFileInfo(tool).absolutePath();
    m_checkProcess->setWorkingDirectory(workDir);

    auto* probe = new QProcess();
    probe->setWorkingDirectory(workDir);
    connect(probe, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, probe, tool](int, QProcess::ExitStatus) {
                QString version = decodeUpToNul(probe->readAllStandardOutput());
                version.replace(QRegExp(QStringLiteral(".*ersion: (.*),.*")), QStringLiteral("\\1"));
                qDebug() << "maintenance version: " << version;
                // A check already running answers for this probe too.
                if (m_checkProcess->state() == QProcess::NotRunning) {
                    const QString argument = version.compare(QStringLiteral("4.6.1"), Qt::CaseInsensitive) == 0
                        ? QStringLiteral("ch")
                        : QStringLiteral("--checkupdates");
                    m_checkProcess->start(tool, {argument}, QIODevice::ReadWrite);
                }
                probe->deleteLater();
            });
    connect(probe, &QProcess::errorOccurred, this, [this, probe](QProcess::ProcessError) {
        const QString message = QStringLiteral("check maintenance version error: ") + probe->errorString();
        qDebug() << message;
        m_checking = false;
        probe->deleteLater();
        emit checkUpdateError(message);
    });
    probe->start(tool, {QStringLiteral("--version")}, QIODevice::ReadWrite);
}

void UpdateController::onCheckFinished(int exitCode, QProcess::ExitStatus status)
{
    m_checking = false;
    qInfo() << "Check update finished" << QStringLiteral(" %1 %2").arg(exitCode).arg(static_cast<int>(status));
    const QString output = decodeUpToNul(m_checkProcess->readAllStandardOutput());
    qInfo() << output;
    parseCheckOutput(output);
}

void UpdateController::onCheckError(QProcess::ProcessError error)
{
    m_checking = false;
    qInfo() << "Check update error occured"
            << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
    QString message;
    switch (error) {
    case QProcess::FailedToStart: message = tr("maintenance tool failed to start"); break;
    case QProcess::Crashed: message = tr("maintenance tool crashed"); break;
    default: message = tr("Error %1").arg(static_cast<int>(error)); break;
    }
    emit checkUpdateError(message);
}

void UpdateController::parseCheckOutput(const QString& output)
{
    if (output.isEmpty()) {
        emit updateNotFound();
        return;
    }
    static const QRegularExpression versionAttribute(QStringLiteral("version=\"(.+?)\""),
                                                     QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = output.split(QChar(10));
    for (const QString& line : lines) {
        if (!line.contains(QStringLiteral("Tovi")))
            continue;
        const QRegularExpressionMatch match = versionAttribute.match(line);
        if (!match.hasMatch())
            continue;
        const QVersionNumber published = QVersionNumber::fromString(match.captured(1));
        if (published > Globals::versionNumber())
            emit updateFound(published);
        else
            emit updateNotFound();
        return;
    }
    emit updateNotFound();
}

bool UpdateController::startUpdate(bool silent)
{
    qInfo() << "application update started";
    const QString program = updateHelperPath();
    for (const char* name : {"QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_FONT_DPI", "QT_AUTO_SCREEN_SCALE_FACTOR"})
        qunsetenv(name);
    qInfo() << "launching " << program;
    QSettings().remove(QStringLiteral("updateFailed"));
    const QStringList arguments = silent
        ? QStringList{QStringLiteral("-v"), QStringLiteral("--silentUpdate")}
        : QStringList{QStringLiteral("-v"), QStringLiteral("--updater"), QStringLiteral("skipPrompt=1")};
    if (QProcess::startDetached(program, arguments, toolDirectory())) {
        QCoreApplication::quit();
        return true;
    }
    qInfo() << "starting update_helper failed";
    return false;
}

#include "moc_UpdateController.cpp"
