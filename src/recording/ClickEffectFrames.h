#pragma once

#include <QPixmap>
#include <QtGlobal>

// The red ring that marks a click in a recording: a short sequence of ready-made pictures per
// recording frame rate (15, 30 and 60 fps: r / 2 pictures each, one per frame interval after the
// click), built once per process and kept until exit.
//
// Threads: `buildClickEffectFrames` runs in the GUI thread before any recorder captures; after
// that the table is only read, from any thread, without a lock.

// Fills the table; later calls leave it as it is.
void buildClickEffectFrames();

// The picture for a frame `msSinceClick` after the click, or a null pixmap when there is none
// (before the click, after the ripple, or a rate without pictures).
QPixmap clickEffectFrame(int fps, qint64 msSinceClick);

// Whether the ripple of a click that long ago has no picture left.
bool clickEffectFinished(int fps, qint64 msSinceClick);

// Number of pictures for a rate (0 for a rate not in the table).
int clickEffectFrameCount(int fps);
