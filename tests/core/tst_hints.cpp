#include "TestSupport.h"

#include "core/Globals.h"

#include <QDataStream>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kArrowKeys = QStringLiteral("Use keyboard arrow keys to move selected object");
const QString kStraightLines = QStringLiteral("Hold SHIFT to draw straight lines");

QVariantList counters(std::initializer_list<int> values)
{
    QVariantList list;
    for (int v : values)
        list.append(v);
    return list;
}

QList<int> storedCounters()
{
    QSettings settings;
    settings.sync();
    QList<int> result;
    for (const QVariant& v : settings.value(QStringLiteral("HintSettings/hintCounter")).toList())
        result.append(v.toInt());
    return result;
}

QVariant storedShowHint()
{
    QSettings settings;
    settings.sync();
    return settings.value(QStringLiteral("HintSettings/showHint"));
}

void store(const QString& key, const QVariant& value)
{
    QSettings settings;
    settings.setValue(QStringLiteral("HintSettings/") + key, value);
    settings.sync();
}

QString lastFolderFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QStringLiteral("/lastFolder");
}

bool isChild() { return qEnvironmentVariableIsSet("TOVI_HINTS_CHILD"); }

// Runs one test function of this executable in a new process: a fresh start of the program's
// statics over the same settings and data folders.
bool runChild(const QString& function, const QString& expected = QString())
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOVI_HINTS_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("TOVI_HINTS_EXPECTED"), expected);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), {function});
    if (!process.waitForFinished(30000))
        return false;
    const QByteArray out = process.readAll();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning().noquote() << out;
        return false;
    }
    return out.contains("PASS   : TestHints::" + function.toLatin1());
}

} // namespace

class TestHints : public QObject
{
    Q_OBJECT
private slots:
    void firstRun()
    {
        if (isChild())
            QSKIP("parent only");
        QVERIFY(!storedShowHint().isValid());
        QCOMPARE(Globals::showHints(-1), true);
        QCOMPARE(storedCounters(), QList<int>({3, 3, 3, 3, 3}));
        QCOMPARE(storedShowHint(), QVariant(true));
    }

