#pragma once

class QWidget;

// A large window's first paint is slow here for a reason that is not painting: its backing store
// is a fresh buffer (17 MB for a 2200 x 1800 window) whose pages the kernel hands out one fault
// at a time on first touch, 50-90 ms on the GUI thread. Called from the window's showEvent, this
// makes the buffer at the window's size before the first expose, asks for huge pages where the
// buffer is private memory, and faults the pages in on a short-lived thread meanwhile, so the
// paint finds them present. Windows without a raster backing store are left alone.
namespace WindowBufferWarmup {
// Returns whether a buffer was found and its warm-up started.
bool start(QWidget* window);
}
