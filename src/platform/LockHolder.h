#pragma once

#include <QString>

// Whether a live process holds a lock file that QLockFile made. Its holder keeps the file open
// with an exclusive flock for as long as it holds the lock, whatever the file says: a file
// nobody has locked so is no lock, be it empty, garbled, of a holder that died, or a folder in
// its place. The one exception is a lock being made: its maker creates it empty and takes the
// flock a moment later, so an empty file younger than `kSettleMs` counts as held. Thread-safe.
namespace LockHolder {

// Far more than the moment between creating a lock file and locking it, even on a busy machine;
// a lock file left by an earlier run is older than that.
constexpr int kSettleMs = 1000;

enum class Verdict {
    Held,     // a live process holds it (or is making it): wait for it
    Cleared,  // nothing is there any more: nobody held it, and it was removed
    Failed,   // nobody holds it, but it cannot be removed
};

// Removes what sits at `path` unless a live process holds it; `what` says what was there.
Verdict clearUnheld(const QString& path, QString* what);

} // namespace LockHolder
