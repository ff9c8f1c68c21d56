#include "TestSupport.h"

#include "core/Scrambler.h"
#include "core/Utils.h"
#include "entities/Comment.h"
#include "entities/CommentFile.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "entities/Ticket.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <cmath>
#include <limits>

// Random JSON thrown at the entity parsers: real keys with values of random kinds, nested
// garbage, huge and fractional numbers, arrays where objects belong and the reverse. Every
// member of the wrong kind must read as its default and nothing may crash. Each parser gets
// about a second; TOVI_FUZZ_SEED replays a run (the seed is printed).

namespace {

// The keys the parsers read, so that most random members actually reach them.
const QStringList kKeys = {
    "id", "name", "uid", "logo_url", "position", "is_active", "is_owner_watcher", "id_channel",
    "id_company", "id_project", "tag1", "id_user", "author_name", "id_assigned_user",
    "assignee_name", "id_category", "category_name", "priority_weight", "priority_name",
    "is_bug", "is_block_due_on", "dta_due_on", "dta_create", "dta_last_event", "status",
    "is_open", "is_recently_resolved", "description", "thumb", "thumb_medium", "url", "sizes",
    "w", "h", "is_starred", "unread_events", "spent_time", "spent_time_bugs", "estimated_time",
    "percent_done", "is_read", "number", "device", "watchersExclude", "id_issue", "text", "type",
    "depth", "author_avatar", "is_edited", "seen_by", "sections", "comment_files", "is_audio",
    "size", "duration", "file_name", "base_name", "info", "file", "medium", "audio_wave_form",
    "", "\xc3\xa9", "__proto__"};

// No string holds a ':' so that none reads as an address with a scheme: the pictures the
// parsers ask for fail at once instead of reaching out.
const QStringList kStrings = {
    "", "simple", "system", "Simple", "2023-03-05 14:07:09", "2023-03-05T14:07:09",
    "9999-12-31 23.59.59", "0", "-1", "true", "null", "a", "relative/path.png", "\xf0\x9f\x98\x80",
    QString(QChar(0xD800)), QString(3000, QChar('x')), "\t\n"};

class FuzzJson
{
public:
    explicit FuzzJson(quint32 seed) : m_random(seed) {}

    int bounded(int n) { return int(m_random.bounded(n)); }

    QJsonValue value(int depth)
    {
        const int kinds = depth > 0 ? 12 : 10;
        switch (bounded(kinds)) {
        case 0: return QJsonValue(QJsonValue::Null);
        case 1: return bounded(2) == 0;
        case 2: return bounded(2000) - 1000;
        case 3: {
            static const double huge[] = {1e300, -1e300, 2147483648.0, -2147483649.0,
                                          9007199254740993.0, 4294967296.0,
                                          std::numeric_limits<double>::max(),
                                          std::numeric_limits<double>::denorm_min(),
                                          2147483647.0, -2147483648.0};
            return huge[bounded(10)];
        }
        case 4: return m_random.generateDouble() * 200.0 - 100.0;
        case 5: return qint64(m_random.generate64());
        case 6:
        case 7: return kStrings.at(bounded(kStrings.size()));
        case 8: {
            QString text;
            for (int i = bounded(12); i > 0; --i) {
                ushort unit = ushort(bounded(0x3000) + 1);
                if (unit == ':')
                    unit = '_';
                text.append(QChar(unit));
            }
            return text;
        }
        case 9: return QJsonObject();
        case 10: {
            QJsonArray array;
            for (int i = bounded(6); i > 0; --i)
                array.append(value(depth - 1));
            return array;
        }
        default: return object(depth - 1);
        }
    }

    QJsonObject object(int depth)
    {
        QJsonObject object;
        for (int i = bounded(24); i > 0; --i)
            object.insert(kKeys.at(bounded(kKeys.size())), value(depth));
        return object;
    }

    QVariant variant(int depth)
    {
        switch (bounded(depth > 0 ? 12 : 10)) {
        case 0: return QVariant();
        case 1: return bounded(2) == 0;
        case 2: return bounded(2000) - 1000;
        case 3: return 1e300;
        case 4: return kStrings.at(bounded(kStrings.size()));
        case 5: return QDateTime::fromMSecsSinceEpoch(qint64(m_random.generate64() >> 20));
        case 6: return QSize(bounded(50) - 10, bounded(50) - 10);
        case 7: return QVariant::fromValue(QPixmap(bounded(4), bounded(4)));
        case 8: return QVariant(object(1));
        case 9: return QByteArray("\x00\x01", 2);
        case 10: {
            QVariantList list;
            for (int i = bounded(4); i > 0; --i)
                list.append(variant(depth - 1));
            return list;
        }
        default: {
            QVariantMap map;
            for (int i = bounded(12); i > 0; --i)
                map.insert(cacheKey(), variant(depth - 1));
            return map;
        }
        }
    }

