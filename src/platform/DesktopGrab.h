#pragma once

#include <QImage>
#include <QPixmap>
#include <QRect>

#include <memory>

// The one picture of the desktop that the capture overlay freezes and the tracked-time
// screenshots upload.
//
// Each screen is read in its own device pixels and drawn into its logical rectangle: with screens
// of different scale ratios one read of the whole root window does not line up with Qt's logical
// layout. The server hands the pixels over through a MIT-SHM segment that is kept between grabs
// (≈1 ms for 1920 × 1080, where a plain XGetImage takes 6–36 ms); without shared memory (a remote
// display) XGetImage serves. The result is written into a picture that is kept as well: a fresh
// 8 MB buffer costs some 25 ms of page faults here, more than the grab itself.
//
// Nothing is kept before the first grab, and kIdleReleaseMs after the last one everything is
// given back (16 MB at 1080p), so an idle program does not carry it.
//
// The returned pixmap shares the kept picture; a caller that paints on its copy gets a copy of its
// own, and the next grab writes into a new buffer while an older result is still held. Drop the
// result when done with it to keep the grab at its speed.
//
// GUI thread only (the result is a QPixmap).
class DesktopGrab
{
public:
    static DesktopGrab& instance();
    ~DesktopGrab();
    DesktopGrab(const DesktopGrab&) = delete;
    DesktopGrab& operator=(const DesktopGrab&) = delete;

    // The logical rectangle `desktop` (global coordinates) at `ratio` device pixels per logical
    // pixel. Parts on no screen stay black. Null for an empty rectangle or a ratio below 0.1, or
    // when no display can be read.
    QPixmap grab(const QRect& desktop, qreal ratio);
    // The device-pixel rectangle `native` with every screen at its own pixels, one picture pixel
    // per screen pixel whatever the screens' ratios, marked with `ratio` for painting. Parts on
    // no screen stay black. Null as for grab().
    QPixmap grabDevicePixels(const QRect& native, qreal ratio);

    // Allocates and touches the kept buffers for a grab of this size, so the first real grab is
    // as quick as the later ones.
    void prepare(const QRect& desktop, qreal ratio);

    // Whether grabs go through shared memory (false before the first grab or prepare).
    bool usesSharedMemory() const;

    // Frees the kept segment and picture now; the next grab makes them again. Done by itself
    // kIdleReleaseMs after the last grab or prepare.
    void release();
    bool holdsBuffers() const;
    // A capture or a tracked-time screenshot rarely comes alone; after this long without one the
    // buffers go, and the next grab pays the page faults again.
    static constexpr int kIdleReleaseMs = 30000;
    void setIdleReleaseMs(int ms);

    // Makes the next grabs read through XGetImage, as without MIT-SHM.
    void setSharedMemoryAllowedForTesting(bool allowed);

private:
    DesktopGrab();
    struct Private;
    std::unique_ptr<Private> d;
};
