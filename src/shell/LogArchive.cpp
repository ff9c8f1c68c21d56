#include "shell/LogArchive.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

namespace {
const QString kUpdaterLog = QStringLiteral("logs-updater.txt");
// Read in slices: a rotated log is 5 MiB.
constexpr qint64 kSlice = 256 * 1024;

bool writeEntry(QuaZip& zip, const QuaZipNewInfo& info, const QByteArray& bytes)
{
    QuaZipFile entry(&zip);
    if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION))
        return false;
    const bool written = entry.write(bytes) == bytes.size();
    entry.close();
    return written && entry.getZipError() == ZIP_OK;
}
}

QStringList LogArchive::logNames()
{
    return {QStringLiteral("logs.1.txt"), QStringLiteral("logs.2.txt"), QStringLiteral("logs.3.txt"), kUpdaterLog,
            QStringLiteral("logs.txt")};
}

QByteArray LogArchive::readLog(const QString& path, bool* ok)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    if (!opened)
        return QByteArray();
    if (QFileInfo(path).fileName() == kUpdaterLog && file.size() > kUpdaterLogLimit)
        file.seek(file.size() - kUpdaterLogLimit);
    QByteArray bytes;
    bytes.reserve(int(qMin<qint64>(file.size(), kUpdaterLogLimit * 2)));
    while (!file.atEnd()) {
        const QByteArray slice = file.read(kSlice);
        if (slice.isEmpty())
            break;
        bytes += slice;
    }
    return bytes;
}

QByteArray LogArchive::build(const QString& folder, const QString& description, bool withDescription)
{
    QByteArray archive;
    QBuffer buffer(&archive);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate)) {
        qWarning() << "LogArchive: can't create the archive, error" << zip.getZipError();
        return QByteArray();
    }
    for (const QString& name : logNames()) {
        const QString path = QStringLiteral("%1/%2").arg(folder, name);
        bool opened = false;
        const QByteArray bytes = readLog(path, &opened);
        if (!opened) {
            qWarning("Couldn't open input file: %s", path.toUtf8().constData());
            continue;
        }
        if (!writeEntry(zip, QuaZipNewInfo(name, path), bytes))
            qWarning("Couldn't write archive entry: %s", name.toUtf8().constData());
    }
    if (withDescription) {
        QuaZipNewInfo info(QString::fromLatin1(kDescriptionName));
        info.dateTime = QDateTime::currentDateTime();
        info.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        writeEntry(zip, info, description.toUtf8());
    }
    zip.close();
    if (zip.getZipError() != ZIP_OK)
        qWarning() << "LogArchive: closing the archive failed, error" << zip.getZipError();
    return archive;
}