    QString cacheKey()
    {
        static const QStringList keys = {
            "id", "name", "uid", "logoUrl", "position", "isActive", "isOwnerWatcher", "idChannel",
            "events_count", "logoPixamp", "idCompany", "idProject", "tag1", "idUser",
            "authorName", "thumbUrl", "thumbSize", "thumbPixamp", "dtaCreate", "percentDone",
            "number", "list", "currentId", "cacheKey"};
        return keys.at(bounded(keys.size()));
    }

private:
    QRandomGenerator m_random;
};

// The reading rules, written apart from the parsers: a member of another kind gives the default.
int jsonInt(const QJsonValue& value, int fallback)
{
    if (!value.isDouble())
        return fallback;
    const double number = value.toDouble();
    if (std::floor(number) != number || number < double(std::numeric_limits<int>::min())
        || number > double(std::numeric_limits<int>::max()))
        return fallback;
    return int(number);
}
QString jsonText(const QJsonValue& value)
{
    return value.isString() ? value.toString() : QString();
}
bool jsonFlag(const QJsonValue& value) { return value.isBool() && value.toBool(); }
QSize jsonSizes(const QJsonValue& image)
{
    const QJsonValue sizes = image.toObject().value("sizes");
    return QSize(jsonInt(sizes.toObject().value("w"), 0), jsonInt(sizes.toObject().value("h"), 0));
}

quint32 fuzzSeed()
{
    bool ok = false;
    const quint32 seed = qEnvironmentVariable("TOVI_FUZZ_SEED").toUInt(&ok);
    return ok ? seed : 20240501u;
}

constexpr int kBudgetMs = 1000;

// Lets the pictures that the parsers asked for fail and free their slots now and then.
void drain(int iteration)
{
    if (iteration % 200 == 0)
        QCoreApplication::processEvents();
}

} // namespace

