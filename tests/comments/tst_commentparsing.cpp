#include "CommentsFixture.h"
#include "TestSupport.h"

#include "comments/CommentMarkup.h"
#include "comments/CommentReader.h"
#include "comments/DiscussionBudget.h"
#include "comments/SafeTextDocument.h"
#include "core/Globals.h"
#include "kits/QGumboDocument.h"

#include <QSignalSpy>

using Type = CommentItem::Type;
using C = CommentsFixture;

namespace {

// The parse of the markup, as the discussion makes it.
struct Parsed {
    bool flattened = false;
    int elements = 0;
    int deepest = 0;
};

Parsed parsed(const QString& html)
{
    const QGumboDocument document = QGumboDocument::parse(html);
    Parsed result;
    result.flattened = document.isFlattened();
    // Iterative, as everything that walks a document must be.
    std::vector<std::pair<QGumboNode, int>> stack{{document.rootNode(), 1}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        ++result.elements;
        result.deepest = std::max(result.deepest, depth);
        for (const QGumboNode& child : node.children())
            stack.emplace_back(child, depth + 1);
    }
    return result;
}

QString repeated(const QString& piece, int times)
{
    return piece.repeated(times);
}

// Formatting elements of differing attributes left open in a paragraph, then many paragraphs:
// HTML5 makes every one of them again inside each later paragraph.
QString rebuiltFormatting(int open, int paragraphs, const QString& closer = QStringLiteral("</p>"))
{
    QString html = QStringLiteral("<p>");
    for (int i = 0; i < open; ++i)
        html += QStringLiteral("<b id=\"b%1\">").arg(i);
    html += closer;
    return html + repeated(QStringLiteral("<p>x</p>"), paragraphs);
}

} // namespace

