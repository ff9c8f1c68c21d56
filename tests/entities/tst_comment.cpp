#include "TestHttpServer.h"
#include "TestSupport.h"

#include "core/Scrambler.h"
#include "entities/Comment.h"
#include "entities/CommentFile.h"
#include "entities/EntityCollection.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

using tovi::test::waitFor;

namespace {

QJsonObject parse(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

QByteArray png(const QColor& color)
{
    QImage image(5, 5, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

CommentFile* fileAt(Comment& comment, int row)
{
    return static_cast<CommentFile*>(comment.files().at(row));
}

// Slashes of addresses in raw strings are written \/ (a JSON escape): moc takes "//" there
// for the start of a comment.
const char* const kFullComment = R"({
    "id": 88, "id_issue": 501, "text": "<p>Looks good</p>", "type": "simple", "depth": 2,
    "author_name": "Ann", "author_avatar": "", "is_read": false,
    "dta_create": "2023-03-05 14:07:09", "id_user": 3, "is_active": true, "is_edited": true,
    "seen_by": [{"id": 1}, {"id": 2}, {"id": 3}], "sections": ["a", "b"],
    "comment_files": [
        {"id": 1, "is_audio": true, "size": 2048, "duration": 12, "file_name": "voice.m4a",
         "base_name": "voice", "audio_wave_form": [3, 7, 2],
         "info": {"file": {"url": "https:\/\/example.invalid/f.m4a", "sizes": {"w": 0, "h": 0}}}},
        {"id": 2, "file_name": "shot.png",
         "info": {"file": {"url": "https:\/\/example.invalid/s.png", "sizes": {"w": 800, "h": 600}},
                  "medium": {"url": "https:\/\/example.invalid/s-m.png",
                             "sizes": {"w": 400, "h": 300}}}}
    ],
    "extra_key": {"kept": true}
})";

} // namespace

class TestComment : public QObject
{
    Q_OBJECT

private slots:
    void fromJsonFull()
    {
        Comment comment;
        QSignalSpy updated(&comment, &EntityBase::dataUpdated);
        comment.fromJson(parse(kFullComment));
        QCOMPARE(comment.id(), 88);
        QCOMPARE(comment.idIssue(), 501);
        QCOMPARE(comment.text(), QString("<p>Looks good</p>"));
        QCOMPARE(comment.type(), Comment::kTypeSimple);
        QCOMPARE(comment.depth(), 2);
        QCOMPARE(comment.authorName(), QString("Ann"));
        QVERIFY(!comment.isRead());
        QCOMPARE(comment.dtaCreate(), QDateTime(QDate(2023, 3, 5), QTime(14, 7, 9), Qt::UTC));
        QCOMPARE(comment.dtaCreate().timeSpec(), Qt::UTC);
        QCOMPARE(comment.idUser(), 3);
        QVERIFY(comment.isActive());
        QVERIFY(comment.isEdited());
        QCOMPARE(comment.seenByCount(), 3);
        QCOMPARE(comment.starredSections(), (QStringList{"a", "b"}));
        // The empty avatar URL, then the files' allUpdated.
        QCOMPARE(updated.count(), 2);

        QCOMPARE(comment.files().count(), 2);
        CommentFile* voice = fileAt(comment, 0);
        QCOMPARE(voice->id(), 1);
        QVERIFY(voice->isAudio());
        QCOMPARE(voice->size(), 2048);
        QCOMPARE(voice->duration(), 12);
        QCOMPARE(voice->fileName(), QString("voice.m4a"));
        QCOMPARE(voice->baseName(), QString("voice"));
        QCOMPARE(voice->audioWaveForm(), (QVector<int>{3, 7, 2}));
        QCOMPARE(voice->fileUrl(), QString("https://example.invalid/f.m4a"));
        QCOMPARE(voice->mediumUrl(), QString());
        QCOMPARE(voice->mediumImageSize(), QSize(0, 0));
        CommentFile* shot = fileAt(comment, 1);
        QCOMPARE(shot->fileImageSize(), QSize(800, 600));
        QCOMPARE(shot->mediumUrl(), QString("https://example.invalid/s-m.png"));
        QCOMPARE(shot->mediumImageSize(), QSize(400, 300));
        QVERIFY(!shot->isAudio());
        QVERIFY(shot->audioWaveForm().isEmpty());
    }

    void type_data()
    {
        QTest::addColumn<QJsonValue>("type");
        QTest::addColumn<int>("expected");
        QTest::newRow("simple") << QJsonValue("simple") << 1;
        QTest::newRow("system") << QJsonValue("system") << 2;
        QTest::newRow("Simple") << QJsonValue("Simple") << 0;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0;
        QTest::newRow("number") << QJsonValue(1) << 0;
    }
    void type()
    {
        QFETCH(QJsonValue, type);
        QFETCH(int, expected);
        QJsonObject json{{"id", 1}};
        if (!type.isUndefined())
            json.insert("type", type);
        Comment comment;
        comment.fromJson(json);
        QCOMPARE(comment.type(), expected);
    }