class TestEntityFuzz : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qInfo("fuzz seed %u", fuzzSeed()); }

    void project()
    {
        FuzzJson random(fuzzSeed());
        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        for (; timer.elapsed() < kBudgetMs; ++runs) {
            const QJsonObject json = random.object(3);
            Project project;
            project.fromJson(json);
            QCOMPARE(project.id(), jsonInt(json.value("id"), -1));
            QCOMPARE(project.name(), jsonText(json.value("name")));
            QCOMPARE(project.uid(), jsonText(json.value("uid")));
            QCOMPARE(project.logoUrl(), jsonText(json.value("logo_url")));
            QCOMPARE(project.position(), jsonInt(json.value("position"), -1));
            QCOMPARE(project.isActive(), jsonFlag(json.value("is_active")));
            QCOMPARE(project.isOwnerWatcher(), jsonFlag(json.value("is_owner_watcher")));
            QCOMPARE(project.idChannel(), jsonInt(json.value("id_channel"), -1));
            project.fromVariant(project.toVariant());
            project.fromVariant(random.variant(2));
            drain(runs);
        }
        qInfo("project: %d objects", runs);
    }

    void ticket()
    {
        FuzzJson random(fuzzSeed() + 1);
        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        for (; timer.elapsed() < kBudgetMs; ++runs) {
            const QJsonObject json = random.object(3);
            Ticket ticket;
            ticket.fromJson(json);
            const auto v = [&json](const char* key) { return json.value(QLatin1String(key)); };
            QCOMPARE(ticket.id(), jsonInt(v("id"), -1));
            QCOMPARE(ticket.idCompany(), jsonInt(v("id_company"), -1));
            QCOMPARE(ticket.idProject(), jsonInt(v("id_project"), -1));
            QCOMPARE(ticket.idUser(), jsonInt(v("id_user"), -1));
            QCOMPARE(ticket.idAssignedUser(), jsonInt(v("id_assigned_user"), -1));
            QCOMPARE(ticket.idCategory(), jsonInt(v("id_category"), -1));
            QCOMPARE(ticket.priorityWeight(), jsonInt(v("priority_weight"), 0));
            QCOMPARE(ticket.priorityName(), jsonInt(v("priority_name"), 0));
            QCOMPARE(ticket.unreadEvents(), jsonInt(v("unread_events"), 0));
            QCOMPARE(ticket.spentTime(), jsonInt(v("spent_time"), 0));
            QCOMPARE(ticket.spentTimeBugs(), jsonInt(v("spent_time_bugs"), 0));
            QCOMPARE(ticket.estimatedTime(), jsonInt(v("estimated_time"), 0));
            QCOMPARE(ticket.number(), jsonInt(v("number"), 0));
            const QJsonValue percent = v("percent_done");
            QCOMPARE(ticket.percentDone(), percent.isDouble() ? percent.toDouble() : 0.0);
            QCOMPARE(ticket.name(), capitalizeFirst(jsonText(v("name"))));
            QCOMPARE(ticket.tag1(), capitalizeFirst(jsonText(v("tag1"))));
            QCOMPARE(ticket.authorName(), jsonText(v("author_name")));
            QCOMPARE(ticket.status(), jsonText(v("status")));
            QCOMPARE(ticket.dtaDueOn(), jsonText(v("dta_due_on")));
            QCOMPARE(ticket.device(), jsonText(v("device")));
            QCOMPARE(ticket.thumbUrl(), jsonText(v("thumb").toObject().value("url")));
            QCOMPARE(ticket.thumbSize(), jsonSizes(v("thumb")));
            QCOMPARE(ticket.thumbMediumSize(), jsonSizes(v("thumb_medium")));
            QCOMPARE(ticket.isBug(), jsonFlag(v("is_bug")));
            QCOMPARE(ticket.isBlockDueOn(), jsonFlag(v("is_block_due_on")));
            QCOMPARE(ticket.isRead(), jsonFlag(v("is_read")));
            if (!v("dta_create").isString())
                QVERIFY(!ticket.dtaCreate().isValid());
            QList<int> watchers;
            for (const QJsonValue& watcher : v("watchersExclude").toArray()) {
                const int id = jsonInt(watcher.toObject().value("id_user"), -1);
                if (id != -1)
                    watchers.append(id);
            }
            QCOMPARE(ticket.watchersExclude(), watchers);
            Ticket copy;
            copy.fromVariant(ticket.toVariant());
            QCOMPARE(copy.id(), ticket.id());
            QCOMPARE(copy.name(), ticket.name());
            copy.fromVariant(random.variant(2));
            drain(runs);
        }
        qInfo("ticket: %d objects", runs);
    }

    void comment()
    {
        FuzzJson random(fuzzSeed() + 2);
        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        for (; timer.elapsed() < kBudgetMs; ++runs) {
            QJsonObject json = random.object(3);
            // Files of random shape, often real-looking ones.
            if (random.bounded(2) == 0) {
                QJsonArray files;
                for (int i = random.bounded(4); i > 0; --i)
                    files.append(random.bounded(3) == 0 ? random.value(2)
                                                        : QJsonValue(random.object(3)));
                json.insert("comment_files", files);
            }
            Comment comment;
            comment.fromJson(json);
            const auto v = [&json](const char* key) { return json.value(QLatin1String(key)); };
            QCOMPARE(comment.id(), jsonInt(v("id"), -1));
            QCOMPARE(comment.idIssue(), jsonInt(v("id_issue"), -1));
            QCOMPARE(comment.idUser(), jsonInt(v("id_user"), -1));
            QCOMPARE(comment.depth(), jsonInt(v("depth"), 1));
            QCOMPARE(comment.text(), jsonText(v("text")));
            QCOMPARE(comment.isRead(), jsonFlag(v("is_read")));
            QCOMPARE(comment.seenByCount(), v("seen_by").toArray().size());
            QCOMPARE(comment.starredSections().size(), v("sections").toArray().size());
            const QJsonArray files = v("comment_files").toArray();
            QCOMPARE(comment.files().count(), files.size());
            for (int i = 0; i < comment.files().count(); ++i) {
                auto* file = static_cast<CommentFile*>(comment.files().at(i));
                const QJsonObject f = files.at(i).toObject();
                QCOMPARE(file->id(), jsonInt(f.value("id"), -1));
                QCOMPARE(file->size(), jsonInt(f.value("size"), 0));
                QCOMPARE(file->isAudio(), jsonFlag(f.value("is_audio")));
                const QJsonObject info = f.value("info").toObject();
                QCOMPARE(file->fileUrl(), jsonText(info.value("file").toObject().value("url")));
                QCOMPARE(file->mediumImageSize(), jsonSizes(info.value("medium")));
                QCOMPARE(file->audioWaveForm().size(), f.value("audio_wave_form").toArray().size());
            }
            comment.setIsRead(true);
            Comment copy;
            copy.fromVariant(comment.toVariant());
            QCOMPARE(copy.json(), comment.json());
            copy.fromVariant(random.variant(2));
            comment.clear();
            drain(runs);
        }
        qInfo("comment: %d objects", runs);
    }

    // Whole collections of every kind from random arrays, then through the per-user cache form.
    void collections()
    {
        FuzzJson random(fuzzSeed() + 3);
        EntityCollectionWithAll projects(&Project::makeNew);
        EntityCollection tickets(&Ticket::makeNew);
        EntityCollection comments(&Comment::makeNew);
        EntityCollection* all[] = {&projects, &tickets, &comments};
        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        for (; timer.elapsed() < kBudgetMs; ++runs) {
            EntityCollection* collection = all[runs % 3];
            QJsonArray array;
            for (int i = random.bounded(8); i > 0; --i)
                array.append(random.bounded(4) == 0 ? random.value(2)
                                                    : QJsonValue(random.object(2)));
            collection->setAll(array);
            collection->append(random.value(2).toArray());
            const int withId = [&] {
                int n = 0;
                for (EntityBase* entity : collection->list())
                    n += entity->id() != -1 ? 1 : 0;
                return n;
            }();
            const quint32 seed = 99;
            const QVariant stored = scrambleVariant(collection->toVariant(), seed);
            collection->fromVariant(unscrambleVariant(stored, seed));
            const int extra = collection == &projects ? 1 : 0;
            QCOMPARE(collection->count(), withId + extra);
            collection->fromVariant(random.variant(3));
            drain(runs);
        }
        qInfo("collections: %d rounds", runs);
    }
};

TOVI_TEST_MAIN(TestEntityFuzz)
#include "tst_entityfuzz.moc"
