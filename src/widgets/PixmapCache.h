#pragma once

#include <QPixmap>
#include <QString>

#include "widgets/JpgExif.h"

// The process-wide store of pictures: generated ones under their generator key, downloaded ones
// under their URL; beside them the EXIF records of downloaded JPEG images, under a key of the
// caller's choice. Entries live for the whole run (no size limit, no eviction); a stored null
// picture counts as a miss and is dropped when found. The tables are emptied when the
// application object goes away, so no picture outlives it.
// GUI thread only.
class PixmapCache
{
public:
    // True and `out` = the stored picture when `key` holds a non-null one. A null one is removed
    // (false); an absent key gives false and leaves `out` alone.
    static bool find(const QString& key, QPixmap& out);
    static void insert(const QString& key, const QPixmap& pixmap);
    // How many pictures are stored.
    static int count();

    static bool findExif(const QString& url, JpgExif& out);
    static void insertExif(const QString& url, const JpgExif& exif);
};
