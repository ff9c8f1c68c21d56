#pragma once

#include <QByteArray>
#include <QString>

// The container a media file is, told by its first bytes alone: what the players accept is
// decided by the bytes, never by a name or a content type, so that nothing else (a streaming
// playlist above all) reaches the media backend. Thread-safe (no state).
namespace MediaSignature {

enum class Container { Unknown, Mp4, Ogg, Wav, Flac, Mp3 };

// How many first bytes `containerOf` needs; fewer read as Unknown.
constexpr int kHeadBytes = 12;

// MP4 and QuickTime (what the program records and uploads), Ogg, WAV, FLAC, MP3.
Container containerOf(const QByteArray& head);
// The first bytes of a file; empty when it cannot be read.
QByteArray headOf(const QString& path);

} // namespace MediaSignature
