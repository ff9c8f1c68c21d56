#pragma once

#include <QString>
#include <QtGlobal>

class QSize;

// What a composer takes, the same on every route (the file dialog, a drop, a paste, a voice
// message): regular files that can be read, up to 300 MiB; pasted pictures up to a pixel count
// whose plain pixels fit that size; and a comment text up to a length that keeps typing and
// sending quick. Thread-safe.
namespace AttachmentLimits {

// 300 MiB: the largest file the service takes.
constexpr qint64 kMaxFileSize = 314572800;
// A picture of more pixels would not fit the file size even before compression.
constexpr qint64 kMaxPicturePixels = kMaxFileSize / 4;
// Characters of a comment's text. A key into a composer holding this much in one paragraph took
// 11 to 13 ms to paint here, twice this much 15 to 23 ms, twenty times 1.2 to 1.7 s
// (bench_composer_text, on a loaded machine): under the 16 ms a key may take.
constexpr int kMaxTextLength = 50000;

// Why the file cannot be attached ("it is a folder"); empty when it can. Never waits on what the
// path names.
QString reason(const QString& path);
// The same for the status line, naming the file ("notes cannot be attached: it is a folder.").
QString refusal(const QString& path);
// Why a picture of this size cannot be attached; empty when it can.
QString pictureRefusal(const QString& name, const QSize& size);
// The message when a text would pass kMaxTextLength.
QString textRefusal();

} // namespace AttachmentLimits
