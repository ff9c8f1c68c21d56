#include "ShellProgram.h"

#include "LocalService.h"
#include "TestSupport.h"
#include "X11Probe.h"
#include "XTestInput.h"

#include "core/Globals.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStandardPaths>

namespace shellprogram {

namespace {

QString dataFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QProcessEnvironment environmentFor(const QString& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    return environment;
}

} // namespace

bool prepare(LocalService& service, QString* error)
{
    QDir().mkpath(dataFolder());
    const QByteArray config = QStringLiteral("[General]\napi_url=%1\nsocket_url=%2\nca_file=%3\n")
                                  .arg(service.apiUrl(), service.socketUrl(), service.caFile())
                                  .toUtf8();
    if (!tovi::test::writeFile(dataFolder() + "/config.ini", config)) {
        *error = QStringLiteral("can't write config.ini");
        return false;
    }
    {
        QSettings settings;
        settings.setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
        settings.sync();
    }
    QProcess signin;
    signin.start(QFileInfo(tovi::test::programPath()).absolutePath() + "/tovi-signin", {LocalService::demoEmail()});
    if (!signin.waitForStarted(10000)) {
        *error = QStringLiteral("tovi-signin did not start");
        return false;
    }
    signin.write(LocalService::demoPassword().toUtf8() + "\n");
    signin.closeWriteChannel();
    if (!signin.waitForFinished(20000) || signin.exitCode() != 0) {
        *error = QStringLiteral("tovi-signin failed: %1").arg(QString::fromUtf8(signin.readAllStandardError()));
        return false;
    }
    return true;
}

void start(QProcess& process, const QStringList& arguments, const QString& display)
{
    process.setProcessEnvironment(environmentFor(display));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(tovi::test::programPath(), QStringList{QStringLiteral("--main-process")} + arguments);
    process.waitForStarted(10000);
}

int run(const QStringList& arguments, const QString& display, int timeoutMs)
{
    QProcess process;
    start(process, arguments, display);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    return process.exitCode();
}

unsigned long signedInWindow(qint64 pid, const QString& display)
{
    const QString title = QStringLiteral("Tovi %1. User: ").arg(Globals::version());
    for (unsigned long window : x11probe::windowsNamed(title, display)) {
        if (x11probe::windowPid(window, display) == pid)
            return window;
    }
    return 0;
}

void stop(QProcess& process, const QString& display)
{
    if (process.state() == QProcess::NotRunning)
        return;
    run({QStringLiteral("--quit")}, display, 10000);
    if (process.waitForFinished(15000))
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

void clickAt(XTestInput& input, const QPoint& point)
{
    input.moveTo(point);
    input.sync();
    input.click(1);
    input.sync();
}

QString logText()
{
    return QString::fromUtf8(tovi::test::readFile(dataFolder() + "/logs.txt"));
}

} // namespace shellprogram
