#pragma once

#include "widgets/JpgExif.h"

#include <QString>

class QPixmap;

// Files the gallery hands to other programs by drag and drop. They go into a folder of our own
// under the temporary folder, made once per run with a name nobody can guess and open to us
// only, so no other user can plant a file or a link where we write. GUI thread only.
namespace DragOutFiles {

// The folder; empty when it cannot be made.
QString folder();
// Writes `picture` as a JPEG (quality 80) with the EXIF record into folder()/`name`, replacing
// any earlier file of that name; the path, or empty on failure.
QString writeJpeg(const QString& name, const QPixmap& picture, const JpgExif& record);

} // namespace DragOutFiles
