#include "CommentsFixture.h"
#include "TestSupport.h"

#include "comments/CommentMarkup.h"
#include "comments/LinkScript.h"
#include "comments/SafeTextDocument.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/CommentFile.h"
#include "gallery/DelayedPixmap.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

using Type = CommentItem::Type;
Q_DECLARE_METATYPE(QList<int>)

namespace {

const QString kImage = QStringLiteral(
    "<div class=\"bu-image-wrapper\" data-uid=\"img\"><img class=\"bu-image\" data-id=\"9002\" "
    "src=\"https://files.test/9002/medium.png\" width=\"640\" height=\"360\" alt=\"Screenshot-9002\" /> </div>");

QString linked(const QString& text)
{
    return LinkDetector::instance().linkify(text);
}

} // namespace

// The discussion rows built from comments: the section rules, the rows and their flags, the
// time-ago texts, link detection, and the rows kept apart and readable whatever the HTML holds.
class TestCommentsModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Globals::instance().hyperlinks().clear(); }

    // Section rules: what kind of row a section div makes.
    void sectionRules_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonArray>("files");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("fileId");     // -1: no file
        QTest::addColumn<QString>("html");   // the row's markup
        QTest::addColumn<bool>("hasCaption");

        const QJsonArray files{CommentsFixture::file(9002, "shot.png", false),
                               CommentsFixture::file(9003, "voice.ogg", true),
                               CommentsFixture::file(9004, "notes.pdf", false),
                               CommentsFixture::file(0, "zero.png", false)};
        QTest::newRow("rule") << "<div contenteditable=\"false\" data-uid=\"r\"><hr /></div>" << files
                              << int(Type::RuleRow) << -1 << "" << false;
        QTest::newRow("hr without contenteditable is a blank text row")
            << "<div data-uid=\"h\"><hr /></div>" << files << int(Type::HtmlRow) << -1 << "" << false;
        QTest::newRow("image") << kImage << files << int(Type::ImageRow) << 9002 << "" << false;
        QTest::newRow("class in capitals")
            << QString(kImage).replace("bu-image-wrapper", "BU-IMAGE-WRAPPER") << files << int(Type::ImageRow)
            << 9002 << "" << false;
        QTest::newRow("another class before bu-file")
            << "<div data-uid=\"f\"><a href=\"https://files.test/v.ogg\" class=\"x bu-file\" data-id=\"9003\">v.ogg</a></div>"
            << files << int(Type::AudioRow) << 9003 << "" << false;
        QTest::newRow("a file that is no voice message is text")
            << "<div data-uid=\"f\"><a href=\"https://files.test/n.pdf\" class=\"bu-file\" data-id=\"9004\">notes.pdf</a></div>"
            << files << int(Type::HtmlRow) << -1
            << "<div><a href=\"https://files.test/n.pdf\" class=\"bu-file\">notes.pdf</a></div>" << false;
        QTest::newRow("data-id that is no number looks up file 0")
            << QString(kImage).replace("data-id=\"9002\"", "data-id=\"x12\"") << files << int(Type::ImageRow) << 0
            << "" << false;
        QTest::newRow("missing file")
            << QString(kImage).replace("9002", "777") << files << int(Type::ImageRow) << -1 << "" << false;
        QTest::newRow("src, size and alt are not read")
            << QString(kImage).replace("https://files.test/9002/medium.png", "file:///etc/passwd") << files
            << int(Type::ImageRow) << 9002 << "" << false;
        QTest::newRow("video with caption")
            << "<div class=\"bu-video-wrapper\" data-uid=\"v\"><div class=\"bu-video-buttons-wrapper\"> <video "
               "class=\"bu-video\" data-id=\"9002\" width=\"640\" height=\"[360]\"><source type=\"video/mp4\"src=\"x\" />"
               "<a class=\"bu-video-fallback-link\" href=\"x\">  <img class=\"bu-video-fallback-img\" src=\"y\" /></a>  "
               "</video><div class=\"bu-video-comment\">Look <b>here</b></div></div></div>"
            << files << int(Type::VideoRow) << 9002 << "<div>Look <b>here</b></div>" << true;
        QTest::newRow("blank caption is dropped")
            << QString(kImage).replace("/> </div>", "/><div class=\"bu-image-comment\">  </div></div>") << files
            << int(Type::ImageRow) << 9002 << "" << false;
        QTest::newRow("text section keeps its allowed markup")
            << "<div data-uid=\"t\" onclick=\"x()\" style=\"color: red; position: fixed\">Hi <b>there</b></div>"
            << files << int(Type::HtmlRow) << -1 << "<div style=\"color: red;\">Hi <b>there</b></div>" << false;
        QTest::newRow("section without its closing tag shows what it holds")
            << "<div data-uid=\"t\">never closed" << files << int(Type::HtmlRow) << -1 << "<div>never closed</div>" << false;
    }
    void sectionRules()
    {
        QFETCH(QString, text);
        QFETCH(QJsonArray, files);
        CommentsFixture f;
        f.load({CommentsFixture::comment(1, 1, text, {{"comment_files", files}})});
        const QList<CommentItem> rows = f.sections();
        QCOMPARE(rows.size(), 1);
        const CommentItem item = rows.first();
        QTEST(item.type, "type");
        QFETCH(int, fileId);
        QCOMPARE(item.file ? item.file->id() : -1, fileId);
        QTEST(item.html, "html");
        QTEST(item.hasCaption, "hasCaption");
    }

    // The rows of whole discussions.
    void rows_data()
    {
        QTest::addColumn<QJsonArray>("comments");
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<int>>("lastInBlock");  // rows with the flag set

        using C = CommentsFixture;
        QTest::newRow("headers when author or depth changes")
            << QJsonArray{C::comment(1, 1, "<div>a</div>"), C::comment(2, 1, "<div>b</div>"),
                          C::comment(3, 2, "<div>c</div>"), C::comment(4, 2, "<div>d</div>", {{"depth", 2}})}
            << QList<int>{9, 1, 2, 2, 1, 2, 1, 2, 8} << QList<int>{2, 3, 5, 7};
        QTest::newRow("plain word without tags")
            << QJsonArray{C::comment(1, 1, "word")} << QList<int>{9, 1, 2, 8} << QList<int>{2};
        QTest::newRow("deleted comment, edited too")
            << QJsonArray{C::comment(1, 1, "<div>a</div>"),
                          C::comment(2, 1, "<div>gone</div>", {{"is_active", false}, {"is_edited", true}})}
            << QList<int>{9, 1, 2, 6, 8} << QList<int>{2, 3};
        QTest::newRow("system comment with sections is split")
            << QJsonArray{C::comment(1, 1, "<div>a</div><div>b</div>", {{"type", "system"}})}
            << QList<int>{9, 1, 2, 2, 8} << QList<int>{3};
        QTest::newRow("system comment without sections is a notice")
            << QJsonArray{C::comment(1, 1, "Status changed", {{"type", "system"}})}
            << QList<int>{9, 1, 6, 8} << QList<int>{2};
        QTest::newRow("blank line between texts")
            << QJsonArray{C::comment(1, 1, "<div>a</div><div><br /></div><div>b</div>")}
            << QList<int>{9, 1, 2, 2, 2, 8} << QList<int>{4};
        QTest::newRow("blank line, edited")
            << QJsonArray{C::comment(1, 1, "<div>a</div><div><br /></div><div>b</div>", {{"is_edited", true}})}
            << QList<int>{9, 1, 2, 2, 2, 11, 8} << QList<int>{5};
        QTest::newRow("text, image, text")
            << QJsonArray{C::comment(1, 1, "<div>a</div>" + kImage + "<div>b</div>",
                                     {{"comment_files", QJsonArray{C::file(9002, "s.png", false)}}})}
            << QList<int>{9, 1, 2, 3, 2, 8} << QList<int>{2, 4};
        QTest::newRow("text before a picture outside the sections")
            << QJsonArray{C::comment(1, 1, "Before the picture:" + kImage)} << QList<int>{9, 1, 2, 3, 8}
            << QList<int>{2, 3};
        QTest::newRow("paragraphs and lists between sections, white space makes none")
            << QJsonArray{C::comment(1, 1, "<div>a</div>\n  <p></p><ul><li>x</li></ul> <div>b</div><p>end</p>")}
            << QList<int>{9, 1, 2, 2, 2, 2, 8} << QList<int>{5};
        QTest::newRow("another client's paragraphs")
            << QJsonArray{C::comment(1, 1, "<p>One</p><p>Two</p>")} << QList<int>{9, 1, 2, 8} << QList<int>{2};
        QTest::newRow("no comments, no rows") << QJsonArray{} << QList<int>{} << QList<int>{};
    }
    void rows()
    {
        QFETCH(QJsonArray, comments);
        CommentsFixture f;
        f.load(comments);
        QTEST(f.types(), "types");
        QList<int> flagged;
        for (int i = 0; i < f.model.rowCount(); ++i) {
            if (f.row(i).lastInBlock)
                flagged << i;
        }
        QTEST(flagged, "lastInBlock");
    }

    void fixedMarkupAndRoles()
    {
        CommentsFixture f;
        f.load({CommentsFixture::comment(5, 1, "<div data-uid=\"u1\">x</div>", {{"is_edited", true}}),
                CommentsFixture::comment(6, 1, "<div>gone</div>", {{"is_active", false}}),
                CommentsFixture::comment(7, 2, "<p>One</p><p>Two</p>")});
        QCOMPARE(f.row(0).comment->id(), 5);
        QCOMPARE(f.row(f.model.rowCount() - 1).comment->id(), 7);
        QCOMPARE(f.row(3).html, QString("<div style='color:gray;'>edited</div>"));
        QCOMPARE(f.row(4).html, QString("<div style='color:green;font-style: italic;'>Comment deleted</div>"));
        QCOMPARE(f.row(6).html, QString("<p>One</p><p>Two</p>"));
        QCOMPARE(f.model.index(2).data().toString(),
                 QString("comment item id: 2, parent comment: 5, dataUid: u1, type: 2, html: <div>x</div>"));
        QVERIFY(!f.model.index(2).data(Qt::EditRole).isValid());
        QCOMPARE(f.model.flags(f.model.index(2)), Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
        QVERIFY(!f.model.index(99).data(Qt::UserRole).isValid());
    }

    void updateLastRow()
    {
        CommentsFixture f;
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        f.model.updateLastRow();
        QCOMPARE(changed.count(), 0);
        f.load({CommentsFixture::comment(1, 1, "<div>a</div>")});
        f.model.updateLastRow();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).toModelIndex().row(), f.model.rowCount() - 1);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), f.model.rowCount() - 1);
    }

    // A full update is announced around the reset; a changed comment reports only its rows;
    // appended comments ask for a reload.
    void updates()
    {
        CommentsFixture f;
        QStringList order;
        connect(&f.model, &CommentsModel::parsingStarted, this, [&] { order << "started"; });
        connect(&f.model, &QAbstractItemModel::modelAboutToBeReset, this, [&] { order << "reset"; });
        connect(&f.model, &QAbstractItemModel::modelReset, this, [&] { order << "done"; });
        connect(&f.model, &CommentsModel::parsingFinished, this, [&] { order << "finished"; });
        f.load({CommentsFixture::comment(1, 1, "<div>a</div><div>b</div>"), CommentsFixture::comment(2, 2, "<div>c</div>")});
        QCOMPARE(order, (QStringList{"started", "reset", "done", "finished"}));

        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        static_cast<Comment*>(f.comments.at(0))->files().setAll(QJsonArray{CommentsFixture::file(1, "x.png", false)});
        static_cast<CommentFile*>(static_cast<Comment*>(f.comments.at(0))->files().at(0))->setPreviewPixmap(QPixmap(4, 4));
        QVERIFY(changed.count() >= 2);
        for (const QList<QVariant>& args : changed)
            QCOMPARE(f.row(args.at(0).toModelIndex().row()).comment->id(), 1);

        QSignalSpy invalidate(&f.model, &CommentsModel::invalidate);
        const int rows = f.model.rowCount();
        f.comments.append(QJsonArray{CommentsFixture::comment(3, 2, "<div>d</div>")});
        QCOMPARE(invalidate.count(), 1);
        QCOMPARE(f.model.rowCount(), rows);
    }

    void timeAgo_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "just now";
        QTest::newRow("future") << -30 << "just now";
        QTest::newRow("59 s") << 59 << "59 sec";
        QTest::newRow("60 s") << 60 << "1 min";
        QTest::newRow("3599 s") << 3599 << "59 min";
        QTest::newRow("3600 s") << 3600 << "1 hr";
        QTest::newRow("a day less a second") << 86399 << "23 hr";
        QTest::newRow("a day") << 86400 << "1 day";
        QTest::newRow("two days less a second") << 172799 << "1 day";
        QTest::newRow("two days") << 172800 << "2 days";
    }
    void timeAgo()
    {
        QFETCH(int, age);
        Comment comment;
        comment.fromJson(CommentsFixture::comment(1, 1, "x", {{"dta_create", "2024-05-04 09:00:00"}}));
        const QDateTime created = comment.dtaCreate();
        QVERIFY(created.isValid());
        Globals::instance().options()->setServerTimeDifference(0);
        QTEST(CommentsModel::timeAgoText(&comment, created.addSecs(age)), "text");
        // The service's clock difference counts.
        Globals::instance().options()->setServerTimeDifference(60);
        QTEST(CommentsModel::timeAgoText(&comment, created.addSecs(age - 60)), "text");
        Globals::instance().options()->setServerTimeDifference(0);
    }

    void fileThumbnail()
    {
        QVERIFY(!CommentsModel::createFileThumbnail(this, nullptr));
        CommentFile file;
        file.fromJson(CommentsFixture::file(3, "a.png", false));
        QObject owner;
        DelayedPixmap* thumb = CommentsModel::createFileThumbnail(&owner, &file);
        QVERIFY(thumb);
        QCOMPARE(thumb->parent(), &owner);
        const QImage blank = thumb->pixmap().toImage();
        QVERIFY(!blank.isNull());
        QPixmap red(40, 40);
        red.fill(Qt::red);
        file.setPreviewPixmap(red);
        const QImage shown = thumb->pixmap().toImage();
        QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::red));
    }

    // Link detection as the rows need it.
    void linkDetection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("scheme kept") << "see https://example.org/a?b=1 now"
                                     << "see <a href=\"https://example.org/a?b=1\">https://example.org/a?b=1</a> now";
        QTest::newRow("http with trailing slash") << "http://x.test/"
                                                  << "<a href=\"http://x.test/\">http://x.test/</a>";
        QTest::newRow("bare domain") << "example.org and www.example.org" << "example.org and www.example.org";
        QTest::newRow("e-mail") << "mail a@b.org" << "mail a@b.org";
        QTest::newRow("phone") << "call +1 (555) 123-4567" << "call +1 (555) 123-4567";
        QTest::newRow("mention and hashtag") << "@sam #release" << "@sam #release";
        QTest::newRow("existing anchor") << "<a href=\"https://x.org\">https://x.org</a>"
                                         << "<a href=\"https://x.org\">https://x.org</a>";
        QTest::newRow("attributes are not text") << "<img src=\"https://x.org/a.png\">"
                                                 << "<img src=\"https://x.org/a.png\">";
        QTest::newRow("https: before an anchor") << "see https:<a href=\"//x.org/p\">x.org/p</a>"
                                                 << "see <a href=\"https://x.org/p\">x.org/p</a>";
        QTest::newRow("other scheme") << "on smb://host/share" << "on <a href=\"smb://host/share\">smb://host/share</a>";
        QTest::newRow("ampersand") << "https://x.org/s?q=1&amp;lang=en"
                                   << "<a href=\"https://x.org/s?q=1&lang=en\">https://x.org/s?q=1&amp;lang=en</a>";
        QTest::newRow("IPv4") << "at 192.168.0.1 now" << "at <a href=\"http://192.168.0.1\">192.168.0.1</a> now";
        QTest::newRow("in a section") << "<div data-uid=\"a\">go https://x.org</div>"
                                      << "<div data-uid=\"a\">go <a href=\"https://x.org\">https://x.org</a></div>";
    }
    void linkDetection()
    {
        QFETCH(QString, text);
        LinkDetector::instance().clearCache();
        QTEST(linked(text), "expected");
        // The same text again gives the same, from the cache now.
        QTEST(*LinkDetector::instance().known(text), "expected");
        QTEST(linked(text), "expected");
    }

    // The rows' link records hold what the row shows, so that the text is found in the layout
    // and the address opens as written.
    void linkRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("linkText");
        QTest::newRow("ampersand") << "<div data-uid=\"u\">q https://x.org/s?q=1&amp;lang=en</div>"
                                   << "https://x.org/s?q=1&lang=en" << "https://x.org/s?q=1&lang=en";
        QTest::newRow("inner tags") << "<div data-uid=\"u\"><a href=\"https://x.org\">a <b>bold</b> link</a></div>"
                                    << "https://x.org" << "a bold link";
        QTest::newRow("other scheme opens nothing") << "<div data-uid=\"u\">smb://host/share</div>" << ""
                                                    << "smb://host/share";
        QTest::newRow("script link opens nothing")
            << "<div data-uid=\"u\"><a href=\"javascript:alert(1)\">x</a></div>" << "" << "x";
    }
    void linkRecords()
    {
        QFETCH(QString, text);
        CommentsFixture f;
        f.load({CommentsFixture::comment(1, 1, text)});
        const CommentItem item = f.sections().first();
        const QHash<int, CommentItem::Hyperlink> links = Globals::instance().hyperlinks().value(item.key());
        QCOMPARE(links.size(), 1);
        const CommentItem::Hyperlink link = links.constBegin().value();
        QTEST(link.url, "url");
        QTEST(link.text, "linkText");
        const QString shown = SafeTextDocument::plainText(item.html);
        QCOMPARE(shown.mid(links.constBegin().key(), link.text.size()), link.text);
    }

    // Rows without a uid keep their links apart: a click on one never opens the other's link.
    void rowsWithoutUidKeepTheirOwnLinks()
    {
        CommentsFixture f;
        f.load({CommentsFixture::comment(1, 1, "<div>first https://one.test</div><div>plain</div>"),
                CommentsFixture::comment(2, 2, "<div>second https://two.test</div>"),
                CommentsFixture::comment(3, 2, "Loose text https://three.test" + kImage)});
        QStringList keys;
        QStringList urls;
        for (const CommentItem& item : f.sections()) {
            QVERIFY(item.dataUid.isEmpty() || item.dataUid == "img");
            QVERIFY(!keys.contains(item.key()));
            keys << item.key();
            for (const CommentItem::Hyperlink& link : Globals::instance().hyperlinks().value(item.key()))
                urls << link.url;
        }
        QCOMPARE(urls, (QStringList{"https://one.test", "https://two.test", "https://three.test"}));
        QVERIFY(!Globals::instance().hyperlinks().contains(QString()));
    }

    // Rows come at once; links the detector has not seen arrive later and replace the rows.
    void linksArriveLater()
    {
        CommentsFixture f;
        LinkDetector::instance().clearCache();
        const QString text = QStringLiteral("<div data-uid=\"late\">see https://late.test/%1</div>")
                                 .arg(QRandomGenerator::global()->generate());
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        f.load({CommentsFixture::comment(1, 1, text)}, false);
        QCOMPARE(f.sections().first().html.count("<a "), 0);
        QVERIFY(QTest::qWaitFor([&] { return changed.count() > 0; }, 20000));
        QCOMPARE(f.sections().first().html.count("<a "), 1);
        QCOMPARE(Globals::instance().hyperlinks().value("1:late").size(), 1);
        // Known now: the next build has them at once.
        changed.clear();
        f.load({CommentsFixture::comment(1, 1, text)}, false);
        QCOMPARE(f.sections().first().html.count("<a "), 1);
        QCOMPARE(LinkDetector::instance().pendingCount(), 0);
    }

    // A comment without sections gets its links like any other, in place.
    void linksInACommentWithoutSections()
    {
        CommentsFixture f;
        LinkDetector::instance().clearCache();
        const QString text = QStringLiteral("x http://a.test/%1").arg(QRandomGenerator::global()->generate());
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        f.load({CommentsFixture::comment(1, 1, text)});
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.types(), (QList<int>{9, 1, 2, 8}));
        const CommentItem item = f.sections().first();
        QCOMPARE(item.html.count("<a "), 1);
        QCOMPARE(Globals::instance().hyperlinks().value(item.key()).size(), 1);
    }

    // Whatever the prefilter lets pass without the script, the script would have left alone.
    void prefilterNeverSkipsALink()
    {
        const QStringList pieces = {"text ", "http://a.test/x", "smb://h/s", "ftp:", ":", "a:b.c", "1.2", "10.0.0.1",
                                    "<b>", "</b>", "<a href=\"https://x.test\">", "</a>", "<img src=\"https://i.test/a\">",
                                    "<p title='x:y 1.2'>", "<div data-uid=\"u\">", "</div>", " ", "&amp;", "www.x.org",
                                    "<", ">", "\"", "'", "=", "<x y=1 http://q.test>", "mailto:a@b.c"};
        QRandomGenerator random(20240515);
        LinkScript script;
        int skipped = 0;
        for (int round = 0; round < 400; ++round) {
            QString text;
            const int length = random.bounded(1, 12);
            for (int i = 0; i < length; ++i)
                text += pieces.at(random.bounded(pieces.size()));
            if (LinkDetector::mayHaveLinks(text))
                continue;
            ++skipped;
            QCOMPARE(script.linkify(text), text);
        }
        QVERIFY(skipped > 20);
    }

    // A script that fails, or answers with something else than a text, leaves the text as it was.
    void scriptFailuresKeepTheText_data()
    {
        QTest::addColumn<QString>("module");
        QTest::newRow("throws") << "export function linkify(t) { throw new Error('the error text'); }";
        QTest::newRow("no text") << "export function linkify(t) { return 42; }";
        QTest::newRow("nothing") << "export function linkify(t) { }";
        QTest::newRow("no function") << "export const linkify = 3;";
        QTest::newRow("does not parse") << "export function linkify(t) { return t +; }";
    }
    void scriptFailuresKeepTheText()
    {
        QFETCH(QString, module);
        QTemporaryDir dir;
        const QString path = dir.filePath("broken.mjs");
        QVERIFY(tovi::test::writeFile(path, module.toUtf8()));
        LinkScript script(path);
        const QString text = QStringLiteral("<div>see https://x.test</div>");
        QCOMPARE(script.linkify(text), text);
        QCOMPARE(script.linkify(text), text);
    }

    void allowList_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        QTest::newRow("formatting, lists, breaks, links, pictures")
            << "<b>b</b><i>i</i><u>u</u><s>s</s><ul><li>one</li></ul><ol><li>two</li></ol>a<br>b<hr>"
               "<a href=\"https://x.test/?a=1&amp;b=2\" class=\"bu-file\" target=\"_blank\">l</a>"
               "<img src=\"https://x.test/p.png\" width=\"20\" height=\"10\" alt=\"p\">"
            << "<b>b</b><i>i</i><u>u</u><s>s</s><ul><li>one</li></ul><ol><li>two</li></ol>a<br />b<hr />"
               "<a href=\"https://x.test/?a=1&amp;b=2\" class=\"bu-file\">l</a>"
               "<img src=\"https://x.test/p.png\" width=\"20\" height=\"10\" alt=\"p\" />";
        QTest::newRow("elements that load or run go with their content")
            << "<script>alert(1)</script><style>p{}</style><link rel=\"stylesheet\" href=\"/x\"><meta charset=\"x\">"
               "<object data=\"/x\">obj</object><iframe src=\"/x\"></iframe><video><source src=\"/x\"></video>ok"
            << "ok";
        QTest::newRow("event attributes and other styles")
            << "<span onmouseover=\"x()\" style=\"color:#ff0000;background:url(/x);font-weight:bold;font-style:italic;"
               "text-decoration:underline;position:absolute\">t</span>"
            << "<span style=\"color: #ff0000; font-weight: bold; font-style: italic; text-decoration: underline;\">t</span>";
        QTest::newRow("style values of other forms")
            << "<span style=\"color: url(/x); font-weight: expression(1)\">t</span>" << "<span>t</span>";
        QTest::newRow("pictures from elsewhere") << "<img src=\"/dev/zero\"><img src=\"file:///x.png\"><img src=\"a.png\">"
                                                    "<img src=\"data:image/png;base64,AAAA\"><img src=\"qrc:/x.png\">x"
                                                 << "x";
        QTest::newRow("picture sides bounded")
            << "<img src=\"https://x.test/p.png\" width=\"99999\" height=\"ten\">"
            << "<img src=\"https://x.test/p.png\" width=\"4096\" />";
        QTest::newRow("links of other schemes keep their text")
            << "<a href=\"javascript:x()\">j</a><a href=\"file:///etc\">f</a><a href=\"mailto:a@b.c\">m</a>"
            << "<a>j</a><a>f</a><a href=\"mailto:a@b.c\">m</a>";
        QTest::newRow("tables give way to their content")
            << "<table><tr><td>a</td><td colspan=\"100000\">b</td></tr></table>" << "<div>a b </div>";
        QTest::newRow("unknown elements give way") << "<section><x-y>in</x-y></section>" << "in";
        QTest::newRow("font keeps its colour") << "<font color=\"red\" face=\"x\" size=\"99\">f</font>"
                                               << "<font color=\"red\">f</font>";
        QTest::newRow("text escaped, line breaks as blanks outside pre")
            << "a &lt;b&gt; &amp; \"q\"\nnext<pre>x\n y</pre>" << "a &lt;b&gt; &amp; \"q\" next<pre>x\n y</pre>";
        QTest::newRow("comments dropped") << "a<!-- <img src=x> -->b" << "ab";
    }
    void allowList()
    {
        QFETCH(QString, html);
        QTEST(CommentMarkup::reduce(html), "expected");
    }

    // Markup nested deeper than the parser handles quickly is shown as its text. The bound only
    // catches a parse that runs away with the depth; what a build costs is a figure of
    // bench_discussion_markup.
    void deepNesting()
    {
        CommentsFixture f;
        QElapsedTimer timer;
        timer.start();
        f.load({CommentsFixture::comment(1, 1, QStringLiteral("<div>").repeated(20000) + "deep"),
                CommentsFixture::comment(2, 1, QStringLiteral("<b><i>").repeated(100) + "fine")});
        QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
        const QList<CommentItem> rows = f.sections();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(SafeTextDocument::plainText(rows.at(0).html), QString("deep"));
        QCOMPARE(SafeTextDocument::plainText(rows.at(1).html), QString("fine"));
        QVERIFY(rows.at(1).html.count("<b>") <= CommentMarkup::kMaxDepth);
    }
};

TOVI_TEST_MAIN(TestCommentsModel)
#include "tst_commentsmodel.moc"
