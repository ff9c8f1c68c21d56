#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Scrambler.h"

#include <QDataStream>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

// Set in the child run of this executable.
const char* const kChildMode = "TOVI_RUNTIME_CHILD";

QString runtimeDbPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/runtime.db");
}

// A second connection of this process, as another reader of the file would have.
class Inspector
{
public:
    Inspector()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(runtimeDbPath());
        db.open();
    }
    ~Inspector() { QSqlDatabase::removeDatabase(name()); }

    QList<QByteArray> rawValues(const QString& settingName) const
    {
        QList<QByteArray> values;
        QSqlQuery query(QSqlDatabase::database(name()));
        query.prepare(QStringLiteral("SELECT value FROM settings WHERE name = :name"));
        query.bindValue(QStringLiteral(":name"), settingName);
        if (query.exec()) {
            while (query.next())
                values << query.value(0).toByteArray();
        }
        return values;
    }

private:
    static QString name() { return QStringLiteral("inspector"); }
};

QByteArray plainSerialisation(const QVariant& value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << value;
    return bytes;
}

} // namespace

class TestRuntimeDatabase : public QObject
{
    Q_OBJECT
private slots:
    void init() { QVERIFY(Globals::instance().initializing()); }
    void cleanup() { Globals::instance().closing(); }

    void freshFile()
    {
        Globals& globals = Globals::instance();
        QVERIFY(QFile::exists(runtimeDbPath()));
        QCOMPARE(globals.isRestart(), false);
        QCOMPARE(globals.runtimeValue(QStringLiteral("neverWritten")), QVariant(false));
        globals.setRestart(false);
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            struct stat info {};
            QCOMPARE(::stat(QFile::encodeName(runtimeDbPath() + suffix).constData(), &info), 0);
            QCOMPARE(int(info.st_mode & 0777), 0600);
        }
    }

    void oneRowPerName()
    {
        Globals& globals = Globals::instance();
        globals.setRestart(true);
        globals.setRestart(false);
        QCOMPARE(Inspector().rawValues(QStringLiteral("isRestart")).size(), 1);
        QCOMPARE(globals.isRestart(), false);
        globals.setRestart(true);
        globals.setRestart(true);
        QCOMPARE(Inspector().rawValues(QStringLiteral("isRestart")).size(), 1);
        QCOMPARE(globals.isRestart(), true);
        globals.setRestart(false);
    }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("int") << QVariant(-42);
        QTest::newRow("string") << QVariant(QStringLiteral("Grüße"));
        QTest::newRow("map") << QVariant(QVariantMap{{"a", 1}, {"b", QVariantList{2, "three"}}});
    }
    void valuesRoundTrip()
    {
        QFETCH(QVariant, value);
        Globals& globals = Globals::instance();
        globals.setRuntimeValue(QStringLiteral("value"), value);
        QCOMPARE(globals.runtimeValue(QStringLiteral("value")), value);

        // The stored BLOB is scrambled: read as it is, it is not the value.
        const QList<QByteArray> raw = Inspector().rawValues(QStringLiteral("value"));
        QCOMPARE(raw.size(), 1);
        QVERIFY(raw.first() != plainSerialisation(value));
        QDataStream in(raw.first());
        QVariant direct;
        in >> direct;
        QVERIFY(direct != value);
        QCOMPARE(unscrambleVariant(raw.first(), 0x2B6D4F18u), value);
    }

    void closedDatabaseDoesNothing()
    {
        Globals& globals = Globals::instance();
        globals.setRuntimeValue(QStringLiteral("beforeClose"), 7);
        globals.closing();
        globals.setRuntimeValue(QStringLiteral("afterClose"), 7);
        QCOMPARE(globals.runtimeValue(QStringLiteral("afterClose")), QVariant(false));
        QCOMPARE(globals.runtimeValue(QStringLiteral("beforeClose")), QVariant(false));
        globals.setRestart(true);
        QCOMPARE(globals.isRestart(), false);

        QVERIFY(globals.initializing());
        QVERIFY(Inspector().rawValues(QStringLiteral("afterClose")).isEmpty());
        QCOMPARE(globals.isRestart(), false);
        QCOMPARE(globals.runtimeValue(QStringLiteral("beforeClose")), QVariant(7));
    }

    // The restarting process sets the flag and starts its successor while it still runs with the
    // connection open; the successor must see the flag and its clearing must reach the first.
    void restartFlagReachesRunningSuccessor()
    {
        Globals& globals = Globals::instance();
        globals.setRestart(true);

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildMode), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childSeesRestart")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestRuntimeDatabase::childSeesRestart()"), output.constData());

        QCOMPARE(globals.isRestart(), false);
    }

    // Helper run as a second process by restartFlagReachesRunningSuccessor.
    void childSeesRestart()
    {
        if (!qEnvironmentVariableIsSet(kChildMode))
            QSKIP("runs only as the child of restartFlagReachesRunningSuccessor");
        Globals& globals = Globals::instance();
        QCOMPARE(globals.isRestart(), true);
        globals.setRestart(false);
        QCOMPARE(globals.isRestart(), false);
    }

    // A file that is no database: start-up goes on without it and the file is left as it was.
    void unusableFile()
    {
        Globals& globals = Globals::instance();
        globals.closing();
        const QString path = runtimeDbPath();
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        const QByteArray junk(4096, 'x');
        QVERIFY(tovi::test::writeFile(path, junk));

        QVERIFY(!globals.initializing());
        globals.setRestart(true);
        QCOMPARE(globals.isRestart(), false);
        QCOMPARE(tovi::test::readFile(path), junk);

        QFile::remove(path);
        QVERIFY(globals.initializing());
        QCOMPARE(globals.isRestart(), false);
    }
};

TOVI_TEST_MAIN(TestRuntimeDatabase)
#include "tst_runtimedatabase.moc"
