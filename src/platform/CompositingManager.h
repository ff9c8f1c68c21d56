#pragma once

// Whether a compositing manager draws the desktop: on X11, whether some client owns the selection
// _NET_WM_CM_S<screen> of the application's screen. Without one a translucent window shows black
// (or whatever its buffer held) where it is transparent. Asked anew on every call (one round trip
// to the server), so a compositor started or stopped meanwhile is seen. GUI thread only.
bool compositingManagerRunning();
