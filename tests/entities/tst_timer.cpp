#include "TestSupport.h"

#include "entities/EntityCollection.h"
#include "entities/Timer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>

namespace {

QJsonObject fullTimerJson()
{
    return QJsonObject{
        {"id", 42},
        {"id_issue", 101},
        {"id_user", 1},
        {"id_project", 11},
        {"dta_start", "2024-03-01 08:00:00"},
        {"dta_end", "2024-03-01 09:30:15"},
        {"spent_sec", 5415},
        {"is_bug", true},
        {"note", "Fix the login form"},
        {"note_hash", "0123456789abcdef0123456789abcdef"},
    };
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

void fillAll(Timer& timer)
{
    timer.fromJson(fullTimerJson());
}

} // namespace

class TestTimer : public QObject
{
    Q_OBJECT
private slots:
    void defaults()
    {
        Timer timer;
        QCOMPARE(timer.id(), -1);
        QVERIFY(timer.isNew());
        QCOMPARE(timer.idIssue(), -1);
        QCOMPARE(timer.idUser(), -1);
        QCOMPARE(timer.idProject(), -1);
        QVERIFY(!timer.dtaStart().isValid());
        QVERIFY(!timer.dtaEnd().isValid());
        QCOMPARE(timer.spentSec(), 0);
        QVERIFY(!timer.isBug());
        QVERIFY(timer.note().isEmpty());
        QVERIFY(timer.noteHash().isEmpty());
    }

    void fromJsonFull()
    {
        Timer timer;
        fillAll(timer);
        QCOMPARE(timer.id(), 42);
        QVERIFY(!timer.isNew());
        QCOMPARE(timer.idIssue(), 101);
        QCOMPARE(timer.idUser(), 1);
        QCOMPARE(timer.idProject(), 11);
        QCOMPARE(timer.dtaStart(), utc(2024, 3, 1, 8, 0, 0));
        QCOMPARE(timer.dtaStart().timeSpec(), Qt::UTC);
        QCOMPARE(timer.dtaEnd(), utc(2024, 3, 1, 9, 30, 15));
        QCOMPARE(timer.spentSec(), 5415);
        QVERIFY(timer.isBug());
        QCOMPARE(timer.note(), QStringLiteral("Fix the login form"));
        QCOMPARE(timer.noteHash(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    }

    // A sparse object fills the missing members with their defaults, also over a filled record.
    void fromJsonSparse()
    {
        Timer timer;
        fillAll(timer);
        timer.fromJson(QJsonObject{{"id", 7}, {"dta_start", "2024-03-01 08:00:00"}, {"is_bug", true}});
        QCOMPARE(timer.id(), 7);
        QCOMPARE(timer.idIssue(), -1);
        QCOMPARE(timer.idUser(), -1);
        QCOMPARE(timer.idProject(), -1);
        QCOMPARE(timer.dtaStart(), utc(2024, 3, 1, 8, 0, 0));
        QCOMPARE(timer.dtaStart().timeSpec(), Qt::UTC);
        QVERIFY(!timer.dtaEnd().isValid());
        QCOMPARE(timer.spentSec(), 0);
        QVERIFY(timer.isBug());
        QVERIFY(timer.note().isEmpty());
        QVERIFY(timer.noteHash().isEmpty());
    }

    void fromJsonDates_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("plain") << QJsonValue("2024-12-31 23:59:59") << utc(2024, 12, 31, 23, 59, 59);
        QTest::newRow("leap day") << QJsonValue("2024-02-29 00:00:00") << utc(2024, 2, 29, 0, 0, 0);
        QTest::newRow("no such day") << QJsonValue("2023-02-29 10:00:00") << QDateTime();
        QTest::newRow("iso form") << QJsonValue("2024-03-01T08:00:00") << QDateTime();
        QTest::newRow("with zone") << QJsonValue("2024-03-01 08:00:00+01:00") << QDateTime();
        QTest::newRow("date only") << QJsonValue("2024-03-01") << QDateTime();
        QTest::newRow("empty") << QJsonValue("") << QDateTime();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QDateTime();
        QTest::newRow("number") << QJsonValue(1709280000) << QDateTime();
    }

    void fromJsonDates()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QDateTime, expected);
        Timer timer;
        timer.fromJson(QJsonObject{{"dta_start", value}, {"dta_end", value}});
        QCOMPARE(timer.dtaStart(), expected);
        QCOMPARE(timer.dtaEnd(), expected);
        QCOMPARE(timer.dtaStart().isValid(), expected.isValid());
    }

