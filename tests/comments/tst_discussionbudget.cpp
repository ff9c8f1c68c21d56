// What a discussion lays out on the GUI thread, whatever its comments hold: rows held within the
// budget with a notice for what is left out, long words broken, measuring spread over turns of
// the event loop while the list keeps its place, pictures fetched once each and at most so many
// a discussion, downloads given up when the discussion is left, link detection bounded. Offscreen,
// at a 15 px font; the pictures come from a server of the test's own on loopback.

#include "DiscussionFixture.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "comments/DiscussionBudget.h"
#include "comments/SafeTextDocument.h"
#include "widgets/ImageDownloader.h"

#include <QRegularExpression>
#include <QSignalSpy>

using Type = CommentItem::Type;
using C = CommentsFixture;
using B = DiscussionBudget;

namespace {

QString repeated(const QString& text, int times)
{
    return text.repeated(times);
}

// The cost of the rows of comment `id`, without the notice that may follow them.
int commentCost(const CommentsFixture& data, int id)
{
    int cost = 0;
    for (const CommentItem& item : data.sections()) {
        if (item.comment && item.comment->id() == id && item.type != Type::NoticeRow)
            cost += B::kRowCost + B::cost(item.html);
    }
    return cost;
}

QString noticeOf(const CommentsFixture& data, int id)
{
    for (const CommentItem& item : data.sections()) {
        if (item.comment && item.comment->id() == id && item.type == Type::NoticeRow)
            return SafeTextDocument::plainText(item.html).trimmed();
    }
    return QString();
}

// The longest run of characters (a surrogate pair counting one) without a blank or a break
// opportunity in the text.
int longestRun(const QString& text)
{
    int longest = 0;
    int run = 0;
    for (const QChar c : text) {
        if (c.isLowSurrogate())
            continue;
        if (c.isSpace() || c == QChar(0x200B)) {
            run = 0;
        } else {
            ++run;
            longest = qMax(longest, run);
        }
    }
    return longest;
}

int pictureCount(const QString& html)
{
    return html.count(QStringLiteral("<img "));
}

// What the rows of comment `id` show, without blanks and the breaks put into long words; every
// row within one layout's cost.
QString shownText(const CommentsFixture& data, int id)
{
    QString shown;
    for (const CommentItem& item : data.sections()) {
        if (item.comment && item.comment->id() == id) {
            if (item.cost > B::kPieceCost)
                return QStringLiteral("(a row of cost %1)").arg(item.cost);
            shown += SafeTextDocument::plainText(item.html);
        }
    }
    return shown.remove(QRegularExpression(QStringLiteral("[\\s\\x{200B}]")));
}

QString textWithoutBlanks(const QString& html)
{
    return SafeTextDocument::plainText(html).remove(QRegularExpression(QStringLiteral("\\s")));
}

} // namespace

class TestDiscussionBudget : public QObject
{
    Q_OBJECT

    TestHttpServer m_server;

