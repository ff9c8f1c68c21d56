#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// The two EXIF values the program reads from and writes into its JPEG images: the Software text
// and the moment the picture was taken (DateTimeOriginal). A default record has an empty text
// and an invalid date.
struct JpgExif
{
    QString software;
    QDateTime date;
};

Q_DECLARE_METATYPE(JpgExif)
