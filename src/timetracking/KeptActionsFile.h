#pragma once

#include "timetracking/ActionsTable.h"

#include <QList>
#include <QString>

#include <optional>

// Where the action queue keeps what only its memory holds when the data folder refuses writes
// and the service cannot be reached either: a file of the user's runtime folder (XDG_RUNTIME_DIR,
// a memory file system that a failing or full data disk does not reach), one per queue database,
// read and written into the table by the next run. It lasts until the machine restarts or the
// user's session is over, which covers a quit, a sign-out and a crash of the data disk.
//
// Payloads are scrambled with the queue's seed, as in the table; the file is written whole
// (write, then rename) and readable only by the user. A file that cannot be read is moved aside
// (".damaged") with a log line, never removed. The running interval's last tick has a small file
// of its own beside, so the tick written every second does not carry the rows' weight.
// GUI thread only.
class KeptActionsFile
{
public:
    // For the queue whose table lives in `databaseName` (a file path).
    explicit KeptActionsFile(const QString& databaseName);

    QString path() const { return m_path; }
    bool exists() const;
    // Replaces what the file holds with `rows` (an empty list removes it); false when it could
    // not be written, the file as it was.
    bool save(const QList<ActionRow>& rows);
    // What the file holds, oldest first; nothing when there is no file or it cannot be read.
    QList<ActionRow> load();
    bool remove();

    // The running interval as far as the database could not take it: its START (a row's id, a
    // stand-in's when the START never reached the table), timer id if known, and last tick.
    bool saveRunning(const OpenInterval& running);
    std::optional<OpenInterval> loadRunning();
    bool removeRunning();
    QString runningPath() const { return m_runningPath; }

private:
    // Moves a file that cannot be read aside, with a log line.
    static void moveAside(const QString& path, const char* what);

    QString m_path;
    QString m_runningPath;
    quint32 m_seed;
};