    void defaults_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("empty") << QByteArray("{}");
        QTest::newRow("mistyped") << QByteArray(R"({
            "id": "88", "id_issue": 501.5, "text": ["x"], "type": null, "depth": "2",
            "author_name": 1, "author_avatar": {}, "is_read": 1, "dta_create": 1678025229,
            "id_user": 1e100, "is_active": "true", "is_edited": [], "seen_by": 3,
            "sections": "a", "comment_files": {"id": 1}
        })");
    }
    void defaults()
    {
        QFETCH(QByteArray, json);
        Comment comment;
        comment.fromJson(QJsonDocument::fromJson(json).object());
        QCOMPARE(comment.id(), -1);
        QCOMPARE(comment.idIssue(), -1);
        QCOMPARE(comment.text(), QString());
        QCOMPARE(comment.type(), 0);
        QCOMPARE(comment.depth(), 1);
        QCOMPARE(comment.authorName(), QString());
        QCOMPARE(comment.authorAvatar(), QString());
        QVERIFY(!comment.isRead());
        QVERIFY(!comment.dtaCreate().isValid());
        QCOMPARE(comment.idUser(), -1);
        QVERIFY(!comment.isActive());
        QVERIFY(!comment.isEdited());
        QCOMPARE(comment.seenByCount(), 0);
        QVERIFY(comment.starredSections().isEmpty());
        QCOMPARE(comment.files().count(), 0);
        QVERIFY(comment.avatarPixmap().isNull());
    }

    void fileDefaults()
    {
        CommentFile file;
        file.fromJson(
            parse(R"({"id": 5, "file_name": "a.txt", "audio_wave_form": [1, "x", 2.5]})"));
        QCOMPARE(file.id(), 5);
        QCOMPARE(file.fileUrl(), QString());
        QCOMPARE(file.mediumUrl(), QString());
        QCOMPARE(file.fileImageSize(), QSize(0, 0));
        QCOMPARE(file.mediumImageSize(), QSize(0, 0));
        QCOMPARE(file.audioWaveForm(), (QVector<int>{1, 0, 0}));

        file.fromJson(parse(R"({"id": "5", "is_audio": "yes", "size": "2048", "duration": null,
                               "info": {"file": "x.png", "medium": {"sizes": [1, 2]}},
                               "audio_wave_form": {"0": 3}})"));
        QCOMPARE(file.id(), -1);
        QVERIFY(!file.isAudio());
        QCOMPARE(file.size(), 0);
        QCOMPARE(file.duration(), 0);
        QCOMPARE(file.fileUrl(), QString());
        QCOMPARE(file.mediumImageSize(), QSize(0, 0));
        QVERIFY(file.audioWaveForm().isEmpty());

        file.setPreviewPixmap(QPixmap(2, 2));
        file.clear();
        QCOMPARE(file.id(), -1);
        QVERIFY(file.json().isEmpty());
        QCOMPARE(file.previewPixmap().size(), QSize(2, 2));
    }

    void starredSections()
    {
        Comment comment;
        comment.fromJson(parse(R"({"id": 1, "sections": ["a", "b"]})"));
        QVERIFY(comment.isSectionStarred("a"));
        QVERIFY(!comment.isSectionStarred("A"));
        comment.toggleSectionStarred("a");
        QCOMPARE(comment.starredSections(), QStringList{"b"});
        comment.toggleSectionStarred("c");
        QCOMPARE(comment.starredSections(), (QStringList{"b", "c"}));

        // Filled again, the object's list replaces the old one: one toggle unstars a section.
        comment.fromJson(parse(R"({"id": 1, "sections": ["b"]})"));
        comment.fromJson(parse(R"({"id": 1, "sections": ["b"]})"));
        QCOMPARE(comment.starredSections(), QStringList{"b"});
        comment.toggleSectionStarred("b");
        QVERIFY(!comment.isSectionStarred("b"));

        // clear keeps them.
        comment.toggleSectionStarred("d");
        comment.clear();
        QVERIFY(comment.isSectionStarred("d"));
    }

    void fileChangesReachComment()
    {
        Comment comment;
        comment.fromJson(parse(kFullComment));
        QSignalSpy updated(&comment, &EntityBase::dataUpdated);
        fileAt(comment, 1)->setPreviewPixmap(QPixmap(3, 3));
        QCOMPARE(updated.count(), 1);
        QCOMPARE(fileAt(comment, 1)->previewPixmap().size(), QSize(3, 3));

        comment.files().append(QJsonObject{{"id", 3}});
        QCOMPARE(updated.count(), 3); // appendNewDataBegin and appendNewDataEnd

        comment.clear();
        QCOMPARE(updated.count(), 4); // the files' allUpdated
        QCOMPARE(comment.id(), -1);
        QVERIFY(comment.json().isEmpty());
        QCOMPARE(comment.files().count(), 0);
        comment.clear(); // no files: nothing to announce
        QCOMPARE(updated.count(), 4);
    }

    void cacheForm()
    {
        Comment comment;
        comment.fromJson(parse(kFullComment));
        comment.setIsRead(true);
        const QVariant form = comment.toVariant();
        QVERIFY(form.toJsonObject().value("is_read").toBool());
        QCOMPARE(form.toJsonObject().value("extra_key"), QJsonValue(QJsonObject{{"kept", true}}));

        // Through the per-user cache's serialised and scrambled form.
        const quint32 seed = 4242;
        Comment restored;
        QSignalSpy updated(&restored, &EntityBase::dataUpdated);
        restored.fromVariant(unscrambleVariant(scrambleVariant(form, seed), seed));
        QCOMPARE(restored.json(), comment.json());
        QCOMPARE(restored.text(), QString("<p>Looks good</p>"));
        QCOMPARE(restored.idUser(), 3);
        QVERIFY(restored.isRead());
        QCOMPARE(restored.id(), 88);
        // Files, starred sections and the avatar are the owner's to set again.
        QCOMPARE(restored.files().count(), 0);
        QVERIFY(restored.starredSections().isEmpty());
        QCOMPARE(updated.count(), 0);

        // A restored discussion stays in the cache form of its collection.
        EntityCollection comments(&Comment::makeNew);
        comments.setAll(QJsonArray{parse(kFullComment), QJsonObject{{"id", 89}, {"text", "x"}}});
        EntityCollection again(&Comment::makeNew);
        again.fromVariant(comments.toVariant());
        QCOMPARE(again.count(), 2);
        EntityCollection third(&Comment::makeNew);
        third.fromVariant(again.toVariant());
        QCOMPARE(third.count(), 2);
        QCOMPARE(static_cast<Comment*>(third.byId(89))->text(), QString("x"));

        // The file's cache form is its object too.
        CommentFile file;
        file.fromVariant(fileAt(comment, 1)->toVariant());
        QCOMPARE(file.json(), fileAt(comment, 1)->json());
        QCOMPARE(file.mediumUrl(), QString("https://example.invalid/s-m.png"));
    }

    void fromVariantEdges()
    {
        Comment comment;
        comment.fromJson(parse(kFullComment));
        const QJsonObject before = comment.json();
        comment.fromVariant(QVariant());
        QCOMPARE(comment.json(), before);
        QCOMPARE(comment.id(), 88);
        QCOMPARE(comment.files().count(), 2);

        CommentFile file;
        file.fromJson(parse(R"({"id": 4, "size": 10})"));
        file.fromVariant(QVariant());
        QCOMPARE(file.id(), 4);
        QCOMPARE(file.size(), 10);

        // A valid value that holds no object gives an empty object.
        comment.fromVariant(QString("garbage"));
        QVERIFY(comment.json().isEmpty());
        QCOMPARE(comment.id(), -1);
        QCOMPARE(comment.depth(), 1);
        file.fromVariant(42);
        QVERIFY(file.json().isEmpty());
    }

    void avatar()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/a.png", 200, png(Qt::yellow), TestHttpServer::Hold, "image/png");
        server.setRoute("/gone.png", 200, png(Qt::yellow), TestHttpServer::Hold, "image/png");

        Comment comment;
        QSignalSpy updated(&comment, &EntityBase::dataUpdated);
        comment.fromJson(QJsonObject{{"id", 1}, {"author_avatar", server.url("/a.png")}});
        QCOMPARE(updated.count(), 1); // the (empty) files only
        QVERIFY(comment.avatarPixmap().isNull());

        auto* doomed = new Comment();
        doomed->fromJson(QJsonObject{{"id", 2}, {"author_avatar", server.url("/gone.png")}});
        QVERIFY(waitFor([&] { return server.inFlight() == 2; }));
        delete doomed;
        server.releaseAll();
        QVERIFY(waitFor([&] { return updated.count() == 2; }));
        QCOMPARE(comment.avatarPixmap().size(), QSize(5, 5));

        comment.setAvatarPixmap(QPixmap(1, 1));
        QCOMPARE(updated.count(), 2);
        QCOMPARE(comment.avatarPixmap().size(), QSize(1, 1));
    }
};

TOVI_TEST_MAIN(TestComment)
#include "tst_comment.moc"