// Comment markup comes from other members: whatever it holds, parsing it for the discussion
// takes bounded time and memory, never exhausts the stack, and the rest of the discussion stays.
class TestCommentParsing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Globals::instance().hyperlinks().clear(); }

    // Markup that nests or multiplies past what the parser may build is taken as text; what
    // people write is parsed as markup.
    void boundedShapes_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("flattened");
        // Shapes that fooled the depth count: each end tag closes nothing, so the parser nests
        // every start tag in the one before.
        QTest::newRow("div and a stray end tag") << repeated("<div></p>", 100000) << true;
        QTest::newRow("span and an end tag of another name") << repeated("<span></x>", 100000) << true;
        QTest::newRow("self-closing div") << repeated("<div/>", 100000) << true;
        QTest::newRow("end tag inside a value written after a blank")
            << repeated("<div title= \"</div>\">", 100000) << true;
        QTest::newRow("end tag hidden in an abrupt comment") << repeated("<div><!--></div>-->", 100000) << true;
        QTest::newRow("raw text inside svg") << "<svg><style>" + repeated("<div>", 100000) << true;
        QTest::newRow("end tag of a look-alike name") << repeated(QStringLiteral("<kbd></\u212Abd>"), 100000) << true;
        QTest::newRow("end tag past a special element") << repeated("<span><div></span>", 30000) << true;
        QTest::newRow("formatting end tag past a block") << repeated("<b><div></b>", 30000) << true;
        QTest::newRow("end tag past a table") << repeated("<div><table><td></div>", 30000) << true;
        QTest::newRow("body end tags") << repeated("<div></body>", 30000) << true;
        // Shapes that build elements again for every later text.
        QTest::newRow("formatting elements rebuilt in each paragraph") << rebuiltFormatting(200, 20000) << true;
        QTest::newRow("formatting rebuilt in each division")
            << rebuiltFormatting(60, 20000, QStringLiteral("<div>")).replace("<p>x</p>", "<div>x</div>") << true;
        QTest::newRow("more tags than a comment has") << repeated("<br>", QGumboDocument::kMaxTags + 1) << true;

        // What people write.
        QTest::newRow("sections") << repeated("<div><span style=\"font-weight:600;\">a</span> <a href=\"https://x\">"
                                              "l</a> <b>b</b> <i>i</i></div>\n", 4000)
                                  << false;
        QTest::newRow("unclosed paragraphs and items") << repeated("<p>a<li>b", 3000) << false;
        QTest::newRow("bold left open in paragraphs") << repeated("<p><b>x</p>", 3000) << false;
        QTest::newRow("tables") << repeated("<table><tr><td>a</td><td><b>b</b></td></tr></table>", 2000) << false;
        QTest::newRow("nesting of 200") << repeated("<div>", 200) + "x" + repeated("</div>", 200) << false;
        QTest::newRow("a million characters") << "<div>" + QString(1000000, 'x') + "</div>" << false;
    }
    void boundedShapes()
    {
        QFETCH(QString, html);
        QFETCH(bool, flattened);
        const Parsed result = parsed(html);
        QCOMPARE(result.flattened, flattened);
        // The text stays readable either way, and what the tree holds is bounded.
        QVERIFY(result.deepest <= 2 * QGumboDocument::kMaxNesting);
        QVERIFY(result.elements <= QGumboDocument::kNodesPerTag * (html.count('<') + 1) + QGumboDocument::kSpareNodes);
    }

    // A parse that builds past its node budget is abandoned and read as text.
    void parseBeyondItsNodeBudgetIsText()
    {
        // Within the counted shape (eight formatting elements left open), but each later text
        // builds more elements than its tags.
        const QString html = rebuiltFormatting(QGumboDocument::kMaxFormatting, 20000);
        QCOMPARE(QGumboDocument::shapeOf(html, QGumboDocument::kMaxNesting, QGumboDocument::kMaxFormatting).formatting,
                 QGumboDocument::kMaxFormatting);
        const QGumboDocument document = QGumboDocument::parse(html);
        QVERIFY(document.wasAbandoned());
        QVERIFY(document.isFlattened());
        const QList<QGumboNode> bodies = document.rootNode().elementsByTagName("body");
        QCOMPARE(bodies.size(), 1);
        QCOMPARE(bodies.first().children().size(), 0);
    }

    // The pre-scan counts what the tree builder keeps: closed formatting elements do not count,
    // alike ones count three times at most, an "a" closes the one before.
    void formattingCount_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("formatting");
        QTest::newRow("closed") << repeated("<b>x</b><i>y</i>", 100) << 1;
        QTest::newRow("alike left open") << repeated("<p><b>x</p>", 100) << 3;
        QTest::newRow("differing left open") << "<p><b id=1><b id=2><b id=3><b id=4></p>" << 4;
        QTest::newRow("links left open") << repeated("<a href=\"x\">y", 100) << 1;
        QTest::newRow("kept past a table") << "<b id=1><table><td></b></b><b id=2>" << 2;
    }
    void formattingCount()
    {
        QFETCH(QString, html);
        QFETCH(int, formatting);
        QCOMPARE(QGumboDocument::shapeOf(html, 1000, 1000).formatting, formatting);
    }

    // A comment too large to show (a composer's section a line, five megabytes of them) is one
    // notice row; the comments around it keep their rows.
    void tooLargeCommentIsANotice()
    {
        const QString text = QStringLiteral("<div>a line of a very long comment</div>").repeated(5 * 1024 * 1024 / 39);
        QVERIFY(text.size() > CommentMarkup::kMaxCommentChars);
        CommentsFixture f;
        f.load({CommentsFixture::comment(1, 2, "<div data-uid=\"a1\">before</div>"), CommentsFixture::comment(2, 3, text),
                CommentsFixture::comment(3, 2, "<div data-uid=\"c1\">after</div>")});
        const QList<CommentItem> rows = f.sections();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).dataUid, QString("a1"));
        QCOMPARE(rows.at(1).type, int(Type::NoticeRow));
        QCOMPARE(rows.at(1).comment->id(), 2);
        QCOMPARE(SafeTextDocument::plainText(rows.at(1).html),
                 CommentMarkup::tooLargeNotice(text.size()) + "\n" + CommentsModel::moreText());
        QVERIFY(rows.at(1).opensMore);
        QCOMPARE(rows.at(2).dataUid, QString("c1"));
        QCOMPARE(LinkDetector::instance().pendingCount(), 0);

        // Asked for, its beginning is read on the worker and shown, within a comment's share,
        // with the notice that offers the rest.
        QSignalSpy rebuilt(&f.model, &CommentsModel::parsingFinished);
        f.model.showMore(rows.at(1).comment);
        QVERIFY(QTest::qWaitFor([&] { return rebuilt.count() > 0 && f.model.readingCount() == 0; }, 60000));
        QList<CommentItem> shown;
        int cost = 0;
        for (const CommentItem& item : f.sections()) {
            if (item.comment->id() == 2) {
                shown << item;
                cost += item.cost;
            }
        }
        QVERIFY(shown.size() > 1);
        QVERIFY2(cost <= DiscussionBudget::kCommentCost, qPrintable(QString::number(cost)));
        QVERIFY(SafeTextDocument::plainText(shown.first().html).startsWith("a line of a very long comment"));
        QCOMPARE(shown.last().type, int(Type::NoticeRow));
        QVERIFY(shown.last().opensMore);
        QVERIFY(SafeTextDocument::plainText(shown.last().html).startsWith("The rest of this comment is not shown yet"));
        QCOMPARE(f.sections().last().dataUid, QString("c1"));
    }

    // A section or caption whose end tag is missing shows what can be read of it.
    void sectionWithoutEndTag_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the only section") << "<div data-uid=\"s1\">written without its end" << int(Type::HtmlRow)
                                          << "written without its end";
        QTest::newRow("the last section") << "<div data-uid=\"s0\">first</div><div data-uid=\"s1\">then <b>this</b>"
                                          << int(Type::HtmlRow) << "then this";
        QTest::newRow("sections inside an open one") << "<div data-uid=\"s1\">one<div>two</div><div>three</div>"
                                                     << int(Type::HtmlRow) << "one\ntwo\nthree";
        QTest::newRow("a caption") << "<div class=\"bu-image-wrapper\" data-uid=\"s1\"><img class=\"bu-image\" "
                                      "data-id=\"9\" src=\"https://files.test/9.png\" /><div class=\"bu-image-comment\">"
                                      "the caption"
                                   << int(Type::ImageRow) << "the caption";
    }
    void sectionWithoutEndTag()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(QString, shown);
        CommentsFixture f;
        f.load({CommentsFixture::comment(1, 2, text, {{"comment_files", QJsonArray{CommentsFixture::file(9, "p.png", false)}}})});
        const QList<CommentItem> rows = f.sections();
        const auto it = std::find_if(rows.begin(), rows.end(), [](const CommentItem& item) { return item.dataUid == "s1"; });
        QVERIFY(it != rows.end());
        QCOMPARE(it->type, type);
        QCOMPARE(SafeTextDocument::plainText(it->html).trimmed(), shown);
    }

    // Markup that costs the parser most within its bounds (formatting made again in every
    // paragraph until the node budget gives up; nesting as deep as allowed, then tags up to their
    // bound) is read on a worker: the discussion is built at once with a notice in its place,
    // the GUI thread's timer keeps firing while it is read, and then its rows come. Built again
    // (a new comment arrives), it is not read again.
    void hostileDiscussionReadOffTheGuiThread()
    {
        QString deep = repeated("<div>", QGumboDocument::kMaxNesting - 8);
        deep += repeated("<span>x</span>", QGumboDocument::kMaxTags / 2 - 600) + "deep end";
        const QString rebuilt = rebuiltFormatting(QGumboDocument::kMaxFormatting, 20000) + "rebuilt end";
        QVERIFY(deep.size() > CommentReader::kReadNowChars && rebuilt.size() > CommentReader::kReadNowChars);
        CommentReader::instance().clearCache();
        CommentsFixture f;
        const QJsonArray comments{C::comment(1, 2, "<div data-uid=\"a1\">before</div>"), C::comment(2, 3, rebuilt),
                                  C::comment(3, 2, "<div data-uid=\"b1\">between</div>"), C::comment(4, 3, deep),
                                  C::comment(5, 2, "<div data-uid=\"c1\">after</div>")};
        int ticks = 0;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
        timer.start();
        f.load(comments, false);
        // Built without the parse: the ordinary comments show, notices hold the others' places.
        QCOMPARE(f.model.readingCount(), 2);
        QList<CommentItem> rows = f.sections();
        QCOMPARE(rows.size(), 5);
        for (int i : {1, 3}) {
            QCOMPARE(rows.at(i).type, int(Type::NoticeRow));
            QVERIFY(rows.at(i).html.contains(CommentsModel::readingNotice().toHtmlEscaped()));
        }
        QCOMPARE(rows.at(2).dataUid, QString("b1"));
        const int before = ticks;
        QVERIFY(QTest::qWaitFor([&f] { return f.model.readingCount() == 0; }, 60000));
        timer.stop();
        qInfo() << "the timer fired" << ticks - before << "times while the markup was read";
        QVERIFY(ticks - before > 0);
        rows = f.sections();
        QCOMPARE(rows.size(), 5);
        QCOMPARE(rows.at(0).dataUid, QString("a1"));
        QCOMPARE(rows.at(2).dataUid, QString("b1"));
        QCOMPARE(rows.at(4).dataUid, QString("c1"));
        QVERIFY(SafeTextDocument::plainText(rows.at(1).html).trimmed().endsWith("rebuilt end"));
        QVERIFY(SafeTextDocument::plainText(rows.at(3).html).trimmed().endsWith("deep end"));

        // A rebuild takes what was read: no notice, nothing asked of the worker.
        f.load(comments, false);
        QCOMPARE(f.model.readingCount(), 0);
        QCOMPARE(CommentReader::instance().pendingCount(), 0);
        QVERIFY(SafeTextDocument::plainText(f.sections().at(3).html).trimmed().endsWith("deep end"));
    }

    // The comment changed while its first text was being read: the later text's rows stay.
    void laterRebuildWins()
    {
        CommentReader::instance().clearCache();
        // Read on the worker, and shown whole.
        const QString first = "<div data-uid=\"v\">" + repeated("<p>first version</p>", 2000) + "</div>";
        const QString second = "<div data-uid=\"v\">" + repeated("<p>second version</p>", 2000) + "</div>";
        CommentsFixture f;
        f.load({C::comment(1, 2, first)}, false);
        f.load({C::comment(1, 2, second)});
        QTest::qWait(100);
        const QList<CommentItem> rows = f.sections();
        QCOMPARE(rows.size(), 1);
        QVERIFY(SafeTextDocument::plainText(rows.at(0).html).trimmed().endsWith("second version"));
    }

    // Through the discussion: a hostile comment shows as text, the comments around it keep
    // their sections, and the process survives opening it again.
    void hostileCommentInADiscussion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("deep nesting behind stray end tags") << repeated("<div></p>", 200000) + "deep";
        QTest::newRow("rebuilt formatting") << rebuiltFormatting(200, 20000) + "rebuilt";
    }
    void hostileCommentInADiscussion()
    {
        QFETCH(QString, text);
        for (int round = 0; round < 2; ++round) {
            CommentsFixture f;
            f.load({CommentsFixture::comment(1, 2, "<div data-uid=\"a1\">before</div><div data-uid=\"a2\">two</div>"),
                    CommentsFixture::comment(2, 3, text),
                    CommentsFixture::comment(3, 2, "<div data-uid=\"c1\">after</div>")});
            const QList<CommentItem> rows = f.sections();
            QCOMPARE(rows.size(), 4);
            QCOMPARE(rows.at(0).dataUid, QString("a1"));
            QCOMPARE(rows.at(1).dataUid, QString("a2"));
            QCOMPARE(rows.at(2).type, int(Type::HtmlRow));
            QCOMPARE(rows.at(2).comment->id(), 2);
            QVERIFY(SafeTextDocument::plainText(rows.at(2).html).trimmed().endsWith(text.right(4)));
            // Its text, not the elements a parser would build from it.
            QVERIFY2(rows.at(2).html.size() < text.size(), qPrintable(QString::number(rows.at(2).html.size())));
            QCOMPARE(rows.at(3).dataUid, QString("c1"));
        }
    }
};

TOVI_TEST_MAIN(TestCommentParsing)
#include "tst_commentparsing.moc"
