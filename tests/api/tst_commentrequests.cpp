#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/CommentCreateAPI.h"
#include "api/CommentCreateAttachmentAPI.h"
#include "api/CommentGetAPI.h"
#include "api/CommentReadAPI.h"
#include "api/CommentReplyAPI.h"
#include "api/CommentsAPI.h"
#include "comments/CommentItem.h"
#include "comments/CommentsModel.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "entities/Comment.h"
#include "entities/CommentFile.h"
#include "entities/EntityCollection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QThread>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

using Outcome = RequestOutcome;
using tovi::test::run;
using tovi::test::runFailing;

QList<int> ids(const EntityCollection& collection)
{
    QList<int> result;
    for (int row = 0; row < collection.count(); ++row)
        result.append(collection.idAt(row));
    return result;
}

QStringList g_log;
// The thread each line of g_log was written from.
QList<QThread*> g_logThreads;
QMutex g_logMutex;
QtMessageHandler g_previousHandler = nullptr;

void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker locker(&g_logMutex);
        g_log.append(message);
        g_logThreads.append(QThread::currentThread());
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// Tells when a reply has come and its reading begun, and can abort the call right then (before
// anything else of the event loop, the reading's end included).
class ReadWatchedCommentsAPI : public CommentsAPI
{
public:
    using CommentsAPI::CommentsAPI;
    bool abortWhileReading = false;
    bool readStarted = false;

protected:
    void parseReply(const QByteArray& data) override
    {
        CommentsAPI::parseReply(data);
        readStarted = true;
        if (abortWhileReading)
            QMetaObject::invokeMethod(this, [this] { abort(); }, Qt::QueuedConnection);
    }
};

} // namespace

