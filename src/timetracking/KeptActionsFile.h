#pragma once

#include "timetracking/ActionsTable.h"

#include <QDataStream>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// Where the action queue keeps what only its memory holds when the data folder refuses writes
// and the service cannot be reached either: a file of the user's runtime folder (XDG_RUNTIME_DIR,
// a memory file system that a failing or full data disk does not reach), one per queue database,
// read and written into the table by the next run. It lasts until the machine restarts or the
// user's session is over, which covers a quit, a sign-out and a crash of the data disk.
//
// The rows file is a list of what memory did since the file was last written whole: a row came,
// a row left, a START got its table id, an interval its timer id. Each change is added at the
// end, so what memory is given is written once, whatever it holds already; what left is dropped
// by the next whole write, which comes only once it outweighs what is held (drop()), so the
// writes stay within twice what was added. A whole write goes to a temporary file that is renamed
// into place. A change that a kill cut short can only be the last one: load() passes over it and
// takes the changes before. Files of format 1 (the rows alone, as earlier versions wrote them
// whole at every change) are read as they are and written again in format 2 by the next run.
//
// Payloads are scrambled with the queue's seed, as in the table; the files are readable only by
// the user. A file that cannot be read is moved aside (".damaged") with a log line, never
// removed. The running interval's last tick has a small file of its own beside, so the tick
// written every second does not carry the rows' weight. GUI thread only.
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
    // Changes since this object last saved the file whole, each added at its end: false when the
    // file is not as this object left it (never saved by it, changed by another, or a change
    // failed) or the change could not be written; save() it whole then.
    bool add(const ActionRow& row);
    // The row `id` left; `held` is what is left, written whole instead once what left
    // outweighs it, and nothing (the file removed) when it is empty.
    bool drop(qint64 id, const QList<ActionRow>& held);
    // The START held under `standIn` is in the table as `id`: its interval's rows follow it.
    bool renameStart(qint64 standIn, qint64 id);
    // The rows of the interval of `idStartAction` without a timer id take `idTimer`.
    bool learnTimerId(qint64 idStartAction, int idTimer);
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
    // One change added at the end of the file.
    bool append(quint32 kind, const QByteArray& body);
    QByteArray rowBody(const ActionRow& row) const;
    // One row as rowBody() writes it (and format 1 has it); false when it cannot be read.
    bool readRow(QDataStream& in, ActionRow* row) const;
    // Applies one change to `rows`; false when it cannot be read.
    bool apply(quint32 kind, const QByteArray& body, QList<ActionRow>* rows) const;
    void forgetLength();
    // Moves a file that cannot be read aside, with a log line.
    static void moveAside(const QString& path, const char* what);

    QString m_path;
    QString m_runningPath;
    quint32 m_seed;
    // The file's length as this object left it; -1 while not known.
    qint64 m_length = -1;
    // The bytes of the records of the rows still held, by row id, and their sum.
    QHash<qint64, qint64> m_rowBytes;
    qint64 m_heldBytes = 0;
};
