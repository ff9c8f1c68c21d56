#pragma once

#include <QString>

class QFile;

// Files the user names (chosen in a dialog, dropped, pasted) are opened for reading without ever
// waiting: a named pipe would block an ordinary open until someone writes to it, and a device
// such as /dev/zero never ends. The open does not wait (O_NONBLOCK), and what it opened must be
// a regular file, judged on the open descriptor itself, so a path swapped for something else
// after a check cannot slip through. Thread-safe.
namespace UserFile {

struct Check
{
    bool ok = false;
    qint64 size = 0;
    // Why it cannot be read as a file, for the user ("it is a folder"); empty when ok.
    QString reason;
};

// Looks at the file without keeping it open.
Check check(const QString& path);
// Opens the file read-only into `file` (which then owns the descriptor); the reason when it
// cannot, as `check` gives it.
Check open(const QString& path, QFile& file);

} // namespace UserFile
