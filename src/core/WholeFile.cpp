#include "core/WholeFile.h"

#include <QSaveFile>

namespace WholeFile {

bool commit(QSaveFile& file, QString* error)
{
    if (file.flush() && file.commit())
        return true;
    // Read before cancelling: cancelling replaces the disk's reason with its own.
    if (error)
        *error = file.errorString();
    file.cancelWriting();
    return false;
}

bool write(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return commit(file, error);
}

} // namespace WholeFile
