#include "platform/FilePermissions.h"

#include <QDebug>
#include <QDir>
#include <QFile>

bool makePrivateFolder(const QString& path)
{
    // The caller says what the folder was for.
    if (!QDir().mkpath(path))
        return false;
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qWarning().noquote() << "cannot restrict the folder" << path;
    return true;
}

bool makePrivateFile(const QString& path)
{
    if (QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
        return true;
    qWarning().noquote() << "cannot restrict the file" << path;
    return false;
}
