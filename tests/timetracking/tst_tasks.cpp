#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Ticket.h"
#include "entities/Timer.h"
#include "timetracking/Task.h"
#include "timetracking/TaskManager.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

namespace {

QString md5(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QJsonObject ticketJson(int id, int project, const QString& name, const QString& tag = {}, int number = 0)
{
    return QJsonObject{{"id", id}, {"id_project", project}, {"name", name}, {"tag1", tag}, {"number", number}};
}

Ticket* ticketAt(int id)
{
    return Globals::instance().ticket(id);
}

QStringList displayTexts(const QList<Task*>& tasks)
{
    QStringList texts;
    for (const Task* task : tasks)
        texts.append(task->note());
    return texts;
}

} // namespace

class TestTasks : public QObject
{
    Q_OBJECT
private:
    Globals& globals() { return Globals::instance(); }
    TaskManager* newManager()
    {
        return new TaskManager(globals().companies(), globals().projects(), globals().tickets(), this);
    }

private slots:
    void initTestCase()
    {
        // Pulls that tasks start on their own fail at once here: nobody listens on port 1.
        setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
    }

    void init()
    {
        globals().options()->setCompanyUid(QStringLiteral("c1"));
        globals().companies()->setAll(QJsonArray{QJsonObject{{"id", 1}, {"uid", "c1"}}, QJsonObject{{"id", 2}, {"uid", "c2"}}});
        globals().projects()->setAll(QJsonArray{QJsonObject{{"id", 1}}, QJsonObject{{"id", 2}}, QJsonObject{{"id", 7}}});
        globals().tickets()->setAll(QJsonArray{
            ticketJson(345, 1, "Fix login", "Auth", 12),
            QJsonObject{{"id", 346}, {"id_project", 1}, {"name", "Crash on start"}, {"number", 13}, {"is_bug", true},
                        {"spent_time", 1000}, {"spent_time_bugs", 200}},
        });
    }

    void cleanupTestCase()
    {
        globals().shutdown();
    }

    void keysAndHashes_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("digestOf");
        QTest::newRow("key of a project task") << taskKey(12, -1, "Without task") << QString("12.-1.Without task");
        QTest::newRow("hash of a project task") << taskNoteHash(12, -1, "Without task") << QString("12||Without task");
        QTest::newRow("hash of a ticket without project") << taskNoteHash(-1, 345, "") << QString("|345|");
        QTest::newRow("hash of a ticket task") << taskNoteHash(12, 345, "Auth   >   x (y)") << QString("12|345|Auth   >   x (y)");
        QTest::newRow("key with non-ASCII note") << taskKey(3, 4, QString::fromUtf8("Zähler ✓")) << QString::fromUtf8("3.4.Zähler ✓");
    }

