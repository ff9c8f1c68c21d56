#include "gallery/DragOutFiles.h"

#include "core/WholeFile.h"
#include "widgets/JpegExifWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>

namespace DragOutFiles {

QString folder()
{
    // QTemporaryDir makes the folder 0700 under a random name and removes it at the end.
    static QTemporaryDir* dir = [] {
        auto* made = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tovi-drag-XXXXXX"));
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed, [made] { delete made; });
        return made;
    }();
    return dir->isValid() ? dir->path() : QString();
}

QString writeJpeg(const QString& name, const QPixmap& picture, const JpgExif& record)
{
    const QString dir = folder();
    if (dir.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadWrite) || !picture.save(&buffer, "JPG", 80))
        return {};
    buffer.seek(0);
    writeJpegExif(&buffer, record);
    buffer.close();

    const QString path = dir + QLatin1Char('/') + name;
    QString error;
    if (!WholeFile::write(path, bytes, &error)) {
        qWarning().noquote() << "DragOutFiles: cannot write" << name << error;
        return {};
    }
    return path;
}

} // namespace DragOutFiles
