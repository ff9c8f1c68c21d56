#include "TestSupport.h"

#include "comments/CommentSendCheck.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// What the composer sent: a paragraph and a picture it uploaded (file 55).
const QString kSentHtml = QStringLiteral(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"><html><head><style type=\"text/css\">p, li { white-space: "
    "pre-wrap; }</style></head><body><div>Totals &amp; taxes are cut off</div><div class=\"bu-image-wrapper\"><img "
    "class=\"bu-image\" data-id=\"55\" src=\"https://files.example/55.png\" /></div></body></html>");
// The same as the service keeps it: its sections named, the page around it gone.
const QString kStoredHtml = QStringLiteral(
    "<div data-uid=\"s1\">Totals &amp; taxes are cut off</div><div data-uid=\"s2\" class=\"bu-image-wrapper\"><img "
    "class=\"bu-image\" data-id=\"55\" src=\"https://files.example/55.png\"></div>");

QJsonObject stored(int id, const QJsonObject& changes = {})
{
    QJsonObject comment{{"id", id}, {"id_issue", 102}, {"id_user", 1}, {"depth", 1}, {"text", kStoredHtml}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        comment.insert(it.key(), it.value());
    return comment;
}

} // namespace

// Which comment of a discussion read after a lost answer is the one sent: the user's own, newer
// than what the discussion showed, of the same ticket and parent, with the same words and files;
// and which reads are that discussion at all.
class TestCommentSendCheck : public QObject
{
    Q_OBJECT
private slots:
    void match_data()
    {
        QTest::addColumn<int>("parentId");
        QTest::addColumn<QJsonArray>("comments");
        QTest::addColumn<int>("found");
        QTest::newRow("kept with its sections named") << -1 << QJsonArray{stored(1006), stored(1007)} << 1007;
        QTest::newRow("the same words shown before it was sent") << -1 << QJsonArray{stored(1006)} << -1;
        QTest::newRow("another member's") << -1 << QJsonArray{stored(1007, {{"id_user", 2}})} << -1;
        QTest::newRow("another ticket's") << -1 << QJsonArray{stored(1007, {{"id_issue", 101}})} << -1;
        QTest::newRow("a reply with the same words")
            << -1 << QJsonArray{stored(1007, {{"id_parent", 1005}, {"depth", 2}})} << -1;
        QTest::newRow("another file")
            << -1 << QJsonArray{stored(1007, {{"text", QString(kStoredHtml).replace("\"55\"", "\"56\"")}})} << -1;
        QTest::newRow("without the file")
            << -1 << QJsonArray{stored(1007, {{"text", "<div data-uid=\"s1\">Totals &amp; taxes are cut off</div>"}})}
            << -1;
        QTest::newRow("other words")
            << -1 << QJsonArray{stored(1007, {{"text", QString(kStoredHtml).replace("cut off", "right")}})} << -1;
        QTest::newRow("the first of two") << -1 << QJsonArray{stored(1008), stored(1009)} << 1008;
        QTest::newRow("a reply under its comment")
            << 1005 << QJsonArray{stored(1007), stored(1008, {{"id_parent", 1005}, {"depth", 2}})} << 1008;
        QTest::newRow("a reply under another comment")
            << 1005 << QJsonArray{stored(1008, {{"id_parent", 1004}, {"depth", 2}})} << -1;
    }
    void match()
    {
        QFETCH(int, parentId);
        QFETCH(QJsonArray, comments);
        QFETCH(int, found);
        CommentSendCheck::Sent sent;
        sent.ticketId = 102;
        sent.ticketNumber = 2;
        sent.parentId = parentId;
        sent.authorId = 1;
        sent.newestKnownId = 1006;
        sent.html = kSentHtml;
        QCOMPARE(CommentSendCheck::match(sent, comments), found);
    }

    // Only a read of the ticket's own discussion tells that the comment is not there: one that
    // holds another ticket's comments, a comment that names no ticket, or that lacks what the
    // discussion showed at the send, tells nothing.
    void discussionOfTheTicket_data()
    {
        QTest::addColumn<QJsonArray>("comments");
        QTest::addColumn<int>("newestKnownId");
        QTest::addColumn<bool>("ofTheTicket");
        QTest::newRow("its own, with what was shown") << QJsonArray{stored(1005), stored(1006)} << 1006 << true;
        QTest::newRow("its own, and the comment") << QJsonArray{stored(1006), stored(1007)} << 1006 << true;
        QTest::newRow("another ticket's")
            << QJsonArray{stored(1001, {{"id_issue", 101}}), stored(1002, {{"id_issue", 101}})} << 1006 << false;
        QTest::newRow("one of another ticket among its own")
            << QJsonArray{stored(1006), stored(1007, {{"id_issue", 101}})} << 1006 << false;
        QTest::newRow("naming no ticket") << QJsonArray{stored(1006), QJsonObject{{"id", 1007}, {"text", kStoredHtml}}}
                                          << 1006 << false;
        QTest::newRow("without what was shown") << QJsonArray{stored(1004), stored(1005)} << 1006 << false;
        QTest::newRow("empty, nothing shown before") << QJsonArray{} << 0 << true;
        QTest::newRow("empty, something shown before") << QJsonArray{} << 1006 << false;
    }
    void discussionOfTheTicket()
    {
        QFETCH(QJsonArray, comments);
        QFETCH(int, newestKnownId);
        CommentSendCheck::Sent sent;
        sent.ticketId = 102;
        sent.ticketNumber = 2;
        sent.authorId = 1;
        sent.newestKnownId = newestKnownId;
        sent.html = kSentHtml;
        QTEST(CommentSendCheck::isDiscussionOf(sent, comments), "ofTheTicket");
    }

    // The same words and files, whatever markup holds them.
    void sameComment()
    {
        QVERIFY(CommentSendCheck::sameComment(kSentHtml, kStoredHtml));
        QVERIFY(!CommentSendCheck::sameComment(kSentHtml, QString(kStoredHtml).replace("\"55\"", "\"56\"")));
        QVERIFY(!CommentSendCheck::sameComment(kSentHtml, QString(kStoredHtml).replace("cut off", "right")));
    }
};

TOVI_TEST_MAIN(TestCommentSendCheck)
#include "tst_commentsendcheck.moc"
