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

// Fixed: settings keys of the update path.
const QString kFailedKey = QStringLiteral("updateFailed");
const QString kTargetKey = QStringLiteral("updateTarget");

QVersionNumber& lastFound()
{
    static QVersionNumber version;
    return version;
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

QVersionNumber UpdateController::lastFoundVersion()
{
    return lastFound();
}

bool UpdateController::checkLastInstallation()
{
    QSettings settings;
    if (!settings.contains(kTargetKey))
        return false;
    const QVersionNumber target = QVersionNumber::fromString(settings.value(kTargetKey).toString());
    settings.remove(kTargetKey);
    if (target.isNull() || Globals::versionNumber() >= target)
        return false;
    qWarning().noquote() << "UpdateController: the update to" << target.toString() << "failed; still running"
                         << Globals::version();
    settings.setValue(kFailedKey, true);
    return true;
}

bool UpdateController::lastInstallationFailed()
{
    return QSettings().value(kFailedKey, false).toBool();
}

void UpdateController::setToolDirectory(const QString& directory) { toolDirectoryOverride() = directory; }

QString UpdateController::toolDirectory()
{
    const QString directory = toolDirectoryOverride();
    return directory.isEmpty() ? QCoreApplication::applicationDirPath() : directory;
}

bool UpdateController::isToolInstalled()
{
    return QFileInfo(maintenanceToolPath()).isExecutable();
}

QString UpdateController::packagesMessage()
{
    return tr("Updates of Tovi come with your system's packages: your package manager installs new versions.");
}

QString UpdateController::toolFailedMessage(QProcess::ProcessError error)
{
    switch (error) {
    case QProcess::FailedToStart:
        return tr("Tovi couldn't check for updates: the update tool didn't start.");
    case QProcess::Crashed:
        return tr("Tovi couldn't check for updates: the update tool stopped before it answered.");
    default:
        return tr("Tovi couldn't check for updates (error %1).").arg(static_cast<int>(error));
    }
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
    if (m_checking) {
        qInfo() << "UpdateController: a check is under way; this one joins it";
        return;
    }
    const QString tool = maintenanceToolPath();
    qInfo() << "starting " << tool;
    // Without the tool (as on a machine the program was not installed on by its installer) the
    // answer is known at once; starting a process to learn it kept the window waiting.
    if (!QFileInfo(tool).isExecutable()) {
        QTimer::singleShot(0, this, [this, tool] {
            qDebug().noquote() << "check maintenance version error: no executable tool at" << tool;
            emit checkUpdateError(packagesMessage());
        });
        return;
    }
    m_checking = true;
    const int check = ++m_check;
    QTimer::singleShot(m_watchdogMs, Qt::CoarseTimer, this, [this, check]() { onWatchdog(check); });

    const QString workDir = QFileInfo(tool).absolutePath();
    m_checkProcess->setWorkingDirectory(workDir);

    auto* probe = new QProcess();
    m_probe = probe;
    probe->setWorkingDirectory(workDir);
    connect(probe, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            [this, probe, tool, check](int, QProcess::ExitStatus) {
                probe->deleteLater();
                if (check != m_check || !m_checking)
                    return;
                QString version = decodeUpToNul(probe->readAllStandardOutput());
                version.replace(QRegExp(QStringLiteral(".*ersion: (.*),.*")), QStringLiteral("\\1"));
                qDebug() << "maintenance version: " << version;
                // A check already running answers for this probe too.
                if (m_checkProcess->state() == QProcess::NotRunning) {
                    const QString argument = version.compare(QStringLiteral("4.6.1"), Qt::CaseInsensitive) == 0
                        ? QStringLiteral("ch")
                        : QStringLiteral("--checkupdates");
                    m_checkProcess->start(tool, {argument}, QIODevice::ReadWrite);
                    m_checkProcess->closeWriteChannel();
                }
            });
    connect(probe, &QProcess::errorOccurred, this, [this, probe, check](QProcess::ProcessError error) {
        // A crash is followed by `finished`, which still runs the check.
        if (error == QProcess::Crashed)
            return;
        probe->deleteLater();
        if (check != m_check || !m_checking)
            return;
        qDebug().noquote() << "check maintenance version error:" << probe->errorString();
        m_checking = false;
        emit checkUpdateError(toolFailedMessage(error));
    });
    probe->start(tool, {QStringLiteral("--version")}, QIODevice::ReadWrite);
    probe->closeWriteChannel();
}

void UpdateController::onWatchdog(int check)
{
    if (check != m_check || !m_checking)
        return;
    qInfo() << "UpdateController: the maintenance tool did not answer in time; the check is ended";
    m_checking = false;
    // The ends of the killed tools belong to an ended check.
    ++m_check;
    if (m_probe)
        m_probe->kill();
    if (m_checkProcess->state() != QProcess::NotRunning) {
        m_checkProcess->blockSignals(true);
        m_checkProcess->kill();
        m_checkProcess->waitForFinished(1000);
        m_checkProcess->readAllStandardOutput();
        m_checkProcess->blockSignals(false);
    }
    emit checkUpdateError(toolFailedMessage(QProcess::Crashed));
}

void UpdateController::onCheckFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!m_checking)
        return;
    m_checking = false;
    qInfo() << "Check update finished" << QStringLiteral(" %1 %2").arg(exitCode).arg(static_cast<int>(status));
    const QString output = decodeUpToNul(m_checkProcess->readAllStandardOutput());
    qInfo() << output;
    parseCheckOutput(output);
}

void UpdateController::onCheckError(QProcess::ProcessError error)
{
    qInfo() << "Check update error occured"
            << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(error);
    // A crash is followed by `finished`, which still parses what the tool wrote.
    if (error != QProcess::Crashed)
        m_checking = false;
    emit checkUpdateError(toolFailedMessage(error));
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
        if (published > Globals::versionNumber()) {
            lastFound() = published;
            emit updateFound(published);
        }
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
    QSettings settings;
    settings.remove(QStringLiteral("updateFailed"));
    // Before the launch: the helper ends this program, and the next start compares with it.
    if (!lastFound().isNull())
        settings.setValue(kTargetKey, lastFound().toString());
    settings.sync();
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
