#pragma once

#include <QPixmap>
#include <QString>

#include "widgets/JpgExif.h"

// The process-wide store of pictures: generated ones under their generator key, downloaded ones
// under their URL; beside them the EXIF records of downloaded JPEG images, under a key of the
// caller's choice. A stored null picture counts as a miss and is dropped when found. The tables
// are emptied when the application object goes away, so no picture outlives it.
//
// Unlike a store kept for the whole run, the pictures are held within a byte budget
// (kDefaultBudget): the least recently found or stored go first, and a picture larger than the
// whole budget is not kept at all. Pictures come from other people's comments, and a store
// without a bound grew by gigabytes on one discussion. A caller still holding a picture keeps it
// alive (pictures are shared); `releaseLarge` drops the big ones when the pages showing them
// are gone. EXIF records are small and are kept for the whole run.
// GUI thread only.
class PixmapCache
{
public:
    static constexpr qint64 kDefaultBudget = 128LL * 1024 * 1024;
    // Avatars, logos, glyphs and list thumbnails are below this; pictures of discussions and
    // viewers above.
    static constexpr qint64 kLargeBytes = 512 * 1024;

    // True and `out` = the stored picture when `key` holds a non-null one (it becomes the most
    // recently used). A null one is removed (false); an absent key gives false and leaves `out`
    // alone.
    static bool find(const QString& key, QPixmap& out);
    static void insert(const QString& key, const QPixmap& pixmap);
    static void remove(const QString& key);
    // How many pictures are stored, and the bytes of their pixels.
    static int count();
    static qint64 bytes();

    // The most bytes the pictures may take; a smaller budget evicts at once.
    static void setBudget(qint64 bytes);
    static qint64 budget();
    // Drops every picture of more than kLargeBytes.
    static void releaseLarge();
    // The bytes a picture is counted for.
    static qint64 costOf(const QPixmap& pixmap);

    static bool findExif(const QString& url, JpgExif& out);
    static void insertExif(const QString& url, const JpgExif& exif);
};
