#include "TestSupport.h"

#include "core/ProcessRoles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>

namespace tovi::test {

void prepareApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrile"));
    QCoreApplication::setApplicationName(QStringLiteral("Tovi"));
    initResources();
    QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/OpenSans-Regular.ttf"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/OpenSans-Bold.ttf"));
    // The icon fonts, as the program loads them at start-up.
    QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/tovi-font.ttf"));
    QFont font(QStringLiteral("Open Sans"));
    font.setPixelSize(15);
    QApplication::setFont(font);
}

QString programPath() { return QStringLiteral(TOVI_PROGRAM); }

RunResult runProgram(const QStringList& arguments, int timeoutMs)
{
    RunResult result;
    QProcess process;
    process.start(programPath(), arguments);
    if (!process.waitForStarted(timeoutMs))
        return result;
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished(2000);
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeFile(const QString& path, const QByteArray& bytes, QFile::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool ok = file.write(bytes) == bytes.size();
    file.close();
    if (permissions)
        file.setPermissions(permissions);
    return ok;
}

} // namespace tovi::test
