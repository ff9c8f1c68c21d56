#pragma once

#include <QString>

// What tracks a local media file holds, as its container lists them. Thread-safe (no state).
namespace MediaTracks {

// True only for an MP4 or QuickTime file whose container lists its tracks and none of them is
// sound: a recording made with the microphone off, say. Anything that cannot be read that way
// (another container, a damaged file) counts as having sound.
bool hasNoSound(const QString& localFile);

// True only for an MP4 or QuickTime file whose container lists a picture track: its picture can
// play without its sound. Anything else (a voice message, a damaged file) counts as sound only.
bool hasPicture(const QString& localFile);

} // namespace MediaTracks
