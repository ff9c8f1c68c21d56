#pragma once

#include "timetracking/ActionsTable.h"

#include <QList>
#include <QString>

// Where the action queue keeps what only its memory holds when the data folder refuses writes
// and the service cannot be reached either: a file of the user's runtime folder (XDG_RUNTIME_DIR,
// a memory file system that a failing or full data disk does not reach), one per queue database,
// read and written into the table by the next run. It lasts until the machine restarts or the
// user's session is over, which covers a quit, a sign-out and a crash of the data disk.
//
// Payloads are scrambled with the queue's seed, as in the table; the file is written whole
// (write, then rename) and readable only by the user. A file that cannot be read is moved aside
// (".damaged") with a log line, never removed. GUI thread only.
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
    // Writes what the file holds into `table`, in order, and removes the file once all of it is
    // there. What the table refuses is returned, from the first refusal on (its rows then carry
    // the ids the STARTs written before got); the file stays as it was.
    QList<ActionRow> writeInto(ActionsTable* table);
    bool remove();

private:
    QString m_path;
    quint32 m_seed;
};