    void noHintForMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("text") << 3;
        QTest::newRow("beyond the modes") << 8;
        QTest::newRow("negative") << -1;
    }
    void noHintForMode()
    {
        if (isChild())
            QSKIP("parent only");
        QFETCH(int, mode);
        const QList<int> before = storedCounters();
        QVERIFY(Globals::drawerHint(mode).isNull());
        QCOMPARE(storedCounters(), before);
    }

    void hintRunsOut()
    {
        if (isChild())
            QSKIP("parent only");
        store(QStringLiteral("hintCounter"), counters({3, 3, 3, 3, 3}));
        QCOMPARE(Globals::drawerHint(0), kArrowKeys);
        QCOMPARE(storedCounters(), QList<int>({3, 2, 3, 3, 3}));
        QCOMPARE(Globals::drawerHint(0), kArrowKeys);
        QCOMPARE(Globals::drawerHint(0), kArrowKeys);
        QCOMPARE(storedCounters(), QList<int>({3, 0, 3, 3, 3}));
        QVERIFY(Globals::drawerHint(0).isNull());
        QCOMPARE(storedCounters(), QList<int>({3, 0, 3, 3, 3}));
        QCOMPARE(storedShowHint(), QVariant(true));
    }

    void picksAmongCandidates()
    {
        if (isChild())
            QSKIP("parent only");
        store(QStringLiteral("hintCounter"), counters({3, 3, 3, 3, 3}));
        const QString hint = Globals::drawerHint(1); // rectangle: hints 0 and 2
        if (hint == QStringLiteral("Hold CTRL to move frame"))
            QCOMPARE(storedCounters(), QList<int>({2, 3, 3, 3, 3}));
        else if (hint == QStringLiteral("Hold SHIFT to draw square"))
            QCOMPARE(storedCounters(), QList<int>({3, 3, 2, 3, 3}));
        else
            QFAIL(qPrintable(hint));

        // With one candidate spent, only the other remains.
        store(QStringLiteral("hintCounter"), counters({0, 3, 3, 3, 3}));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(Globals::drawerHint(1), QStringLiteral("Hold SHIFT to draw square"));
        QVERIFY(Globals::drawerHint(1).isNull());
    }

    void missingCountersRebuilt()
    {
        if (isChild())
            QSKIP("parent only");
        {
            QSettings settings;
            settings.remove(QStringLiteral("HintSettings/hintCounter"));
        }
        QCOMPARE(Globals::drawerHint(0), kArrowKeys);
        QCOMPARE(storedCounters(), QList<int>({3, 2, 3, 3, 3}));
        QCOMPARE(storedShowHint(), QVariant(true));
    }

    // A counter that is not a number counts as run out.
    void wrongTypeCountsAsSpent()
    {
        if (isChild())
            QSKIP("parent only");
        store(QStringLiteral("hintCounter"), QVariantList{QStringLiteral("x"), QStringLiteral("y"), 3, 3, 3});
        QVERIFY(Globals::drawerHint(0).isNull()); // select: hint 1 only
        QVERIFY(Globals::drawerHint(2).isNull()); // arrow: hint 0 only
        QCOMPARE(Globals::drawerHint(4), kStraightLines);
    }

    void lastCounterSwitchesHintsOff()
    {
        if (isChild())
            QSKIP("parent only");
        store(QStringLiteral("hintCounter"), counters({0, 0, 0, 1, 0}));
        QCOMPARE(Globals::drawerHint(4), kStraightLines);
        QCOMPARE(storedCounters(), QList<int>({0, 0, 0, 0, 0}));
        QCOMPARE(storedShowHint(), QVariant(false));
        QCOMPARE(Globals::showHints(-1), false);

        // Switching on is for this run only.
        QCOMPARE(Globals::showHints(1), true);
        QCOMPARE(Globals::showHints(-1), true);
        QCOMPARE(storedShowHint(), QVariant(false));
        QVERIFY(runChild(QStringLiteral("childStartsOff")));
    }
    void childStartsOff()
    {
        if (!isChild())
            QSKIP("run by lastCounterSwitchesHintsOff");
        QCOMPARE(Globals::showHints(-1), false);
    }

    void newHintsSwitchBackOn()
    {
        if (isChild())
            QSKIP("parent only");
        store(QStringLiteral("hintCounter"), counters({0, 0, 0, 0}));
        store(QStringLiteral("showHint"), false);
        QVERIFY(runChild(QStringLiteral("childExtendsCounters")));
        QCOMPARE(storedCounters(), QList<int>({0, 0, 0, 0, 3}));
        QCOMPARE(storedShowHint(), QVariant(true));
    }
    void childExtendsCounters()
    {
        if (!isChild())
            QSKIP("run by newHintsSwitchBackOn");
        QCOMPARE(Globals::showHints(-1), true);
        QCOMPARE(Globals::drawerHint(7),
                 QStringLiteral("You can define hotkeys for different tools and actions on the Settings screen"));
        QCOMPARE(storedCounters(), QList<int>({0, 0, 0, 0, 2}));
        // Undo the count so the parent sees what the start-up wrote.
        store(QStringLiteral("hintCounter"), counters({0, 0, 0, 0, 3}));
    }

    void randomHtmlHints()
    {
        if (isChild())
            QSKIP("parent only");
        const QStringList expected{
            QStringLiteral("<b><span style=\"color:#d44d32;\">Screenshots mode: </span></b><i>Hold <b>CTRL</b> to move frame</i>"),
            QStringLiteral("<b><span style=\"color:#d44d32;\">Screenshots mode: </span></b><i>Hold <b>SHIFT</b> to draw straight lines</i>"),
            QStringLiteral("<b><span style=\"color:#d44d32;\">Screenshots mode: </span></b><i>Hold <b>SHIFT</b> to draw square</i>"),
            QStringLiteral("<b><span style=\"color:#d44d32;\">Screenshots mode: </span></b><i>Use keyboard arrow keys to move selected object</i>"),
            QStringLiteral("<i>You can define hotkeys for different tools and actions on the Settings screen</i>"),
        };
        const QList<int> before = storedCounters();
        QSet<QString> seen;
        // Missing one of five in 300 fair draws has a chance of about 1e-28.
        for (int i = 0; i < 300; ++i) {
            const QString html = Globals::randomHintHtml();
            QVERIFY2(expected.contains(html), qPrintable(html));
            seen.insert(html);
        }
        QCOMPARE(seen.size(), expected.size());
        QCOMPARE(storedCounters(), before);
    }

    void lastFolderPersists()
    {
        if (isChild())
            QSKIP("parent only");
        Globals& globals = Globals::instance();
        QCOMPARE(globals.lastFolder(), QUrl());
        QVERIFY(!QFile::exists(lastFolderFile()));

        const QUrl first = QUrl::fromLocalFile(QStringLiteral("/home/someone/Pictures"));
        globals.setLastFolder(first);
        QVERIFY(QFile::exists(lastFolderFile()));
        QCOMPARE(globals.lastFolder(), first);
        QVERIFY(runChild(QStringLiteral("childReadsLastFolder"), first.toString()));

        // Storing the folder just read leaves the file alone.
        QVERIFY(QFile::remove(lastFolderFile()));
        globals.setLastFolder(first);
        QVERIFY(!QFile::exists(lastFolderFile()));

        const QUrl second = QUrl::fromLocalFile(QStringLiteral("/tmp/other folder"));
        globals.setLastFolder(second);
        QCOMPARE(globals.lastFolder(), second);

        // A damaged file keeps the folder read before.
        QVERIFY(tovi::test::writeFile(lastFolderFile(), QByteArray("\x00\x00\x10\x00ab", 6)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("can't read the last folder")));
        QCOMPARE(globals.lastFolder(), second);
    }
    void childReadsLastFolder()
    {
        if (!isChild())
            QSKIP("run by lastFolderPersists");
        QCOMPARE(Globals::instance().lastFolder().toString(), qEnvironmentVariable("TOVI_HINTS_EXPECTED"));
    }
};

TOVI_TEST_MAIN(TestHints)
#include "tst_hints.moc"
