#pragma once

#include <QString>

#include <functional>

class QObject;

// Which application is in front, and bringing one back to the front, over the window manager's
// EWMH hints (_NET_ACTIVE_WINDOW).
//
// An application's name is the process name (/proc/<pid>/comm) of the active window's
// _NET_WM_PID, "tovi" for a window of this process, and the instance part of WM_CLASS for a window
// whose process is not on this machine or does not say its pid. The layer remembers the window it
// found for each name; an activation sends that window a _NET_ACTIVE_WINDOW request as a pager
// would (source 2), or, once it is gone, the first window of _NET_CLIENT_LIST with that name.
//
// Both calls return at once. The X work runs on a worker thread with a display connection of its
// own, so a slow or stuck server never blocks the GUI thread. Callbacks run in the GUI thread and
// only while `context` lives: a late answer for a destroyed context is dropped.
//
// GUI thread only.

// Answers with the frontmost application's name, or an empty name when no EWMH window manager
// runs, no window is active, the display reports an error or no answer came within
// kFrontmostAnswerMs. Always answers exactly once (unless the context dies first).
void frontmostApplicationName(QObject* context, std::function<void(const QString&)> callback);

// Brings the application `name` to the front and clears `name` at once, so a stored name is used
// at most once. An empty name does nothing and never calls back. Otherwise `callback` runs once
// the request went out, also when no window of that name exists or the display failed, or after
// kFrontmostAnswerMs at the latest.
void activateApplication(QString& name, QObject* context, std::function<void()> callback);

// The bound of both answers. 100 ms: the capture overlay shows itself from the answer, and a
// user who pressed the capture key expects the overlay within a tenth of a second.
constexpr int kFrontmostAnswerMs = 100;
