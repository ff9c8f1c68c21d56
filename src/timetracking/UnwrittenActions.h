#pragma once

#include "timetracking/ActionsTable.h"
#include "timetracking/KeptActionsFile.h"

#include <QList>

#include <optional>

// What the action queue holds in memory because the database refuses it (a full or failing
// disk): the rows, in writing order, until the table takes them, and the running interval's last
// tick while its open record cannot be written. Whatever memory holds is kept in the runtime
// folder (KeptActionsFile) as soon as memory holds it, each change added to what is kept rather
// than all of it written again, so a process that ends any way at all, a kill included, loses no
// more than it would with a healthy disk: the next run takes it back (takeBack) before anything
// new is queued. A kept file that cannot be written is tried again at the next change and by
// keep(). GUI thread only.
class UnwrittenActions
{
public:
    explicit UnwrittenActions(ActionsTable* table);
    // What memory still holds stays kept for the next run.
    ~UnwrittenActions();

    UnwrittenActions(const UnwrittenActions&) = delete;
    UnwrittenActions& operator=(const UnwrittenActions&) = delete;

    // An id for a row held here: below -1, and apart from the stand-ins of earlier runs, which
    // rows whose START the service took from memory may still carry in the table.
    static qint64 standInId();

    bool isEmpty() const { return m_rows.isEmpty(); }
    int size() const { return m_rows.size(); }
    const QList<ActionRow>& rows() const { return m_rows; }

    void append(const ActionRow& row);
    // The row left memory (delivered, or refused for good); false when it was not here.
    bool take(qint64 id);
    // The oldest row is in the table now. keep() follows the batch.
    void firstWritten();
    // A START held here was written under `id`: its interval's rows and tick follow it.
    void renameStart(qint64 standIn, qint64 id);
    // The service answered the interval's START with `idTimer`.
    void learnTimerId(qint64 idStartAction, int idTimer);

    // The running interval's last tick, which the database refused.
    void keepTick(const OpenInterval& running);
    // The interval's tick is written down elsewhere (the table took it, or its STOP is queued).
    void dropTick(qint64 idStartAction);
    const std::optional<OpenInterval>& keptTick() const { return m_tick; }

    // Keeps what memory holds now, should an earlier try have failed; true when nothing is left
    // that memory alone holds.
    bool keep();
    QString path() const { return m_file.path(); }

    // Writes what an earlier run kept into the table, in order, the running interval's last tick
    // with it (its open record, when its START never reached the table). What the table refuses
    // stays here, as if just held, and kept. Nothing while this or another live queue of the
    // process keeps the file.
    void takeBack();
    // A tick taken back that the table refused: its interval is closed from here.
    std::optional<OpenInterval> takeLeftOpen();

private:
    // A change of the rows goes to the file as a change of its own while the file is in step
    // with memory; else, or should that fail, the rows are saved whole.
    template <typename Change>
    void keepChange(Change change);
    // The same within a batch that keep() follows: the whole save is left to it.
    template <typename Change>
    void keepChangeLater(Change change);
    // Saves the rows whole; the file goes with the last of them.
    bool saveRows();
    bool saveTick();
    // Whether the interval's tick is in the table now.
    bool storeTick(const OpenInterval& running);
    // Memory holds something, or the file may hold what memory no longer does.
    bool holdsAnything() const { return !m_rows.isEmpty() || m_tick || m_leftOpen || !m_rowsKept || !m_tickKept; }
    void setOurs(bool ours);

    ActionsTable* m_table;
    KeptActionsFile m_file;
    QList<ActionRow> m_rows;
    std::optional<OpenInterval> m_tick;
    // A tick taken back from an earlier run that the table refused.
    std::optional<OpenInterval> m_leftOpen;
    // The file holds (or should hold) this memory: not for another queue to take.
    bool m_ours = false;
    bool m_rowsKept = true;
    bool m_tickKept = true;
    bool m_tickFailed = false;
};
