#pragma once

#include <QList>
#include <Qt>
#include <QSize>
#include <QString>

namespace tovi::test {

// Videos a recordings folder may hold besides the program's own: sizes whose lines are no
// multiple of the decoders' and scalers' blocks (1x1 to 16x16, 120x90 and its neighbours), very
// wide, very tall, 4K, pixel formats and codecs of other programs, a rotated one, and files that
// only look like videos (truncated, empty, text, sound only). Each is a few frames long, made by
// the ffmpeg tool from its test pattern.
struct OddVideo
{
    QString label;  // what it is, for test rows and messages
    QString fileName; // a name the gallery lists (a distinct date each)
    QSize size;     // its picture's size; empty for a file that gives no picture
    // A file whose first picture may or may not decode (cut in the middle).
    bool mayDecode = false;
    // A file stored sideways or upside down with a display matrix saying how to turn it: its
    // picture is blue with a red marker shown in `marker` (and `size` is the shown size).
    bool marked = false;
    Qt::Corner marker = Qt::TopLeftCorner;
};

// The table, without its files.
QList<OddVideo> oddVideos();
// Writes every file of the table into `folder` (a few ffmpeg runs at a time); false with the
// tool's complaint in *error.
bool makeOddVideos(const QString& folder, QString* error = nullptr);

} // namespace tovi::test
