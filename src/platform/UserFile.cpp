#include "platform/UserFile.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString userFileText(const char* text)
{
    return QCoreApplication::translate("UserFile", text);
}

QString fileTypeReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return userFileText("it is a folder");
    if (S_ISFIFO(mode))
        return userFileText("it is a named pipe, not a file");
    if (S_ISSOCK(mode))
        return userFileText("it is a socket, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return userFileText("it is a device, not a file");
    return userFileText("it is not a regular file");
}

QString openErrorReason(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return userFileText("it no longer exists");
    case EACCES:
    case EPERM:
        return userFileText("there is no permission to read it");
    case ENXIO:
        return userFileText("it is a socket, not a file");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

// The descriptor of a regular file open for reading, or -1 with the reason.
int openRegularFile(const QString& path, UserFile::Check& check)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.isEmpty()) {
        check.reason = openErrorReason(ENOENT);
        return -1;
    }
    // A first look that opens nothing, for the reason a socket or a folder gives.
    struct stat before {};
    if (::stat(name.constData(), &before) != 0) {
        check.reason = openErrorReason(errno);
        return -1;
    }
    if (!S_ISREG(before.st_mode)) {
        check.reason = fileTypeReason(before.st_mode);
        return -1;
    }
    int fd = -1;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        check.reason = openErrorReason(errno);
        return -1;
    }
    // What was opened, whatever the path names by now.
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        check.reason = fileTypeReason(opened.st_mode);
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    check.ok = true;
    check.size = qint64(opened.st_size);
    return fd;
}

} // namespace

namespace UserFile {

Check check(const QString& path)
{
    Check result;
    const int fd = openRegularFile(path, result);
    if (fd >= 0)
        ::close(fd);
    return result;
}

Check open(const QString& path, QFile& file)
{
    Check result;
    const int fd = openRegularFile(path, result);
    if (fd < 0)
        return result;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        result.ok = false;
        result.reason = file.errorString();
    }
    return result;
}

} // namespace UserFile