class TestCommentRequests : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    Options* options() { return Globals::instance().options(); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
        g_previousHandler = qInstallMessageHandler(captureLog);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset(QString()));
        QMutexLocker locker(&g_logMutex);
        g_log.clear();
        g_logThreads.clear();
    }

    // By number, then once by share hash; the call after that goes back to the number. The
    // hash never reaches the log.
    void discussionByNumberAndHash()
    {
        EntityCollection comments(&Comment::makeNew);
        CommentsAPI api(&comments);
        QSignalSpy stars(&api, &CommentsAPI::countCommentsStar);

        QVERIFY(run(&api, 2));
        QJsonObject request = m_service.lastRequest("/v2/comments/index");
        QCOMPARE(request.value("method").toString(), "GET");
        QCOMPARE(request.value("url").toString(), "/v2/comments/index?per-page=1000&page=1&number=2");
        QCOMPARE(request.value("headers").toObject().value("authorization").toString(), "Bearer tovi-demo-token");
        QCOMPARE(ids(comments), (QList<int>{1004, 1005, 1006}));
        // Sections 0, 2 and 1.
        QCOMPARE(stars.count(), 1);
        QCOMPARE(stars.takeFirst().at(0).toInt(), 3);
        QCOMPARE(static_cast<Comment*>(comments.at(1))->starredSections(), (QStringList{"s-a1", "s-b2"}));

        QVERIFY(run(&api, QStringLiteral("Qm7xT2pL9vKd")));
        request = m_service.lastRequest("/v2/comments/shared");
        // The client's own page size again, not the one the service answered with (its cap).
        QCOMPARE(request.value("url").toString(), "/v2/comments/shared?per-page=1000&page=1&hash=Qm7xT2pL9vKd");
        QCOMPARE(ids(comments), (QList<int>{1004, 1005, 1006}));
        QVERIFY(api.hash().isEmpty());
        QCOMPARE(api.number(), 2);
        const QString logged = g_log.join('\n');
        QVERIFY2(!logged.contains("Qm7xT2pL9vKd"), qPrintable(logged));
        QVERIFY(logged.contains("hash=***"));

        QVERIFY(m_service.clearRequests());
        api.call();
        QVERIFY(tovi::test::waitFor([&] { return !api.isBusy(); }));
        QCOMPARE(m_service.requests().size(), 1);
        QCOMPARE(m_service.lastRequest("/v2/comments/index").value("query").toObject().value("number").toString(), "2");
    }

    // Paged by its owner: later pages extend the discussion; another ticket starts again from
    // page 1 and replaces it.
    void pagesAppendAndNewTicketReplaces()
    {
        EntityCollection comments(&Comment::makeNew);
        CommentsAPI api(&comments);
        api.setPaginated(true);
        api.setPerPage(2);
        QVERIFY(run(&api, 2));
        QCOMPARE(ids(comments), (QList<int>{1004, 1005}));
        QVERIFY(api.hasMore());

        Outcome outcome(&api);
        api.nextPage();
        QVERIFY(outcome.waitEnded());
        QCOMPARE(m_service.lastRequest("/v2/comments/index").value("query").toObject().value("page").toString(), "2");
        QCOMPARE(ids(comments), (QList<int>{1004, 1005, 1006}));
        QCOMPARE(api.currentPage(), 2);

        QVERIFY(run(&api, 1));
        QCOMPARE(m_service.lastRequest("/v2/comments/index").value("query").toObject().value("page").toString(), "1");
        QCOMPARE(ids(comments), (QList<int>{1001, 1002}));
    }

    // Unpaged, the whole discussion comes from a service that pages at 2: all pages in one
    // call, the stars of all of them told once, a shared discussion asked with its hash
    // throughout.
    void wholeDiscussionOverPages()
    {
        QVERIFY(m_service.setMaxPerPage(2));
        EntityCollection comments(&Comment::makeNew);
        CommentsAPI api(&comments);
        QSignalSpy stars(&api, &CommentsAPI::countCommentsStar);
        Outcome outcome(&api);
        enqueueApiRequest(&api, QStringLiteral("Qm7xT2pL9vKd"));
        QVERIFY(outcome.waitEnded());
        QCOMPARE(outcome.finished.count(), 1);
        QCOMPARE(outcome.started.count(), 1);
        QCOMPARE(ids(comments), (QList<int>{1004, 1005, 1006}));
        QCOMPARE(stars.count(), 1);
        QCOMPARE(stars.first().at(0).toInt(), 3);
        const QJsonArray requests = m_service.requests("/v2/comments/shared");
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests.at(1).toObject().value("query").toObject().value("hash").toString(), "Qm7xT2pL9vKd");
        QVERIFY(api.hash().isEmpty());

        QVERIFY(run(&api, 1));
        QCOMPARE(ids(comments), (QList<int>{1001, 1002, 1003}));
        QCOMPARE(m_service.requests("/v2/comments/index").first().toObject().value("query").toObject().value("page").toString(),
                 "1");
    }

    // A whole discussion over several pages reaches its rows in one rebuild, in the service's
    // order, and asks for no reload: pages are never appended one by one.
    void wholeDiscussionOneRebuild()
    {
        QVERIFY(m_service.setMaxPerPage(2));
        EntityCollection comments(&Comment::makeNew);
        CommentsModel model(&comments);
        CommentsAPI api(&comments);
        QSignalSpy started(&model, &CommentsModel::parsingStarted);
        QSignalSpy invalidated(&model, &CommentsModel::invalidate);
        QSignalSpy appended(&comments, &EntityCollection::appendNewDataEnd);
        QVERIFY(run(&api, 60));
        QCOMPARE(m_service.requests("/v2/comments/index").size(), 4);
        QCOMPARE(ids(comments), (QList<int>{901, 902, 903, 904, 905, 906, 907}));
        QCOMPARE(started.count(), 1);
        QCOMPARE(invalidated.count(), 0);
        QCOMPARE(appended.count(), 0);
        QList<int> rowComments;
        for (const CommentItem& item : model.rows()) {
            const int id = item.comment ? item.comment->id() : -1;
            if (item.type != CommentItem::FirstRow && item.type != CommentItem::LastRow
                && (rowComments.isEmpty() || rowComments.last() != id))
                rowComments.append(id);
        }
        QCOMPARE(rowComments, ids(comments));
    }

    // The demo discussion in the section form with files the entities read: every file's URL
    // is absolute, the voice message has its length and levels.
    void demoDiscussionFiles()
    {
        EntityCollection comments(&Comment::makeNew);
        CommentsAPI api(&comments);
        QVERIFY(run(&api, 2));
        auto* video = static_cast<Comment*>(comments.at(1));
        QCOMPARE(video->files().count(), 1);
        auto* videoFile = static_cast<CommentFile*>(video->files().at(0));
        QVERIFY(videoFile->fileUrl().startsWith(m_service.baseUrl() + "/files/"));
        QVERIFY(videoFile->mediumUrl().startsWith(m_service.baseUrl() + "/files/"));
        QCOMPARE(videoFile->fileImageSize(), QSize(1280, 720));
        QCOMPARE(videoFile->fileName(), "double-send.mp4");
        QVERIFY(video->text().contains("data-id=\"9001\""));
        auto* voice = static_cast<CommentFile*>(static_cast<Comment*>(comments.at(2))->files().at(0));
        QVERIFY(voice->isAudio());
        QCOMPARE(voice->duration(), 3000);
        QCOMPARE(voice->baseName(), "voice_message_1");
        QVERIFY(voice->audioWaveForm().size() > 0);
        QCOMPARE(voice->audioWaveForm().size() % 2, 0);
    }

    // A body that is not JSON, or JSON without a list of comments, is a failure: the call ends
    // with `error` (never an empty discussion), no stars, the discussion stays. An HTTP error:
    // no signal, the hash is kept for the retry.
    void badRepliesLeaveDiscussion_data()
    {
        QTest::addColumn<QJsonValue>("body");
        QTest::newRow("not JSON") << QJsonValue(QStringLiteral("<html>oops</html>"));
        QTest::newRow("no comments") << QJsonValue(QJsonObject{{"items", QJsonArray()}});
        QTest::newRow("comments not a list") << QJsonValue(QJsonObject{{"comments", "none"}});
    }
    void badRepliesLeaveDiscussion()
    {
        QFETCH(QJsonValue, body);
        EntityCollection comments(&Comment::makeNew);
        CommentsAPI api(&comments);
        QSignalSpy stars(&api, &CommentsAPI::countCommentsStar);
        QSignalSpy reset(&comments, &EntityCollection::beforeAllUpdated);
        QVERIFY(run(&api, 1));
        QCOMPARE(comments.count(), 3);
        stars.clear();
        reset.clear();

        QVERIFY(m_service.queueReply("GET", "/v2/comments/shared", 200, body));
        QVERIFY(runFailing(&api, QStringLiteral("Qm7xT2pL9vKd")));
        QCOMPARE(api.statusCode(), 200);
        QCOMPARE(api.errorName(), "Can't parse reply data");
        QVERIFY(!api.isConnectionError());
        QCOMPARE(stars.count(), 0);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(comments.count(), 3);

        QVERIFY(runFailing(&api, QStringLiteral("unknown-hash")));
        QCOMPARE(api.statusCode(), 404);
        QCOMPARE(api.errorMessage(), "Shared issue not found.");
        QCOMPARE(stars.count(), 0);
        QCOMPARE(api.hash(), "unknown-hash");
        QCOMPARE(comments.count(), 3);
    }

    // A long discussion's reply (megabytes of comments) is read off the GUI thread: the object
    // stays busy until the collection holds it, and the comments' texts come with them. Aborted
    // or asked again while it is read, what the reading brings is dropped.
    void longReplyReadOffTheGuiThread()
    {
        const QString words = QStringLiteral("lorem ipsum dolor sit amet ");
        QJsonArray long_;
        for (int i = 0; i < 3; ++i)
            long_.append(QJsonObject{{"id", 7100 + i}, {"id_issue", 102}, {"type", "simple"}, {"depth", 1},
                                     {"text", QStringLiteral("<div>comment %1 ").arg(i) + words.repeated(40000) + "</div>"}});
        const QJsonObject reply{{"comments", long_}};
        QVERIFY(QJsonDocument(reply).toJson().size() > 3 * 1000 * 1000);
        EntityCollection comments(&Comment::makeNew);
        ReadWatchedCommentsAPI api(&comments);
        {
            QMutexLocker locker(&g_logMutex);
            g_log.clear();
            g_logThreads.clear();
        }
        QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 200, reply));
        QVERIFY(run(&api, 2));
        QCOMPARE(ids(comments), (QList<int>{7100, 7101, 7102}));
        QVERIFY(static_cast<Comment*>(comments.at(2))->text().startsWith("<div>comment 2 lorem"));
        int offThread = 0;
        QMutexLocker locker(&g_logMutex);
        for (int i = 0; i < g_log.size(); ++i)
            offThread += g_log.at(i).startsWith("CommentsAPI: a reply of") && g_logThreads.at(i) != QCoreApplication::instance()->thread();
        QCOMPARE(offThread, 1);
        locker.unlock();

        // Aborted while it is read: the call fails as aborted, the collection stays.
        Outcome outcome(&api);
        QSignalSpy reset(&comments, &EntityCollection::beforeAllUpdated);
        QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 200, reply));
        api.abortWhileReading = true;
        enqueueApiRequest(&api, 1);
        QVERIFY(outcome.waitEnded());
        QVERIFY(api.readStarted);
        QCOMPARE(outcome.error.count(), 1);
        QCOMPARE(outcome.finished.count(), 0);
        QVERIFY(!api.isBusy());
        QCOMPARE(api.networkError(), int(QNetworkReply::OperationCanceledError));
        QTest::qWait(1000);
        QCOMPARE(reset.count(), 0);
        QCOMPARE(outcome.ended(), 1);
        QCOMPARE(ids(comments), (QList<int>{7100, 7101, 7102}));
    }

    // A hash or section uid from outside arrives as it was, whatever characters it holds.
    void outsideTextIsEncoded()
    {
        EntityCollection comments(&Comment::makeNew);
        CommentsAPI api(&comments);
        const QString hash = QStringLiteral("a&b=c d+e#f%20");
        QVERIFY(runFailing(&api, hash));
        const QJsonObject request = m_service.lastRequest("/v2/comments/shared");
        QCOMPARE(request.value("query").toObject().value("hash").toString(), hash);
        QVERIFY(request.value("url").toString().endsWith("hash=a%26b%3Dc%20d%2Be%23f%2520"));

        CommentReplyAPI reply;
        QVERIFY(run(&reply, 102, 1005, QStringLiteral("s&x=1"), QStringLiteral("Re")));
        QCOMPARE(m_service.lastRequest("/v2/comments/reply").value("query").toObject().value("uid_section").toString(), "s&x=1");
    }

    // The fetched comment ends up last in the discussion, once.
    void fetchOneComment()
    {
        EntityCollection comments(&Comment::makeNew);
        CommentsAPI list(&comments);
        QVERIFY(run(&list, 1));
        QSignalSpy updated(&comments, &EntityCollection::entityUpdated);

        CommentGetAPI get(&comments);
        QVERIFY(run(&get, 1005));
        const QJsonObject request = m_service.lastRequest("/v2/comments/1005");
        QCOMPARE(request.value("url").toString(), "/v2/comments/1005?per-page=1000&page=1");
        QCOMPARE(ids(comments), (QList<int>{1001, 1002, 1003, 1005}));

        QVERIFY(run(&get, 1005));
        QCOMPARE(ids(comments), (QList<int>{1001, 1002, 1003, 1005}));
        QVERIFY(updated.count() >= 1);
        QCOMPARE(updated.last().at(0).toInt(), 3);

        QVERIFY(runFailing(&get, 4242));
        QCOMPARE(get.statusCode(), 404);
        QCOMPARE(comments.count(), 4);
    }

    // JSON body {"text"} indented, id_issue in the query; id is the new comment's, kept on failure.
    void createComment()
    {
        CommentCreateAPI api;
        QCOMPARE(api.id(), -1);
        const QString text = QStringLiteral("Hello \"world\"\nline <b>two</b> ü");
        QVERIFY(run(&api, 101, text));
        const QJsonObject request = m_service.lastRequest("/v2/comments/create");
        QCOMPARE(request.value("method").toString(), "POST");
        QCOMPARE(request.value("url").toString(), "/v2/comments/create?id_issue=101");
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), "application/json");
        QVERIFY(request.value("body").toString().startsWith("{\n    \"text\": "));
        QCOMPARE(request.value("json").toObject().value("text").toString(), text);
        QCOMPARE(api.id(), 1007);
        QCOMPARE(api.idIssue(), 101);

        QVERIFY(runFailing(&api, 5, QStringLiteral("x")));
        QCOMPARE(api.statusCode(), 404);
        QCOMPARE(api.id(), 1007);
        QCOMPARE(api.idIssue(), 5);

        QVERIFY(runFailing(&api, 101, QStringLiteral("  ")));
        QCOMPARE(api.statusCode(), 417);
        QCOMPARE(api.errorName(), "text");
    }

    // A 200 that does not name the stored comment (a front's page, nothing, a cut-off body, JSON
    // without it) fails with its status and no new id: the comment may not have been stored.
    void answerWithoutTheComment_data()
    {
        QTest::addColumn<bool>("reply");
        QTest::addColumn<QJsonValue>("body");
        const QList<QPair<QString, QJsonValue>> bodies{
            {"a front's page", QStringLiteral("<html><body><h1>Welcome</h1></body></html>")},
            {"empty", QStringLiteral("")},
            {"malformed JSON", QStringLiteral("{\"success\": true, \"comment\": {\"id\": ")},
            {"a JSON list", QJsonArray{1007}},
            {"without the comment", QJsonObject{{"success", true}}},
            {"the comment without its id", QJsonObject{{"success", true}, {"comment", QJsonObject{{"text", "x"}}}}},
            {"id 0", QJsonObject{{"comment", QJsonObject{{"id", 0}}}}}};
        for (const bool reply : {false, true}) {
            for (const auto& body : bodies)
                QTest::addRow("%s, %s", reply ? "reply" : "create", qPrintable(body.first)) << reply << body.second;
        }
    }
    void answerWithoutTheComment()
    {
        QFETCH(bool, reply);
        QFETCH(QJsonValue, body);
        CommentCreateAPI create;
        CommentReplyAPI replyApi;
        BaseAPI* api = reply ? static_cast<BaseAPI*>(&replyApi) : &create;
        QVERIFY(reply ? run(&replyApi, 102, 1005, QString(), QStringLiteral("first"))
                      : run(&create, 101, QStringLiteral("first")));
        const int id = reply ? replyApi.id() : create.id();
        QVERIFY(id > 0);
        const QString path = reply ? QStringLiteral("/v2/comments/reply") : QStringLiteral("/v2/comments/create");
        QVERIFY(m_service.queueReply("POST", path, 200, body));
        QVERIFY(reply ? runFailing(&replyApi, 102, 1005, QString(), QStringLiteral("second"))
                      : runFailing(&create, 101, QStringLiteral("second")));
        QCOMPARE(api->statusCode(), 200);
        QVERIFY(!api->isConnectionError());
        // A reply's id is that of the call's own reply; a create keeps the last one.
        QCOMPARE(reply ? replyApi.id() : create.id(), reply ? -1 : id);
    }

    void replyQuery_data()
    {
        QTest::addColumn<QString>("uidSection");
        QTest::addColumn<QString>("url");
        QTest::newRow("whole comment") << QString() << "/v2/comments/reply?id_comment=1005";
        QTest::newRow("one section") << "s-a1" << "/v2/comments/reply?id_comment=1005&uid_section=s-a1";
    }

    void replyQuery()
    {
        QFETCH(QString, uidSection);
        QFETCH(QString, url);
        CommentReplyAPI api;
        QVERIFY(run(&api, 102, 1005, uidSection, QStringLiteral("Agreed")));
        const QJsonObject request = m_service.lastRequest("/v2/comments/reply");
        QCOMPARE(request.value("url").toString(), url);
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), "application/json");
        QCOMPARE(request.value("body").toString(), "{\n    \"text\": \"Agreed\"\n}\n");
        QCOMPARE(api.idIssue(), 102);
        QCOMPARE(api.idComment(), 1005);
    }

    // The id goes as a JSON string.
    void readMark()
    {
        CommentReadAPI api;
        QVERIFY(run(&api, 1006));
        const QJsonObject request = m_service.lastRequest("/v2/events/read-by-comment");
        QCOMPARE(request.value("method").toString(), "PUT");
        QCOMPARE(request.value("headers").toObject().value("content-type").toString(), "application/json");
        QCOMPARE(request.value("body").toString(), "{\n    \"id_comment\": \"1006\"\n}\n");
        QVERIFY(request.value("json").toObject().value("id_comment").isString());

        QVERIFY(runFailing(&api, 812));
        QCOMPARE(api.statusCode(), 404);
        QCOMPARE(m_service.lastRequest("/v2/events/read-by-comment").value("json").toObject().value("id_comment").toString(),
                 "812");
    }

    // File names as browsers write them, read back by the service's parser (busboy, as express
    // servers read uploads): UTF-8, '"', CR and LF as %22, %0D and %0A, a backslash as it is.
    void attachmentNames_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("received");
        QTest::newRow("quotes") << "say \"hi\".txt" << "say %22hi%22.txt";
        QTest::newRow("backslash") << "back\\slash.txt" << "back\\slash.txt";
        QTest::newRow("line break") << "two\r\nlines.txt" << "two%0D%0Alines.txt";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65 \xE6\x97\xA5\xE6\x9C\xAC.txt")
                                   << QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65 \xE6\x97\xA5\xE6\x9C\xAC.txt");
        QTest::newRow("all at once") << QString::fromUtf8("\"\xC3\xA9\\\n\".txt") << QString::fromUtf8("%22\xC3\xA9\\%0A%22.txt");
    }

    void attachmentNames()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, received);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName);
        QVERIFY(tovi::test::writeFile(path, "named\n"));

        CommentCreateAttachmentAPI api;
        QVERIFY(run(&api, path));
        QCOMPARE(api.commentFile().value("file_name").toString(), received);
    }

    // File mode: the file's own name (as browsers write it) and its MIME type; data mode: the bytes
    // as "screenshot.png", whatever the path says.
    void attachmentParts()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes \"v2\".txt"));
        QVERIFY(tovi::test::writeFile(path, "plain notes\n"));

        CommentCreateAttachmentAPI api;
        QVERIFY(run(&api, path));
        QJsonObject request = m_service.lastRequest("/v2/comments/create-attachments");
        QCOMPARE(request.value("method").toString(), "POST");
        QVERIFY(request.value("headers").toObject().value("content-type").toString().startsWith(
            "multipart/form-data; boundary="));
        QString body = request.value("body").toString();
        QVERIFY2(body.contains("Content-Type: text/plain\r\n"), qPrintable(body));
        QVERIFY(body.contains(
            "Content-Disposition: form-data; name=\"files[]\"; filename=\"notes %22v2%22.txt\"\r\n\r\nplain notes\n"));
        QCOMPARE(body.count("Content-Disposition"), 1);
        // What the composer's attachment record reads of the reply.
        QJsonObject file = api.commentFile();
        QVERIFY(file.value("id").toInt() > 0);
        QCOMPARE(file.value("file_name").toString(), "notes %22v2%22.txt");
        QCOMPARE(file.value("mime_type").toString(), "text/plain");
        QCOMPARE(file.value("size").toInt(), 12);
        QCOMPARE(file.value("is_image").toBool(true), false);
        QCOMPARE(file.value("is_video").toBool(true), false);
        QCOMPARE(file.value("is_audio").toBool(true), false);
        const QString url = file.value("info").toObject().value("file").toObject().value("url").toString();
        QVERIFY2(url.startsWith(m_service.baseUrl() + "/"), qPrintable(url));

        QVERIFY(run(&api, QStringLiteral("/no/such/file.txt"), QByteArray("\x89PNG-bytes")));
        body = m_service.lastRequest("/v2/comments/create-attachments").value("body").toString();
        QVERIFY(body.contains("Content-Type: image/png\r\n"));
        QVERIFY(body.contains("name=\"files[]\"; filename=\"screenshot.png\"\r\n\r\n"));
        file = api.commentFile();
        QCOMPARE(file.value("file_name").toString(), "screenshot.png");
        QCOMPARE(file.value("mime_type").toString(), "image/png");
        QCOMPARE(file.value("is_image").toBool(), true);
        const QJsonObject info = file.value("info").toObject();
        for (const char* size : {"file", "medium", "thumb"})
            QVERIFY2(info.value(size).toObject().value("url").toString().startsWith(m_service.baseUrl() + "/"), size);
    }

    // An empty but non-null array is still data mode (the service refuses the empty part); a file
    // that cannot be opened fails without sending anything, and no earlier description remains.
    void attachmentErrors()
    {
        CommentCreateAttachmentAPI api;
        QVERIFY(run(&api, QString(), QByteArray("x")));
        QVERIFY(!api.commentFile().isEmpty());

        QVERIFY(runFailing(&api, QStringLiteral("/no/such/file.txt"), QByteArray("")));
        QCOMPARE(api.statusCode(), 417);
        QCOMPARE(api.errorName(), "files");
        QVERIFY(m_service.lastRequest("/v2/comments/create-attachments").value("body").toString().contains("screenshot.png"));
        QVERIFY(api.commentFile().isEmpty());

        QVERIFY(m_service.clearRequests());
        QTemporaryDir dir;
        for (const QString& path : {QStringLiteral("/no/such/file.txt"), dir.path()}) {
            QVERIFY(runFailing(&api, path));
            QCOMPARE(api.statusCode(), -2);
            QCOMPARE(api.errorName(), "Can't open file");
            QVERIFY(api.errorMessage().contains(path));
            QVERIFY(!api.isConnectionError());
        }
        QCOMPARE(m_service.requests("/v2/comments/create-attachments").size(), 0);
    }
};

TOVI_TEST_MAIN(TestCommentRequests)
#include "tst_commentrequests.moc"
