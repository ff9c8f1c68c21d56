#include "TestSupport.h"

#include "core/Scrambler.h"
#include "timetracking/ActionsTable.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

const QString kConnection = QStringLiteral("tst_actionstable");

QVariantMap activity(int minute)
{
    return {{"keyActivity", 75}, {"mouseActivity", 10}, {"dta", QDateTime(QDate(2026, 1, 5), QTime(9, minute), Qt::UTC)}};
}

} // namespace

class TestActionsTable : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QSqlDatabase m_db;

    QVariantList column(const QString& sql)
    {
        QVariantList values;
        QSqlQuery query(m_db);
        if (!query.exec(sql))
            return values;
        while (query.next())
            values.append(query.value(0));
        return values;
    }

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kConnection);
        m_db.setDatabaseName(m_dir.filePath(QStringLiteral("user.db")));
        QVERIFY(m_db.open());
    }

    void cleanup()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(kConnection);
        QFile::remove(m_dir.filePath(QStringLiteral("user.db")));
    }

    // Two intervals written the way the work timer writes them; rows come out oldest first and
    // every row names its own interval's START.
    void rowsOfIntervals()
    {
        ActionsTable table(m_db);
        bool ok = false;
        const qint64 startA = table.insert(-1, -1, ActionsTable::ACTION_START, QVariantMap{{"id", -1}}, &ok);
        QVERIFY(ok);
        QCOMPARE(table.insert(-1, startA, ActionsTable::ACTION_ACTIVITY, activity(1), &ok), startA);
        QVERIFY(ok);
        QCOMPARE(table.insert(-1, startA, ActionsTable::ACTION_STOP, QVariantMap{{"id", -1}}, &ok), startA);
        const qint64 startB = table.insert(-1, 999, ActionsTable::ACTION_START, QVariantMap{{"id", -1}}, &ok);
        QVERIFY(ok);
        QVERIFY(startB > startA);
        QCOMPARE(table.insert(-1, startB, ActionsTable::ACTION_NOTE, QStringLiteral("fix"), &ok), startB);

        QCOMPARE(column("SELECT id_start_action FROM actions ORDER BY id"),
                 (QVariantList{startA, startA, startA, startB, startB}));
        QCOMPARE(table.count(), 5);

        // The answer to A's START reaches A's rows only.
        QVERIFY(table.setTimerId(41, startA));
        QCOMPARE(column("SELECT id_timer FROM actions ORDER BY id"), (QVariantList{41, 41, 41, -1, -1}));
        // A row that has an id keeps it.
        QVERIFY(table.setTimerId(42, startA));
        QCOMPARE(column("SELECT id_timer FROM actions ORDER BY id"), (QVariantList{41, 41, 41, -1, -1}));

        ActionRow row;
        QCOMPARE(table.takeFirst(&row), ActionsTable::Taken);
        QCOMPARE(row.id, startA);
        QCOMPARE(row.type, int(ActionsTable::ACTION_START));
        QCOMPARE(row.idTimer, 41);

        // finish: the row goes and the interval's other rows get the id, in one step.
        QVERIFY(table.remove(startA));
        QVERIFY(table.remove(startA + 1));
        QVERIFY(table.remove(startA + 2));
        QVERIFY(table.finish(startB, 77, startB));
        QCOMPARE(table.takeFirst(&row), ActionsTable::Taken);
        QCOMPARE(row.type, int(ActionsTable::ACTION_NOTE));
        QCOMPARE(row.idTimer, 77);
        QCOMPARE(row.data.toString(), QStringLiteral("fix"));
        QVERIFY(table.remove(row.id));
        QCOMPARE(table.takeFirst(&row), ActionsTable::Empty);
        QCOMPARE(row.id, qint64(-1));
    }

    // Stored bytes are scrambled with the queue's seed and come back whole.
    void payloadRoundTrip()
    {
        ActionsTable table(m_db);
        const QVariantMap payload{{"note", QStringLiteral("secret note Ω")}, {"dtaStart", QDateTime(QDate(2026, 1, 5), QTime(8, 0), Qt::UTC)},
                                  {"bytes", QByteArray("\xff\xd8\x00jpeg", 7)}};
        bool ok = false;
        table.insert(-1, -1, ActionsTable::ACTION_START, payload, &ok);
        QVERIFY(ok);

        const QByteArray stored = column("SELECT data FROM actions").value(0).toByteArray();
        QVERIFY(!stored.isEmpty());
        QVERIFY(!stored.contains("secret"));
        QCOMPARE(unscrambleVariant(stored, scrambleSeed(ScrambleStore::ActionQueue)), QVariant(payload));

        ActionRow row;
        QCOMPARE(table.takeFirst(&row), ActionsTable::Taken);
        QCOMPARE(row.data, QVariant(payload));
    }

    // A statement that fails is reported, never taken for success or for an empty table.
    void failedStatementsReported()
    {
        ActionsTable table(m_db);
        bool ok = false;
        table.insert(-1, -1, ActionsTable::ACTION_START, QVariantMap{}, &ok);
        QVERIFY(ok);

        // The disk refuses writes: insert fails, the START's own-id update with it.
        QSqlQuery query(m_db);
        QVERIFY(query.exec("CREATE TRIGGER refuse BEFORE INSERT ON actions BEGIN SELECT RAISE(FAIL, 'disk full'); END"));
        QCOMPARE(table.insert(-1, 1, ActionsTable::ACTION_ACTIVITY, activity(1), &ok), qint64(-1));
        QVERIFY(!ok);
        QCOMPARE(table.insert(-1, -1, ActionsTable::ACTION_START, QVariantMap{}, &ok), qint64(-1));
        QVERIFY(!ok);
        QCOMPARE(table.count(), 1);

        // A START whose own-id update fails is not left half written; a row the service took
        // is not removed while its interval cannot get the id.
        QVERIFY(query.exec("DROP TRIGGER refuse"));
        QCOMPARE(table.insert(-1, 1, ActionsTable::ACTION_ACTIVITY, activity(1), &ok), qint64(1));
        QVERIFY(query.exec("CREATE TRIGGER refuseUpdate BEFORE UPDATE ON actions BEGIN SELECT RAISE(FAIL, 'io'); END"));
        QCOMPARE(table.insert(-1, -1, ActionsTable::ACTION_START, QVariantMap{}, &ok), qint64(-1));
        QVERIFY(!ok);
        QCOMPARE(table.count(), 2);
        QVERIFY(!table.setTimerId(5, 1));
        QVERIFY(!table.finish(1, 5, 1));
        QCOMPARE(table.count(), 2);
        QVERIFY(query.exec("DROP TRIGGER refuseUpdate"));

        // A closed connection: reading fails, it is not an empty queue.
        m_db.close();
        ActionRow row;
        QCOMPARE(table.takeFirst(&row), ActionsTable::Failed);
        QVERIFY(!table.remove(1));
        QCOMPARE(table.count(), -1);
        QVERIFY(m_db.open());
        QCOMPARE(table.takeFirst(&row), ActionsTable::Taken);

        // A table created over a database that was closed at first comes once it opens.
        m_db.close();
        ActionsTable late(m_db);
        QVERIFY(!late.createTables());
        QVERIFY(m_db.open());
        QCOMPARE(late.count(), 2);
    }

    // Setting aside keeps the whole row with why it failed, and takes it out of the queue.
    void setAside()
    {
        ActionsTable table(m_db);
        bool ok = false;
        const qint64 start = table.insert(-1, -1, ActionsTable::ACTION_START, QVariantMap{{"note", "a"}}, &ok);
        table.insert(12, start, ActionsTable::ACTION_ACTIVITY, activity(2), &ok);
        ActionRow row;
        QCOMPARE(table.takeFirst(&row), ActionsTable::Taken);
        QVERIFY(table.setAside(row, 422, QStringLiteral("Unprocessable")));
        QCOMPARE(table.count(), 1);
        const QList<FailedActionRow> failed = table.failedRows();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().row.type, int(ActionsTable::ACTION_START));
        QCOMPARE(failed.first().row.idStartAction, start);
        QCOMPARE(failed.first().row.data, row.data);
        QCOMPARE(failed.first().status, 422);
        QCOMPARE(failed.first().error, QStringLiteral("Unprocessable"));
        QVERIFY(failed.first().time.isValid());
        QCOMPARE(table.takeFirst(&row), ActionsTable::Taken);
        QCOMPARE(row.type, int(ActionsTable::ACTION_ACTIVITY));
        QCOMPARE(row.idTimer, 12);
    }
};

TOVI_TEST_MAIN(TestActionsTable)
#include "tst_actionstable.moc"