    // Mistyped members read as their defaults rather than as 0 or garbage.
    void fromJsonMistyped()
    {
        Timer timer;
        timer.fromJson(QJsonObject{{"id", "42"}, {"id_issue", QJsonValue::Null}, {"id_project", true},
                                   {"spent_sec", "60"}, {"is_bug", "true"}, {"note", 5}});
        QCOMPARE(timer.id(), -1);
        QCOMPARE(timer.idIssue(), -1);
        QCOMPARE(timer.idProject(), -1);
        QCOMPARE(timer.spentSec(), 0);
        QVERIFY(!timer.isBug());
        QVERIFY(timer.note().isEmpty());
    }

    void clearResetsEverything()
    {
        Timer timer;
        fillAll(timer);
        timer.clear();
        QCOMPARE(timer.id(), -1);
        QCOMPARE(timer.idIssue(), -1);
        QCOMPARE(timer.idUser(), -1);
        QCOMPARE(timer.idProject(), -1);
        QVERIFY(!timer.dtaStart().isValid());
        QVERIFY(!timer.dtaEnd().isValid());
        QCOMPARE(timer.spentSec(), 0);
        QVERIFY(!timer.isBug());
        QVERIFY(timer.note().isEmpty());
        QVERIFY(timer.noteHash().isEmpty());
    }

    // The stored form has exactly the ten fixed keys, seconds under "spendSec".
    void variantKeys()
    {
        Timer timer;
        fillAll(timer);
        const QVariantMap map = timer.toVariant().toMap();
        QStringList keys = map.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{"dtaEnd", "dtaStart", "id", "idIssue", "idProject", "idUser", "isBug",
                                    "note", "noteHash", "spendSec"}));
        QCOMPARE(map.value("spendSec").toInt(), 5415);
        QCOMPARE(map.value("dtaStart").userType(), int(QMetaType::QDateTime));
        QCOMPARE(map.value("dtaStart").toDateTime(), utc(2024, 3, 1, 8, 0, 0));
        QCOMPARE(map.value("isBug").userType(), int(QMetaType::Bool));
    }

    void variantRoundTrip()
    {
        Timer source;
        fillAll(source);
        Timer copy;
        copy.fromVariant(source.toVariant());
        QCOMPARE(copy.toVariant(), source.toVariant());
        QCOMPARE(copy.id(), 42);
        QCOMPARE(copy.spentSec(), 5415);
        QCOMPARE(copy.dtaEnd(), utc(2024, 3, 1, 9, 30, 15));
        QCOMPARE(copy.dtaEnd().timeSpec(), Qt::UTC);
        QCOMPARE(copy.noteHash(), source.noteHash());

        // A new record (no end, no ids) comes back the same, invalid dates included.
        Timer fresh;
        fresh.setDtaStart(utc(2024, 3, 1, 8, 0, 0));
        Timer freshCopy;
        fillAll(freshCopy);
        freshCopy.fromVariant(fresh.toVariant());
        QVERIFY(freshCopy.isNew());
        QCOMPARE(freshCopy.idProject(), -1);
        QVERIFY(!freshCopy.dtaEnd().isValid());
        QCOMPARE(freshCopy.dtaStart(), utc(2024, 3, 1, 8, 0, 0));
        QVERIFY(freshCopy.note().isEmpty());
    }

    void fromVariantInvalidChangesNothing()
    {
        Timer timer;
        fillAll(timer);
        const QVariant before = timer.toVariant();
        timer.fromVariant(QVariant());
        QCOMPARE(timer.toVariant(), before);
    }

    // Missing keys read as 0, false, empty or invalid, whatever the record held.
    void fromVariantMissingKeys()
    {
        Timer timer;
        fillAll(timer);
        timer.fromVariant(QVariantMap{{"idIssue", 5}, {"spentSec", 99}});
        QCOMPARE(timer.id(), 0);
        QCOMPARE(timer.idIssue(), 5);
        QCOMPARE(timer.idProject(), 0);
        // Only "spendSec" is the seconds' key.
        QCOMPARE(timer.spentSec(), 0);
        QVERIFY(!timer.dtaStart().isValid());
        QVERIFY(!timer.isBug());
        QVERIFY(timer.noteHash().isEmpty());
    }

    void collectionOfTimers()
    {
        EntityCollection timers(&Timer::makeNew);
        timers.setAll(QJsonArray{fullTimerJson(), QJsonObject{{"id", 43}, {"spent_sec", 30}}});
        QCOMPARE(timers.count(), 2);
        auto* second = qobject_cast<Timer*>(timers.byId(43));
        QVERIFY(second);
        QCOMPARE(second->spentSec(), 30);
        QCOMPARE(qobject_cast<Timer*>(timers.at(0))->note(), QStringLiteral("Fix the login form"));
    }
};

TOVI_TEST_MAIN(TestTimer)
#include "tst_timer.moc"