    void keysAndHashes()
    {
        QFETCH(QString, actual);
        QFETCH(QString, digestOf);
        QCOMPARE(actual, md5(digestOf));
        QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(actual).hasMatch());
    }

    void ticketTitles_data()
    {
        const QString words = QStringLiteral("word ").repeated(40); // 200 characters
        const QString unbroken = QStringLiteral("x").repeated(200);
        QTest::addColumn<QJsonObject>("json");
        QTest::addColumn<QString>("title");
        QTest::newRow("tag and name") << ticketJson(1, 1, "Fix login", "Auth") << QString("Auth   >   Fix login");
        QTest::newRow("name only") << ticketJson(1, 1, "Fix login") << QString("Fix login");
        QTest::newRow("tag only") << ticketJson(1, 1, "", "Auth") << QString("Auth");
        QTest::newRow("neither: short description simplified")
            << QJsonObject{{"id", 1}, {"description", "  two\n  lines  "}} << QString("two lines");
        QTest::newRow("neither: cut at the last blank within 150")
            << QJsonObject{{"id", 1}, {"description", words}} << QStringLiteral("word ").repeated(30).trimmed();
        QTest::newRow("neither: no blank, cut at 150")
            << QJsonObject{{"id", 1}, {"description", unbroken}} << unbroken.left(150);
    }

    void ticketTitles()
    {
        QFETCH(QJsonObject, json);
        QFETCH(QString, title);
        Ticket ticket;
        ticket.fromJson(json);
        QCOMPARE(ticketTaskTitle(&ticket), title);
        QCOMPARE(ticketTaskTitle(nullptr), QString());
        QCOMPARE(ticketShortDescription(nullptr), QString());
    }

    void projectTaskWithoutTicket()
    {
        TaskManager* manager = newManager();
        QCOMPARE(manager->taskForProject(-1), nullptr);

        Task* task = manager->taskForProject(7);
        QVERIFY(task);
        QCOMPARE(task->ticketId(), -1);
        QCOMPARE(task->note(), withoutTaskText());
        QCOMPARE(task->displayText(), QStringLiteral("Without task"));
        QCOMPARE(task->editedNote(), QStringLiteral("Without task"));
        QCOMPARE(task->numberPrefix(), QString());
        // Asking again finds the same task.
        QCOMPARE(manager->taskForProject(7), task);

        task->addTrackedSeconds(30);
        QCOMPARE(manager->projectTasksList(7), QList<Task*>());
        QCOMPARE(manager->projectTasksList(-1), QList<Task*>{task});
        QCOMPARE(manager->taskForProject(-1), task);
        delete manager;
    }

    void taskListsStopAtTen()
    {
        TaskManager* manager = newManager();
        QList<Task*> tracked;
        for (int i = 0; i < 15; ++i) {
            Task* task = manager->taskFor(1, -1, QStringLiteral("note %1").arg(i));
            manager->moveToFront(task);
            tracked.prepend(task);
        }
        manager->moveToFront(manager->taskFor(2, -1, "other project"));
        QCOMPARE(manager->projectTasksList(1), tracked.mid(0, 10));
        QCOMPARE(manager->projectTasksList(-1).size(), 10);
        QCOMPARE(manager->projectTasksList(-1).first()->note(), QStringLiteral("other project"));
        QCOMPARE(manager->projectTasksList(2).size(), 1);
        delete manager;
    }

    void queueKeepsTwentyOfTheLastProject()
    {
        TaskManager* manager = newManager();
        Task* otherA = manager->taskFor(2, -1, "a");
        Task* otherB = manager->taskFor(2, -1, "b");
        manager->moveToFront(otherA);
        manager->moveToFront(otherB);
        QList<Task*> runs;
        for (int i = 0; i < 25; ++i) {
            Task* task = manager->taskFor(1, -1, QStringLiteral("run %1").arg(i));
            task->addTrackedSeconds(1);
            runs.prepend(task);
        }
        const QList<Task*> queue = manager->queue("c1");
        QCOMPARE(queue.mid(0, 20), runs.mid(0, 20));
        // Other projects' entries stay, even beyond position 20.
        QCOMPARE(queue.mid(20), (QList<Task*>{otherB, otherA}));

        // Tracking project 2 again: its entries beyond the first 20 positions drop out now.
        manager->moveToFront(otherA);
        QCOMPARE(manager->queue("c1"), QList<Task*>{otherA} + runs.mid(0, 20));
        delete manager;
    }

    void userNote()
    {
        TaskManager* manager = newManager();
        Task* task = manager->taskForTicketId(345);
        QVERIFY(task);
        QCOMPARE(task->note(), QStringLiteral("Auth   >   Fix login"));
        QCOMPARE(task->editedNote(), QString());
        QCOMPARE(task->displayText(), QStringLiteral("12. Auth   >   Fix login"));
        const QString titleKey = task->key();

        task->setUserNote("draft");
        QCOMPARE(task->note(), QStringLiteral("Auth   >   Fix login (draft)"));
        QCOMPARE(task->userNote(), QStringLiteral("draft"));
        QCOMPARE(task->editedNote(), task->note());
        QCOMPARE(task->key(), taskKey(1, 345, task->note()));
        QCOMPARE(task->noteHash(), taskNoteHash(1, 345, task->note()));
        // Filed under its new key only: the lookup the task bar makes next finds this task.
        QCOMPARE(manager->taskByKey("c1", task->key()), task);
        QCOMPARE(manager->taskByKey("c1", titleKey), nullptr);
        QCOMPARE(manager->taskFor(1, 345, task->note(), task), task);

        task->setUserNote(QString());
        QCOMPARE(task->note(), QString());
        QCOMPARE(task->displayText(), QStringLiteral("12. Auth   >   Fix login"));
        QCOMPARE(manager->taskByKey("c1", task->key()), task);

        // A task without ticket has no title: its note starts with " (".
        Task* plain = manager->taskForProject(7);
        plain->setUserNote("meeting");
        QCOMPARE(plain->note(), QStringLiteral(" (meeting)"));
        QCOMPARE(plain->editedNote(), QStringLiteral(" (meeting)"));
        delete manager;
    }

    // Renaming onto a text another task already has: the renamed one holds the key, the queue
    // lists it once, and the cache restores one task.
    void userNoteOntoTakenKey()
    {
        TaskManager* manager = newManager();
        Task* older = manager->taskFor(7, -1, " (review)");
        older->addTrackedSeconds(50);
        Task* edited = manager->taskFor(7, -1, withoutTaskText());
        QVERIFY(edited != older);
        edited->addTrackedSeconds(40);
        QCOMPARE(manager->queue("c1"), (QList<Task*>{edited, older}));

        edited->setUserNote("review");
        QCOMPARE(edited->key(), older->key());
        QCOMPARE(manager->taskByKey("c1", edited->key()), edited);
        QCOMPARE(manager->queue("c1"), QList<Task*>{edited});
        QCOMPARE(older->note(), QStringLiteral(" (review)")); // still alive for its holders

        TaskManager restored(globals().companies(), globals().projects(), globals().tickets());
        restored.fromVariant(manager->toVariant());
        QCOMPARE(restored.queue("c1").size(), 1);
        QCOMPARE(restored.queue("c1").first()->spentTime(), 40);
        delete manager;
    }

    void tasksFromTickets()
    {
        TaskManager* manager = newManager();
        Task* bug = manager->taskForTicketId(346);
        QVERIFY(bug);
        QVERIFY(bug->isBug());
        QCOMPARE(bug->ticketNum(), 13);
        QCOMPARE(bug->spentTime(), 1000);
        QCOMPARE(bug->bugTime(), 200);
        QCOMPARE(bug->noteHash(), taskNoteHash(1, 346, QString()));
        QCOMPARE(manager->taskForTicketId(346), bug);
        QCOMPARE(manager->taskForTicketId(999), nullptr);
        QCOMPARE(manager->taskForTicket(nullptr), nullptr);

        // A new task made from a source takes its number, description and bug test.
        Task* copy = manager->taskFor(1, 346, "Crash on start (again)", bug);
        QCOMPARE(copy->ticketNum(), 13);
        QVERIFY(copy->isBug());
        Task* plainCopy = manager->taskFor(1, -1, "x", bug);
        QVERIFY(!plainCopy->isBug());

        bool created = true;
        QString company;
        QCOMPARE(manager->getTask(&created, -1, -1, "none", company), nullptr);
        QVERIFY(created);

        Timer timer;
        setTimerFromTask(&timer, bug);
        QCOMPARE(timer.idIssue(), 346);
        QCOMPARE(timer.idProject(), 1);
        QVERIFY(timer.isBug());
        QCOMPARE(timer.note(), QString());
        setTimerFromTask(&timer, copy);
        QCOMPARE(timer.note(), QStringLiteral("Crash on start (again)"));
        delete manager;
    }

    void trackedSeconds_data()
    {
        QTest::addColumn<bool>("bug");
        QTest::addColumn<int>("spent");
        QTest::addColumn<int>("bugSpent");
        QTest::addColumn<int>("ticketBug");
        QTest::newRow("bug task") << true << 1090 << 290 << 290;
        QTest::newRow("normal task") << false << 1090 << 200 << 200;
    }

    void trackedSeconds()
    {
        QFETCH(bool, bug);
        QFETCH(int, spent);
        QFETCH(int, bugSpent);
        QFETCH(int, ticketBug);
        TaskManager* manager = newManager();
        Task* task = manager->taskForTicketId(346);
        task->setBug(bug);
        Ticket* ticket = ticketAt(346);
        QSignalSpy ticketChanged(ticket, &EntityBase::dataUpdated);

        task->rememberTicketTimes();
        task->showElapsedOnTicket(30);
        QCOMPARE(ticket->spentTime(), 1030);
        task->addTrackedSeconds(90);
        QCOMPARE(task->spentTime(), spent);
        QCOMPARE(task->bugTime(), bugSpent);
        QCOMPARE(ticket->spentTime(), 1090);
        QCOMPARE(ticket->spentTimeBugs(), ticketBug);
        QVERIFY(ticketChanged.count() >= 2);
        QCOMPARE(manager->queue("c1").first(), task);
        delete manager;
    }

    void cacheLeavesOutWhatIsNotShown()
    {
        TaskManager* manager = newManager();
        Task* kept = manager->taskFor(1, -1, "kept");
        kept->addTrackedSeconds(60);
        Task* idle = manager->taskFor(1, -1, "no seconds");
        manager->moveToFront(idle);
        Task* unknownProject = manager->taskFor(99, -1, "project gone");
        unknownProject->addTrackedSeconds(10);
        Task* fromTicket = manager->taskForTicketId(345); // title from the loaded ticket
        fromTicket->addTrackedSeconds(5);

        globals().options()->setCompanyUid("c2");
        Task* otherCompany = manager->taskFor(99, -1, "other company");
        otherCompany->addTrackedSeconds(20);
        globals().options()->setCompanyUid("gone");
        manager->taskFor(1, -1, "company left")->addTrackedSeconds(20);
        globals().options()->setCompanyUid("c1");

        const QVariantMap saved = manager->toVariant().toMap();
        const QVariantMap tasks = saved.value("tasks").toMap();
        QCOMPARE(tasks.keys(), (QStringList{"c1", "c2"}));
        const QStringList currentKeys = tasks.value("c1").toMap().keys();
        QCOMPARE(QSet<QString>(currentKeys.begin(), currentKeys.end()),
                 (QSet<QString>{kept->key(), fromTicket->key()}));
        // Only the current company is checked against the loaded projects.
        QCOMPARE(tasks.value("c2").toMap().keys(), QStringList{otherCompany->key()});
        QCOMPARE(saved.value("queues").toMap().value("c1").toList().size(), 4);

        const QVariantMap ticketForm = tasks.value("c1").toMap().value(fromTicket->key()).toMap();
        QCOMPARE(ticketForm.value("originalNote").toString(), QStringLiteral("Auth   >   Fix login"));
        QCOMPARE(ticketForm.value("spentTime").toInt(), 5);

        TaskManager restored(globals().companies(), globals().projects(), globals().tickets());
        restored.fromVariant(saved);
        QCOMPARE(displayTexts(restored.queue("c1")), (QStringList{"Auth   >   Fix login", "kept"}));
        QCOMPARE(restored.queue("c1").at(1)->spentTime(), 60);
        QCOMPARE(restored.taskByKey("c2", otherCompany->key())->note(), QStringLiteral("other company"));
        delete manager;
    }

    void restoreReadsDefaults()
    {
        TaskManager restored(globals().companies(), globals().projects(), globals().tickets());
        const QVariantMap entry{{"projectId", 1}, {"note", "bare"}, {"noteHash", "stored-hash"}};
        const QVariantMap value{
            {"tasks", QVariantMap{{"c1", QVariantMap{{"anything", entry}}}, {"empty", QVariantMap{}}}},
            {"queues", QVariantMap{{"c1", QVariantList{taskKey(1, -1, "bare"), "missing"}}, {"empty", QVariantList{"x"}}}},
        };
        restored.fromVariant(value);
        QCOMPARE(restored.queue("c1").size(), 1);
        const Task* task = restored.queue("c1").first();
        QCOMPARE(task->ticketId(), -1);
        QCOMPARE(task->ticketNum(), -1);
        QCOMPARE(task->spentTime(), 0);
        QVERIFY(!task->isBug());
        QCOMPARE(task->noteHash(), QStringLiteral("stored-hash"));
        QCOMPARE(restored.taskByKey("c1", "anything"), nullptr);
        QCOMPARE(restored.queue("empty"), QList<Task*>());

        // Not a map: nothing restored.
        restored.fromVariant(QVariant(42));
        QCOMPARE(restored.queue("c1"), QList<Task*>());
    }

    // Nothing loaded (no collections, unknown ids, a task outside any manager): no crash, no
    // ticket-driven change.
    void nothingLoaded()
    {
        TaskManager bare(nullptr, nullptr, nullptr);
        QCOMPARE(bare.ticketById(345), nullptr);
        Task* task = bare.taskFor(5, 345, "note");
        QVERIFY(task);
        QCOMPARE(task->ticket(), nullptr);
        QCOMPARE(task->ticketTitle(), QString());
        QCOMPARE(task->displayText(), QStringLiteral("-1. note"));
        task->rememberTicketTimes();
        task->addTrackedSeconds(10);
        task->syncFromTicket();
        QCOMPARE(task->spentTime(), 10);
        QVERIFY(bare.taskForProject(123));
        QCOMPARE(bare.toVariant().toMap().value("tasks").toMap(), QVariantMap());

        Task lone(3, -1, "alone", nullptr);
        lone.setUserNote("x");
        lone.refresh();
        lone.addTrackedSeconds(5);
        QCOMPARE(lone.spentTime(), 5);
        QCOMPARE(lone.note(), QStringLiteral(" (x)"));
        Task invalid(-1, -1, "", nullptr);
        invalid.setBug(true);
        QVERIFY(!invalid.isBug());
        QCOMPARE(invalid.displayText(), QStringLiteral("none"));
    }
};

TOVI_TEST_MAIN(TestTasks)
#include "tst_tasks.moc"
