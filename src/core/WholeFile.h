#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Files put in place whole or not at all. Qt 5's QSaveFile::commit() passes over a write that
// fails while the file closes (the buffered tail of a small file, on a full or failing disk) and
// renames a cut-short or empty file over the good one; these flush first and give up instead.
// Any thread, one file per call.
namespace WholeFile {

// Puts what was written to `file` (open) in place of its target; false, with the target as it
// was and `error` saying why, when any of it could not be written.
bool commit(QSaveFile& file, QString* error);

// Replaces the file at `path` with `bytes` through a temporary file beside it; false, with the
// file as it was and `error` saying why, when that fails.
bool write(const QString& path, const QByteArray& bytes, QString* error);

} // namespace WholeFile