    // Lays the list out and waits until no row's height is an estimate.
    static bool settle(DiscussionFixture& f)
    {
        f.view->doItemsLayout();
        return QTest::qWaitFor([&f] { return f.delegate->estimatedCount() == 0; }, 30000);
    }

private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
        QSettings().setValue("AppSettings/scaleFactor", 100);
        QVERIFY(m_server.listen());
    }
    void init() { Globals::instance().hyperlinks().clear(); }

    // ---- Markup within a cost ----

    void fit_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<int>("maxCost");
        QTest::addColumn<bool>("cut");
        QTest::newRow("words, whole") << "<div>" + repeated("word ", 100) + "</div>" << 1000 << false;
        QTest::newRow("words, cut") << "<div>" + repeated("word <b>bold</b> ", 400) + "</div>" << 700 << true;
        QTest::newRow("references, cut") << "<p>" + repeated("&amp;&lt;&#x263A;", 500) + "</p>" << 300 << true;
        QTest::newRow("one long word") << "<div>" + repeated("a", 100000) + "</div>" << 4000 << true;
        QTest::newRow("wide text") << "<div>" + repeated(QString::fromUtf8("漢字のテキスト"), 1000) + "</div>" << 600
                                   << true;
        QTest::newRow("surrogate pairs") << "<div>" + repeated(QString::fromUtf8("😀"), 1000) + "</div>" << 301 << true;
    }
    void fit()
    {
        QFETCH(QString, markup);
        QFETCH(int, maxCost);
        const B::Fitted fitted = B::fit(markup, maxCost);
        QTEST(fitted.cut, "cut");
        QVERIFY2(fitted.cost <= maxCost, qPrintable(QString::number(fitted.cost)));
        QCOMPARE(fitted.cost, B::cost(fitted.markup));
        // Cut between tokens: every tag closed, no reference or surrogate pair split.
        QCOMPARE(fitted.markup.count('<'), fitted.markup.count('>'));
        QVERIFY(!fitted.markup.contains(QRegularExpression("&[#a-zA-Z0-9]*[^#a-zA-Z0-9;]")));
        QVERIFY(!fitted.markup.at(fitted.markup.size() - 1).isHighSurrogate());
        const QString shown = SafeTextDocument::plainText(fitted.markup).remove(QChar(0x200B));
        const QString whole = SafeTextDocument::plainText(markup);
        if (fitted.cut) {
            QVERIFY(shown.endsWith(QChar(0x2026)));
            QVERIFY2(whole.startsWith(shown.chopped(1)), qPrintable(shown.right(40)));
        } else {
            QCOMPARE(shown, whole);
        }
        QVERIFY(longestRun(SafeTextDocument::plainText(fitted.markup)) <= B::kMaxRunLength);
    }

    void costOfMarkup()
    {
        QCOMPARE(B::cost("abc def"), 7);
        QCOMPARE(B::cost("<b>abc</b>"), 3 + B::kElementCost);
        QCOMPARE(B::cost("a&amp;b"), 3);
        QCOMPARE(B::cost(QString::fromUtf8("漢字")), 2 * B::kWideCharCost);
        QCOMPARE(B::cost("<img src=\"https://a.test/p.png\" />"), B::kPictureCost);
        // Every direction control, as a character or a reference.
        for (const ushort control : {0x200E, 0x200F, 0x061C, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067,
                                     0x2068, 0x2069})
            QCOMPARE(B::cost(QString(QChar(control))), B::kDirectionCost);
        QCOMPARE(B::cost("a&#x2067;b&#8238;"), 2 + 2 * B::kDirectionCost);
    }

    // ---- Pieces ----

    void split_data()
    {
        QTest::addColumn<QString>("markup");
        QTest::addColumn<int>("pieceCost");
        QTest::newRow("within") << "<div>a few words</div>" << 4096;
        QTest::newRow("words") << "<div>" + repeated("lorem ipsum dolor ", 3000) + "</div>" << 4096;
        QTest::newRow("formatting across cuts")
            << "<div><b>" + repeated("bold words ", 2000) + "</b> <a href=\"https://a.test/\">" + repeated("link text ", 800)
                   + "</a> <i>end</i></div>"
            << 2048;
        QTest::newRow("paragraphs") << "<div>" + repeated("<p>a short paragraph here</p>", 2000) + "</div>" << 4096;
        QTest::newRow("wide text") << "<div>" + repeated(QString::fromUtf8("漢字のテキスト"), 3000) + "</div>" << 4096;
        QTest::newRow("direction controls") << "<div>" + repeated(QString(QChar(0x2067)) + "ab ", 2000) + "</div>"
                                            << 4096;
    }
    // Every piece within the cost (its cost what `cost` says), its elements closed, the next one
    // opening them again; together they show the text.
    void split()
    {
        QFETCH(QString, markup);
        QFETCH(int, pieceCost);
        const QVector<B::Fitted> pieces = B::split(markup, pieceCost);
        QVERIFY(!pieces.isEmpty());
        QCOMPARE(pieces.size() == 1, B::cost(markup) <= pieceCost);
        QString shown;
        for (int i = 0; i < pieces.size(); ++i) {
            const B::Fitted& piece = pieces.at(i);
            QVERIFY2(piece.cost <= pieceCost, qPrintable(QString::number(piece.cost)));
            QCOMPARE(piece.cost, B::cost(piece.markup));
            QCOMPARE(piece.cut, i < pieces.size() - 1);
            for (const char* tag : {"div", "p", "b", "a", "i"}) {
                const QRegularExpression opening(QStringLiteral("<%1[ >]").arg(QLatin1String(tag)));
                QCOMPARE(piece.markup.count(opening), piece.markup.count(QStringLiteral("</%1>").arg(QLatin1String(tag))));
            }
            // The row's element, open at every cut, opened again.
            QVERIFY(piece.markup.startsWith("<div>"));
            shown += SafeTextDocument::plainText(piece.markup);
        }
        const QRegularExpression blank(QStringLiteral("\\s"));
        QCOMPARE(shown.remove(blank), SafeTextDocument::plainText(markup).remove(blank));
    }

    void picturesAndAddresses()
    {
        const QString longAddress = "https://a.test/" + repeated("x", B::kMaxAddressLength);
        const QString markup = "<div><img src=\"https://a.test/1.png\" /><img src=\"https://a.test/2.png\" /><img src=\""
                               + longAddress + "\" /><a href=\"" + longAddress + "\">long link</a> <a href=\"https://a.test/\">"
                               "short link</a></div>";
        QStringList asked;
        const B::Fitted fitted = B::fit(markup, 100000, [&asked](const QString& src) {
            asked << src;
            return src.endsWith("1.png");
        });
        QCOMPARE(asked, (QStringList{"https://a.test/1.png", "https://a.test/2.png"}));
        QCOMPARE(fitted.droppedPictures, 2);
        QCOMPARE(pictureCount(fitted.markup), 1);
        QVERIFY(!fitted.markup.contains(longAddress));
        QVERIFY(fitted.markup.contains("<a href=\"https://a.test/\">short link</a>"));
        QCOMPARE(SafeTextDocument::plainText(fitted.markup).remove(QChar(0xFFFC)), QString("long link short link"));
    }

    // Reading markup as text lays nothing out: a picture it names is not fetched.
    void plainTextFetchesNothing()
    {
        m_server.setRoute("/plain.png", 200, tovi::test::pngOf(QSize(8, 8), Qt::red), TestHttpServer::Answer,
                          "image/png");
        QString text = SafeTextDocument::plainText("<div>before <img src=\"" + m_server.url("/plain.png")
                                                   + "\" /> after</div>");
        QCOMPARE(text.remove(QChar(0xFFFC)), QString("before  after"));
        QTest::qWait(300);
        QCOMPARE(m_server.requestCount("/plain.png"), 0);
        QVERIFY(Globals::instance().imageDownloader()->isIdle());
    }

    // ---- Long text ----

    // Thirty comments of 100,000 characters: the newest ones show their first kCommentCost,
    // the oldest ones, past the discussion's budget, their first kBeginningCost; each says the
    // rest is not shown. No turn of the event loop measures more than its share, and the list
    // opened at its end stays there while the rows are measured.
    void longCommentsHeldWithinTheBudget()
    {
        constexpr int kComments = 30;
        QJsonArray comments;
        for (int i = 0; i < kComments; ++i)
            comments.append(C::comment(100 + i, 7 + i % 2,
                                       QStringLiteral("<div data-uid=\"l%1\">comment %1 ").arg(i)
                                           + repeated("lorem ipsum dolor sit amet ", 100000 / 27) + "</div>",
                                       {{"is_read", true}}));
        DiscussionFixture f(QSize(1000, 700));
        f.load(comments);
        f.view->scrollToBottom();
        for (int i = 0; i < kComments; ++i) {
            const int cost = commentCost(f.data, 100 + i);
            const QString notice = noticeOf(f.data, 100 + i);
            QVERIFY2(notice.startsWith("The rest of this comment is not shown yet"), qPrintable(notice));
            QVERIFY2(cost <= B::kCommentCost, qPrintable(QString::number(cost)));
            if (i == kComments - 1)
                QVERIFY2(cost > B::kCommentCost - 512, qPrintable(QString::number(cost)));
            if (i == 0)
                QVERIFY2(cost <= B::kBeginningCost, qPrintable(QString::number(cost)));
        }
        // The first layout measured the newest rows and estimated the others.
        QVERIFY(f.delegate->estimatedCount() > 0);
        const int lastSection = f.data.model.rowCount() - 2;
        QVERIFY(!f.delegate->isEstimated(lastSection));
        QVERIFY(QTest::qWaitFor([&f] { return f.delegate->estimatedCount() == 0; }, 30000));
        QScrollBar* bar = f.view->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        qInfo() << "measured" << f.delegate->measuredCost() << "cost units; the busiest turn"
                << f.delegate->busiestTurnCost();
        QVERIFY2(f.delegate->busiestTurnCost() <= CommentItemCacheDelegate::kTurnCost + B::kCommentCost,
                 qPrintable(QString::number(f.delegate->busiestTurnCost())));
        const QImage image = f.shot();
        tovi::test::savePicture(f.view, "discussion-budget-long-comments");
        // The last comment's notice, in its green, above the composer.
        int notice = -1;
        for (int row = f.data.model.rowCount() - 1; row > 0 && notice < 0; --row) {
            if (f.data.row(row).type == Type::NoticeRow)
                notice = row;
        }
        QVERIFY(notice > 0);
        const QRect noticeRect = f.geometry(notice).contentRect.intersected(image.rect());
        QVERIFY(tovi::test::countPixelsNear(image, noticeRect, QColor(Qt::darkGreen), 60) > 20);
    }

    // The longest comments the composer takes show whole, whatever they hold: 40,000 characters
    // in 508 lines with links, 50,000 in one paragraph, 50,000 of a wide script (shown in pieces
    // of one layout each).
    void composerCommentsShownWhole_data()
    {
        QTest::addColumn<QString>("html");
        QString lines;
        for (int line = 0; line < 508; ++line)
            lines += QStringLiteral("<div>Line %1 of the notes, see https://docs.test/notes/%1 for what changed "
                                    "there</div>")
                         .arg(line, 3, 10, QLatin1Char('0'));
        QTest::newRow("lines with links") << lines;
        QTest::newRow("one paragraph") << "<div>" + repeated("lorem ipsum dolor sit amet ", 50000 / 27) + "</div>";
        QTest::newRow("wide script") << "<div>" + repeated(QString::fromUtf8("漢字のテキストです"), 50000 / 9) + "</div>";
    }
    void composerCommentsShownWhole()
    {
        QFETCH(QString, html);
        DiscussionFixture f(QSize(1000, 700));
        f.load({C::comment(1, 7, html, {{"is_read", true}}), C::comment(2, 8, "<div>after it</div>", {{"is_read", true}})});
        QVERIFY(QTest::qWaitFor([&f] { return f.data.model.readingCount() == 0; }, 20000));
        QVERIFY(settle(f));
        QCOMPARE(noticeOf(f.data, 1), QString());
        QCOMPARE(shownText(f.data, 1), textWithoutBlanks(html));
        QVERIFY2(f.delegate->busiestTurnCost() <= CommentItemCacheDelegate::kTurnCost + B::kPieceCost,
                 qPrintable(QString::number(f.delegate->busiestTurnCost())));
    }

    // A comment past the budget: its notice, clicked, shows kCommentCost more of it each time
    // (in pieces of one layout each) until it is whole; the reader's place stays.
    void restOpenedFromNotice()
    {
        const QString text = "<div data-uid=\"r\">" + repeated("<p>" + repeated("several words of a paragraph ", 40) + "</p>", 250)
                             + "</div><div data-uid=\"end\">the very end</div>";
        DiscussionFixture f(QSize(1000, 700));
        f.load({C::comment(1, 7, text, {{"is_read", true}})});
        QVERIFY(QTest::qWaitFor([&f] { return f.data.model.readingCount() == 0; }, 20000));
        int previous = 0;
        for (int click = 0; click < 20; ++click) {
            QVERIFY(settle(f));
            int notice = -1;
            for (int row = 0; row < f.data.model.rowCount(); ++row) {
                const CommentItem item = f.data.row(row);
                QVERIFY2(item.cost <= B::kPieceCost, qPrintable(QString::number(item.cost)));
                if (item.type == Type::NoticeRow)
                    notice = row;
            }
            const int shown = commentCost(f.data, 1);
            QVERIFY2(shown > previous, qPrintable(QStringLiteral("%1 after %2").arg(shown).arg(previous)));
            previous = shown;
            if (notice < 0)
                break;
            QVERIFY(f.data.row(notice).opensMore);
            QVERIFY(noticeOf(f.data, 1).startsWith("The rest of this comment is not shown yet"));
            QVERIFY(noticeOf(f.data, 1).endsWith(CommentsModel::moreText()));
            f.view->scrollTo(f.index(notice));
            const QPoint on = f.geometry(notice).contentRect.topLeft() + QPoint(20, 20);
            QTest::mouseMove(f.view->viewport(), on);
            QTest::mouseMove(f.view->viewport(), on + QPoint(1, 0));
            QVERIFY(f.delegate->isMoreHovered());
            if (click == 0) {
                f.shot();
                tovi::test::savePicture(f.view, "discussion-budget-more");
            }
            const int pages = f.data.model.morePages(f.data.row(notice).comment);
            QSignalSpy rebuilt(&f.data.model, &CommentsModel::parsingFinished);
            QTest::mouseClick(f.view->viewport(), Qt::LeftButton, {}, on + QPoint(1, 0));
            QVERIFY(rebuilt.wait(5000));
            QCOMPARE(f.data.model.morePages(f.data.row(1).comment), pages + 1);
            QVERIFY(QTest::qWaitFor([&f] { return f.data.model.readingCount() == 0; }, 20000));
        }
        QCOMPARE(noticeOf(f.data, 1), QString());
        QCOMPARE(shownText(f.data, 1), textWithoutBlanks(text));
        QVERIFY2(f.delegate->busiestTurnCost() <= CommentItemCacheDelegate::kTurnCost + B::kPieceCost,
                 qPrintable(QString::number(f.delegate->busiestTurnCost())));
    }

    // Direction controls left open, by the tens of thousands: a comment shows no more of them
    // than its cost allows, and says the rest is not shown.
    void directionControlsWeighed_data()
    {
        QTest::addColumn<QString>("text");
        QString isolates;
        for (int i = 0; i < 90000; ++i)
            isolates += QChar(0x2066 + i % 3);
        QTest::newRow("isolates") << isolates;
        QTest::newRow("isolates between letters") << repeated(QString(QChar(0x2067)) + "a", 90000);
        QTest::newRow("overrides") << QString(QChar(0x202E)).repeated(100000);
        QTest::newRow("embeddings") << QString(QChar(0x202B)).repeated(100000);
    }
    void directionControlsWeighed()
    {
        QFETCH(QString, text);
        DiscussionFixture f(QSize(1000, 700));
        f.load({C::comment(1, 7, "<div data-uid=\"d\">" + text + "</div>", {{"is_read", true}})});
        QVERIFY(QTest::qWaitFor([&f] { return f.data.model.readingCount() == 0; }, 20000));
        QVERIFY(settle(f));
        int controls = 0;
        for (const CommentItem& item : f.data.sections()) {
            for (const QChar c : item.html)
                controls += B::isDirectionControl(c.unicode());
        }
        QVERIFY2(controls <= B::kCommentCost / B::kDirectionCost, qPrintable(QString::number(controls)));
        QVERIFY(noticeOf(f.data, 1).startsWith("The rest of this comment is not shown yet"));
        f.shot();
    }

    // A row measured while others wait keeps the rows on screen where they were: the row at the
    // top of the list stays at the top while the rows above it are measured.
    // Read marks meanwhile (each changes every row of its comment) keep it in place too. Rows
    // above of narrow letters, estimated far taller than they are, shrink when measured: the row
    // cut off at the top, shrunk, leaves the top of the list between two rows.
    void placeKeptWhileMeasuring_data()
    {
        QTest::addColumn<bool>("readMarks");
        QTest::addColumn<QString>("words");
        QTest::addColumn<bool>("cutAbove");
        QTest::newRow("measured alone") << false << "several words of a long comment " << false;
        QTest::newRow("read marks meanwhile") << true << "several words of a long comment " << false;
        QTest::newRow("rows above shrink") << false << "ill lit fill tilt if jilt " << true;
    }
    void placeKeptWhileMeasuring()
    {
        QFETCH(bool, readMarks);
        QFETCH(QString, words);
        QFETCH(bool, cutAbove);
        QJsonArray comments;
        for (int i = 0; i < 12; ++i)
            comments.append(C::comment(200 + i, 7, QStringLiteral("<div data-uid=\"k%1\">above %1 ").arg(i)
                                                       + repeated(words, 900 * 32 / words.size()) + "</div>",
                                       {{"is_read", !readMarks}}));
        comments.append(C::comment(300, 8, "<div data-uid=\"mark\">the marked comment</div>", {{"is_read", true}}));
        for (int i = 0; i < 12; ++i)
            comments.append(C::comment(400 + i, 7, QStringLiteral("<div data-uid=\"m%1\">below %1 ").arg(i)
                                                       + repeated("several words of a long comment ", 900) + "</div>",
                                       {{"is_read", true}}));
        DiscussionFixture f(QSize(1000, 700));
        f.load(comments);
        int marked = -1;
        for (int row = 0; row < f.data.model.rowCount() && marked < 0; ++row) {
            if (f.data.row(row).dataUid == "mark")
                marked = row;
        }
        QVERIFY(marked > 0);
        QVERIFY(f.delegate->estimatedCount() > 0);
        // The marked comment's header 10 px down: the top of the list in the row above it.
        const int first = cutAbove ? marked - 1 : marked;
        QVERIFY(f.data.row(first).comment == f.data.row(marked).comment);
        QVERIFY(f.delegate->isEstimated(first - 1) || !cutAbove);
        f.scrollTo(f.rowRect(first).top() + f.view->verticalScrollBar()->value() - (cutAbove ? 10 : 40));
        const int top = f.rowRect(marked).top();
        if (readMarks) {
            for (int i = 0; i < 12; ++i) {
                auto* comment = qobject_cast<Comment*>(f.data.comments.byId(200 + i));
                QVERIFY(comment);
                comment->setIsRead(true);
                emit comment->dataUpdated();
            }
        }
        QVERIFY(QTest::qWaitFor([&f] { return f.delegate->estimatedCount() == 0; }, 30000));
        // Layouts the read marks asked for, done.
        QCoreApplication::processEvents();
        QCOMPARE(f.rowRect(marked).top(), top);
    }

    // A word of a megabyte, a link and a picture of addresses of 600,000 characters and such a
    // plain address: wrapped in runs of at most kMaxRunLength, the long picture left out, the long
    // link text; every row within the comment's cost.
    void longWordsAndAddresses()
    {
        const QString word = repeated("a", 1000 * 1000);
        const QString address = "https://long.test/" + repeated("b", 600 * 1000);
        DiscussionFixture f(QSize(1000, 700));
        f.load({C::comment(1, 7, "<div data-uid=\"w\">" + word + "</div>", {{"is_read", true}}),
                C::comment(2, 8, "<div data-uid=\"a\"><a href=\"" + address + "\">" + address + "</a></div>",
                           {{"is_read", true}}),
                C::comment(3, 7, "<div data-uid=\"p\">a picture <img src=\"" + address + "\" /> and text</div>",
                           {{"is_read", true}}),
                C::comment(4, 8, "<div data-uid=\"t\">see " + address + " there</div>", {{"is_read", true}})});
        QVERIFY(settle(f));
        for (const CommentItem& item : f.data.sections()) {
            if (item.type != Type::HtmlRow)
                continue;
            QVERIFY2(B::cost(item.html) <= B::kCommentCost, qPrintable(item.dataUid));
            QVERIFY2(longestRun(SafeTextDocument::plainText(item.html)) <= B::kMaxRunLength, qPrintable(item.dataUid));
            QVERIFY(!item.html.contains(address));
            QCOMPARE(pictureCount(item.html), 0);
        }
        const QImage image = f.shot();
        tovi::test::savePicture(f.view, "discussion-budget-long-words");
        // Ink across the text column of the long word's row: it wraps.
        const int row = f.view->indexAt(QPoint(500, 200)).row();
        QVERIFY(row > 0);
        QVERIFY(f.rowRect(row).height() < 40000);
        const CommentRowGeometry g = f.geometry(row);
        QVERIFY(tovi::test::countPixelsNear(image, QRect(g.contentRect.left(), 100, g.contentRect.width() / 2, 300),
                                            Qt::black, 90) > 200);
        QVERIFY(f.delegate->busiestTurnCost() <= CommentItemCacheDelegate::kTurnCost + B::kCommentCost);
    }

    // ---- Pictures ----

    // Five thousand copies of one small picture: one download, and no more of them laid out than
    // a comment's cost allows.
    void repeatedPictureFetchedOnce()
    {
        m_server.setRoute("/one.png", 200, tovi::test::pngOf(QSize(16, 16), QColor(0x2a8c3c)), TestHttpServer::Answer,
                          "image/png");
        const QString picture = "<img src=\"" + m_server.url("/one.png") + "\" />";
        DiscussionFixture f(QSize(1000, 700));
        f.load({C::comment(1, 7, "<div data-uid=\"r\">" + repeated(picture, 5000) + "</div>", {{"is_read", true}})});
        QVERIFY(settle(f));
        // Its beginning, in pieces of one layout each, and the notice.
        int pictures = 0;
        for (const CommentItem& item : f.data.sections()) {
            if (item.type == Type::HtmlRow) {
                QVERIFY(item.cost <= B::kPieceCost);
                pictures += pictureCount(item.html);
            }
        }
        QVERIFY2(pictures <= B::kCommentCost / B::kPictureCost, qPrintable(QString::number(pictures)));
        QVERIFY2(pictures > 50, qPrintable(QString::number(pictures)));
        QVERIFY(noticeOf(f.data, 1).startsWith("The rest of this comment"));
        for (int value = 0; value <= f.view->verticalScrollBar()->maximum(); value += 300) {
            f.scrollTo(value);
            f.shot();
        }
        QVERIFY(QTest::qWaitFor([] { return Globals::instance().imageDownloader()->isIdle(); }, 10000));
        QVERIFY(settle(f));
        f.shot();
        tovi::test::savePicture(f.view, "discussion-budget-repeated-picture");
        QCOMPARE(m_server.requestCount("/one.png"), 1);
    }

    // Two thousand distinct pictures in forty comments: the discussion fetches
    // kDiscussionPictures of them, the newest comments' first, and says the others are not shown.
    void distinctPicturesBounded()
    {
        const QByteArray png = tovi::test::pngOf(QSize(12, 12), QColor(0x3070b0));
        QJsonArray comments;
        for (int c = 0; c < 40; ++c) {
            QString html = QStringLiteral("<div data-uid=\"d%1\">").arg(c);
            for (int p = 0; p < 50; ++p) {
                const QString path = QStringLiteral("/many-%1-%2.png").arg(c).arg(p);
                m_server.setRoute(path, 200, png, TestHttpServer::Answer, "image/png");
                html += "<img src=\"" + m_server.url(path) + "\" /> ";
            }
            comments.append(C::comment(500 + c, 7, html + "</div>", {{"is_read", true}}));
        }
        DiscussionFixture f(QSize(1000, 700));
        f.load(comments);
        QVERIFY(settle(f));
        for (int value = 0; value <= f.view->verticalScrollBar()->maximum(); value += 300) {
            f.scrollTo(value);
            f.shot();
        }
        QVERIFY(QTest::qWaitFor([] { return Globals::instance().imageDownloader()->isIdle(); }, 30000));
        QSet<QString> fetched;
        for (const QString& path : m_server.requests()) {
            if (path.startsWith("/many-"))
                fetched.insert(path);
        }
        qInfo() << "distinct pictures fetched:" << fetched.size();
        QVERIFY2(fetched.size() <= B::kDiscussionPictures, qPrintable(QString::number(fetched.size())));
        // The newest comments show theirs; the oldest say theirs are not shown.
        QVERIFY(fetched.contains("/many-39-0.png"));
        QVERIFY(!fetched.contains("/many-0-0.png"));
        QVERIFY2(noticeOf(f.data, 500).startsWith("This comment has more pictures than are shown"),
                 qPrintable(noticeOf(f.data, 500)));
        QVERIFY(noticeOf(f.data, 539).isEmpty());
    }

    // The discussion is left while its pictures are on their way, some held by the server, some
    // arriving a piece at a time: their downloads are given up (the server sees its connections
    // closed), the pieces still on their way go nowhere, and nothing more is fetched.
    void downloadsOfALeftDiscussionGivenUp()
    {
        const QByteArray png = tovi::test::pngOf(QSize(12, 12), QColor(0x3070b0));
        QString html = "<div data-uid=\"h\">";
        for (int p = 0; p < 40; ++p) {
            const QString path = QStringLiteral("/held-%1.png").arg(p);
            TestHttpServer::Route route;
            route.body = png;
            route.contentType = "image/png";
            route.mode = p % 2 ? TestHttpServer::Hold : TestHttpServer::Trickle;
            route.chunks = 50;
            route.intervalMs = 20;
            m_server.setRoute(path, route);
            html += "<img src=\"" + m_server.url(path) + "\" /> ";
        }
        DiscussionFixture f(QSize(1000, 700));
        f.load({C::comment(1, 7, html + "</div>", {{"is_read", true}})});
        f.shot();
        ImageDownloader* downloader = Globals::instance().imageDownloader();
        // Every slot of another host than the service's taken, and the pieces of one coming.
        const auto held = [this] {
            return int(m_server.requests().filter(QRegularExpression("^/held-")).size());
        };
        QVERIFY(QTest::qWaitFor(
            [&held] { return held() == ImageDownloader::kMaxRunning - ImageDownloader::kServiceSlots; }, 10000));
        QTest::qWait(100);
        QVERIFY(!downloader->isIdle());
        const int asked = m_server.requests().size();
        // Leaving hides the list in the shown window.
        f.view->hide();
        QVERIFY(downloader->isIdle());
        QVERIFY(QTest::qWaitFor([this] { return m_server.inFlight() == 0; }, 10000));
        QTest::qWait(300);
        QCOMPARE(m_server.requests().size(), asked);
        m_server.releaseAll();
    }

    // ---- Links ----

    // Twenty thousand plain addresses: too long a text to look for links in, so link detection
    // never sees it. Twenty thousand links: the row keeps the links of what it shows, and the
    // pointer over one of them finds it.
    void linksBounded()
    {
        const QString addresses = "<div data-uid=\"t\">" + repeated("https://plain.test/page ", 20000) + "</div>";
        QString links = "<div data-uid=\"l\">";
        for (int i = 0; i < 20000; ++i)
            links += QStringLiteral("<a href=\"https://link.test/%1\">link %1</a> ").arg(i);
        links += "</div>";
        DiscussionFixture f(QSize(1000, 700));
        f.data.load({C::comment(1, 7, addresses, {{"is_read", true}}), C::comment(2, 8, links, {{"is_read", true}})},
                    false);
        QCOMPARE(LinkDetector::instance().pendingCount(), 0);
        QVERIFY(!LinkDetector::instance().known(addresses));
        QVERIFY(QTest::qWaitFor([&f] { return f.data.model.readingCount() == 0; }, 20000));
        QVERIFY(settle(f));
        int row = -1;
        for (int i = 0; i < f.data.model.rowCount() && row < 0; ++i) {
            if (f.data.row(i).dataUid == "l")
                row = i;
        }
        QVERIFY(row > 0);
        const CommentItem item = f.data.row(row);
        const int count = Globals::instance().hyperlinks().value(item.key()).size();
        QVERIFY2(count > 100 && count < 5000, qPrintable(QString::number(count)));
        f.scrollTo(f.rowRect(row).top() + f.view->verticalScrollBar()->value());
        f.shot();
        const CommentRowGeometry g = f.geometry(row);
        const QPoint onLink(g.contentRect.left() + f.view->fontMetrics().horizontalAdvance("li"),
                            g.contentRect.top() + f.view->fontMetrics().height() / 2);
        QTest::mouseMove(f.view->viewport(), onLink);
        QTest::mouseMove(f.view->viewport(), onLink + QPoint(1, 0));
        QTRY_COMPARE_WITH_TIMEOUT(f.delegate->hoveredLink(), QString("https://link.test/0"), 3000);
    }
};

TOVI_TEST_MAIN(TestDiscussionBudget)
#include "tst_discussionbudget.moc"
