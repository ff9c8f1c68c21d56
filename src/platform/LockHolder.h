#pragma once

#include <QString>

// Whether a live process holds a lock file that QLockFile made. Its holder keeps the file open
// with an exclusive flock for as long as it holds the lock, whatever the file says: a file
// nobody has locked so is no lock, be it empty, garbled, of a holder that died, or a folder in
// its place. The one exception is a lock being made: its maker creates it empty and takes the
// flock a moment later, having it open all along, so an empty file counts as held while another
// process (or another descriptor of this one) has it open, whatever its age. Where /proc cannot
// say who has it open, an empty file younger than `kSettleMs` counts as held.
// QLockFile reads whatever stands at its path, and opening a FIFO waits for a writer for good:
// what QLockFile never makes (anything but this user's own files and folders) is removed before
// QLockFile looks. What cannot be removed makes the path unusable; `place` names another one.
// Removals of what QLockFile never makes are ordered by a flock on the folder, so two launches
// never remove a lock one of them made in its place, and so are looks at an empty file, so that
// none takes another one's open for a maker's. Thread-safe.
namespace LockHolder {

// Far more than the moment between creating a lock file and locking it, even on a busy machine;
// a lock file left by an earlier run is older than that.
constexpr int kSettleMs = 1000;
// Places of a lock tried in turn while something no one can remove stands at them.
constexpr int kPlaces = 8;

enum class Verdict {
    Held,     // a live process holds it (or is making it): wait for it
    Cleared,  // nothing is there any more: nobody held it, and it was removed
    Failed,   // nobody holds it, but it cannot be removed
};

// Removes what sits at `path` unless a live process of this user holds it as its lock; `what`
// says what was removed, or on Failed what stays. Call it before QLockFile::tryLock, which
// then meets only this user's lock files.
Verdict clearUnheld(const QString& path, QString* what);

// For the path where this user's programs make their socket (the one beside a lock): removes
// whatever else stands there, another user's or this user's (a folder, a FIFO, a file, a link),
// where listening failed and launches could reach nobody. A socket of this user's stays, for the
// lock's holder to replace when it listens. False when something stays that cannot be removed.
bool clearForSocket(const QString& path, QString* what);

// The `n`th place for `path` (0: itself): "a/b.lock" → "a/b-2.lock".
QString place(const QString& path, int n);

} // namespace LockHolder
