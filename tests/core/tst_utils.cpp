#include "TestSupport.h"

#include "comments/CommentItem.h"
#include "core/Globals.h"
#include "core/Utils.h"

#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTimeZone>

#include <climits>

using Links = QHash<int, CommentItem::Hyperlink>;
Q_DECLARE_METATYPE(Links)

namespace {

const QColor kColour(255, 255, 0, 128);  // "#80ffff00"

QString marked(const QString& word)
{
    return QStringLiteral("<span style=\"background-color: #80ffff00\">%1</span>").arg(word);
}

CommentItem::Hyperlink link(const QString& url, const QString& text, bool hasClass)
{
    CommentItem::Hyperlink result;
    result.url = url;
    result.text = text;
    result.hasClass = hasClass;
    return result;
}

QString describe(const Links& links)
{
    QStringList parts;
    QList<int> keys = links.keys();
    std::sort(keys.begin(), keys.end());
    for (int key : keys) {
        const CommentItem::Hyperlink& l = links.value(key);
        parts << QStringLiteral("%1: url=[%2] text=[%3] class=%4 areas=%5")
                     .arg(key).arg(l.url, l.text).arg(l.hasClass).arg(l.areas.size());
    }
    return QStringLiteral("{") + parts.join(QStringLiteral("; ")) + QStringLiteral("}");
}

// What a row lays out of a piece of markup (benign markup only: a plain document reads files).
QString laidOut(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

// The plain regular expression the scanner stands in for; it agrees with it on ordinary
// anchors, and is far too slow on hostile markup to be used itself. Links hold their url decoded
// and their text as laid out.
Links referenceLinks(const QString& html)
{
    static const QRegularExpression re(
        QStringLiteral("<a(?: class=['\"](?<class>.*?)['\"]| href=['\"](?<url>.*?)['\"]|"
                       " .*?=['\"].*?['\"])*>(?<text>.*?)<\\/a>"),
        QRegularExpression::MultilineOption);
    Links links;
    QTextDocument document;
    int offset = 0;
    for (QRegularExpressionMatch m = re.match(html, offset); m.hasMatch();
         m = re.match(html, offset)) {
        document.setHtml(html.left(m.capturedStart()));
        QString url = m.captured(QStringLiteral("url"));
        if (url.contains(QLatin1Char('&')))
            url = laidOut(QString(url).replace(QLatin1Char('<'), QLatin1String("&lt;")));
        links.insert(document.toPlainText().size(),
                     link(url, laidOut(m.captured(QStringLiteral("text"))),
                          m.capturedLength(QStringLiteral("class")) > 0));
        offset = m.capturedEnd();
    }
    return links;
}

Links parse(const QString& uid, const QString& html)
{
    CommentItem item;
    item.dataUid = uid;
    item.html = html;
    Globals::instance().parseHyperlinks(item);
    return Globals::instance().hyperlinks().value(item.key());
}

// Takes the highlight spans out again, leaving the text as it was given.
QString unmarked(const QString& html)
{
    QString result = html;
    result.remove(QStringLiteral("<span style=\"background-color: #80ffff00\">"));
    result.remove(QStringLiteral("</span>"));
    return result;
}

QString plainText(const QString& html)
{
    QTextDocument document;
    document.setHtml(html);
    return document.toPlainText();
}

} // namespace

class TestUtils : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Month names and digits must not follow the user's locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void formatHms_data()
    {
        QTest::addColumn<uint>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0u << "00:00:00";
        QTest::newRow("one of each") << 3661u << "01:01:01";
        QTest::newRow("last second of a day") << 86399u << "23:59:59";
        QTest::newRow("last two-digit hour") << 359999u << "99:59:59";
        QTest::newRow("100 hours") << 360000u << "100:00:00";
        QTest::newRow("largest") << UINT_MAX << "1193046:28:15";
    }
    void formatHms()
    {
        QFETCH(uint, seconds);
        QFETCH(QString, expected);
        QCOMPARE(::formatHms(seconds), expected);
    }

    void formatShortDate_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("expected");
        const QTime noon(12, 0);
        QTest::newRow("this year") << QDateTime(QDate(2024, 3, 5), noon) << QDate(2024, 12, 31)
                                   << "5 Mar";
        QTest::newRow("last year") << QDateTime(QDate(2023, 3, 5), noon) << QDate(2024, 1, 1)
                                   << "5 Mar 2023";
        QTest::newRow("next year") << QDateTime(QDate(2025, 12, 25), noon) << QDate(2024, 6, 1)
                                   << "25 Dec 2025";
        QTest::newRow("UTC, two-digit day") << QDateTime(QDate(2024, 10, 31), noon, Qt::UTC)
                                            << QDate(2024, 1, 1) << "31 Oct";
    }
    void formatShortDate()
    {
        QFETCH(QDateTime, date);
        QFETCH(QDate, today);
        QFETCH(QString, expected);
        QCOMPARE(::formatShortDate(date, today), expected);
    }

    void formatShortDateUsesTheCurrentYear()
    {
        const int year = QDate::currentDate().year();
        const QString thisYear = ::formatShortDate(QDateTime(QDate(year, 1, 9), QTime(12, 0)));
        const QString lastYear = ::formatShortDate(QDateTime(QDate(year - 1, 1, 9), QTime(12, 0)));
        if (QDate::currentDate().year() != year)
            QSKIP("the year changed while the test ran");
        QCOMPARE(thisYear, QStringLiteral("9 Jan"));
        QCOMPARE(lastYear, QStringLiteral("9 Jan %1").arg(year - 1));
    }

    void toIsoDateTime_data()
    {
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("expected");
        QTest::newRow("local") << QDateTime(QDate(2024, 2, 29), QTime(23, 5, 9))
                               << "2024-02-29T23:05:09";
        QTest::newRow("UTC, milliseconds dropped")
            << QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5, 678), Qt::UTC) << "2023-01-02T03:04:05";
        QTest::newRow("own offset kept") << QDateTime(QDate(2023, 7, 1), QTime(0, 0), Qt::OffsetFromUTC, 7200)
                                         << "2023-07-01T00:00:00";
        QTest::newRow("converted to UTC")
            << QDateTime(QDate(2023, 7, 1), QTime(0, 0), Qt::OffsetFromUTC, 7200).toUTC()
            << "2023-06-30T22:00:00";
    }
    void toIsoDateTime()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, expected);
        QCOMPARE(::toIsoDateTime(date), expected);
        QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
        QCOMPARE(::toIsoDateTime(date), expected);
    }

    void capitalizeFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("one letter") << "x" << "X";
        QTest::newRow("accented") << QStringLiteral("éclair") << QStringLiteral("Éclair");
        QTest::newRow("rest unchanged") << "fix the LOGIN page" << "Fix the LOGIN page";
        QTest::newRow("already upper") << "Done" << "Done";
        QTest::newRow("digit first") << "2nd try" << "2nd try";
        QTest::newRow("Cyrillic") << QStringLiteral("задача") << QStringLiteral("Задача");
    }
    void capitalizeFirst()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(::capitalizeFirst(text), expected);
    }

    // Other people's names as one line: breaks and controls blank, long text cut, direction
    // controls closed where the text ends.
    void oneLine_data()
    {
        const QString rlo(QChar(0x202E));
        const QString lri(QChar(0x2066));
        const QString pdf(QChar(0x202C));
        const QString pdi(QChar(0x2069));
        const QString ellipsis(QChar(0x2026));
        const QString clef = QString::fromUcs4(U"\U0001D11E");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "Mira Kovacs" << 100 << "Mira Kovacs";
        QTest::newRow("line breaks of every kind")
            << QStringLiteral("a\nb\r\nc%1d%2e\x0b" "f\x0c" "g\x85h").arg(QChar(0x2028), QChar(0x2029)) << 100
            << "a b c d e f g h";
        QTest::newRow("controls at the ends and in a row") << "\x01\x07 Eve\x1b\x1b\x7f\tAdams \n" << 100 << "Eve Adams";
        QTest::newRow("cut") << "abcdefgh" << 5 << "abcde" + ellipsis;
        QTest::newRow("cut does not count controls") << "a\n\n\nbcdefgh" << 5 << "a bcd" + ellipsis;
        QTest::newRow("override closed") << "x" + rlo + "gnp.exe" << 100 << "x" + rlo + "gnp.exe" + pdf;
        QTest::newRow("closed ones stay") << rlo + "a" + pdf + "b" << 100 << rlo + "a" + pdf + "b";
        QTest::newRow("isolate closed after a cut") << "ab" + lri + "cdef" << 4 << "ab" + lri + "c" + ellipsis + pdi;
        QTest::newRow("no half of a pair") << "abc" + clef << 4 << "abc" + ellipsis;
    }
    void oneLine()
    {
        QFETCH(QString, text);
        QFETCH(int, maxChars);
        QFETCH(QString, expected);
        QCOMPARE(::oneLine(text, maxChars), expected);
    }

    void highlightMatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("expected");

        const QString foo = QStringLiteral("Foo and foo, but not foobar or barfoo");
        const QString fooMarked = marked("Foo") + " and " + marked("foo") + ", but not foobar or barfoo";
        QTest::newRow("whole words, case kept") << foo << "foo" << 0 << fooMarked;
        QTest::newRow("longer limit than text") << foo << "FOO" << 500 << fooMarked;
        QTest::newRow("limit equal to text") << foo << "foo" << int(foo.size()) << fooMarked;
        QTest::newRow("two words, both marked") << "fix the login page now" << "page, LOGIN!" << 0
                                                << "fix the " + marked("login") + " " + marked("page") + " now";
        QTest::newRow("empty query") << "a &amp; b" << "" << 0 << "a &amp; b";
        QTest::newRow("query of signs only") << "c++ code" << "++ ()" << 0 << "c++ code";
        QTest::newRow("accented word") << QStringLiteral("Crème brûlée recipe") << QStringLiteral("BRÛLÉE") << 0
                                       << QStringLiteral("Crème ") + marked(QStringLiteral("brûlée")) + " recipe";

        // Excerpts: centred on the first place where two query words stand within eight words of
        // each other (the lone "foo" at the start does not count), starting at a word boundary.
        const QString story = QStringLiteral(
            "foo one two three four five six seven eight nine ten eleven twelve thirteen "
            "fourteen fifteen foo sixteen bar seventeen eighteen nineteen");
        QTest::newRow("excerpt around both words") << story << "foo bar" << 30
                                                   << " fifteen " + marked("foo") + " sixteen " + marked("bar") + " seven";
        QTest::newRow("excerpt around one word") << story << "twelve" << 20
                                                 << " eleven " + marked("twelve") + " thirt";
        QTest::newRow("excerpt without a match starts at the beginning") << story << "zebra" << 12
                                                                         << "foo one two ";
        QTest::newRow("excerpt at the end") << story << "nineteen" << 16
                                            << " " + marked("nineteen");

        // The text comes escaped: character references and tags are never matched or cut.
        QTest::newRow("visible words between references")
            << "Tom &amp; Jerry: &lt;span style=&quot;x&quot;&gt; amp lt" << "span style amp lt quot" << 0
            << "Tom &amp; Jerry: &lt;" + marked("span") + " " + marked("style") + "=&quot;x&quot;&gt; "
                   + marked("amp") + " " + marked("lt");
        QTest::newRow("words of the highlight's own markup")
            << "a span of background color and style, 80ffff00" << "span background color style 80ffff00" << 0
            << "a " + marked("span") + " of " + marked("background") + " " + marked("color") + " and "
                   + marked("style") + ", " + marked("80ffff00");
        QTest::newRow("caller's tags") << "<b>bold</b> b &#39;b&#39; &#x27;" << "b x27 39" << 0
                                       << "<b>bold</b> " + marked("b") + " &#39;" + marked("b") + "&#39; &#x27;";
        QTest::newRow("repeated word") << "foo bar" << "foo FOO foo" << 0 << marked("foo") + " bar";
        QTest::newRow("excerpt never starts inside a reference")
            << "one two &amp; three foo four five six seven" << "foo" << 22
            << " three " + marked("foo") + " four fi";
        QTest::newRow("excerpt never ends inside a reference")
            << "foo bar &amp; baz qux quux corge" << "foo" << 10 << marked("foo") + " bar ";
        QTest::newRow("excerpt match inside a reference is no match")
            << "one two three four five &amp; six seven eight nine amp ten" << "amp" << 10
            << "nine " + marked("amp") + " t";
    }
    void highlightMatches()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(int, maxLength);
        QFETCH(QString, expected);
        QCOMPARE(::highlightMatches(text, query, kColour, maxLength), expected);
    }

    // Whatever the query, taking the highlight out again gives back the escaped text unchanged.
    void highlightMatchesLeavesMarkupIntact_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("marks");
        QTest::newRow("span") << "span" << 2;
        QTest::newRow("style") << "style" << 2;
        QTest::newRow("background color") << "background color" << 3;
        QTest::newRow("amp") << "amp" << 1;
        QTest::newRow("lt gt") << "lt gt" << 2;
        QTest::newRow("quot") << "quot" << 0;
        QTest::newRow("39 x27") << "39 x27" << 0;
        QTest::newRow("nbsp") << "nbsp" << 0;
        QTest::newRow("colour of the mark") << "80ffff00" << 0;
        QTest::newRow("b i") << "b i" << 2;
        QTest::newRow("a href") << "a href" << 2;
        QTest::newRow("all at once") << "span style background color 80ffff00 amp lt gt quot b" << 11;
    }
    void highlightMatchesLeavesMarkupIntact()
    {
        QFETCH(QString, query);
        QFETCH(int, marks);
        const QString text = QStringLiteral(
            "Use <b>span</b> &amp; style: &lt;span style=&quot;background-color: red&quot;&gt;"
            " a &#39;quoted&#39; &#x27;b&#x27; lt gt&nbsp;amp <i>i</i> <a href=\"x\">a</a> color");
        const QString result = ::highlightMatches(text, query, kColour, 0);
        QCOMPARE(result.count(QStringLiteral("<span style=\"background-color: #80ffff00\">")), marks);
        QCOMPARE(unmarked(result), text);
        QCOMPARE(plainText(result), plainText(text));
    }

    void parseHyperlinks_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<Links>("expected");

        QTest::newRow("one anchor after a word")
            << "see <a href=\"https://example.org/doc\">doc</a>"
            << Links{{4, link("https://example.org/doc", "doc", false)}};
        QTest::newRow("class attribute")
            << "see <a class=\"mention\" href=\"https://example.org/doc\">doc</a>"
            << Links{{4, link("https://example.org/doc", "doc", true)}};
        QTest::newRow("empty class")
            << "<a class=\"\" href='u'>x</a>" << Links{{0, link("u", "x", false)}};
        QTest::newRow("no anchor") << "<p>plain <b>text</b></p>" << Links{};
        QTest::newRow("positions in the shown text, inner tags dropped")
            << "<p>Hi <b>you</b>, <a href='a'>one</a> and "
               "<a href='b' target='_blank' rel=\"noopener\">t<i>w</i>o</a></p>"
            << Links{{8, link("a", "one", false)}, {16, link("b", "two", false)}};
        QTest::newRow("references count as one character, url and text decoded")
            << "&lt;tag&gt; <a href=\"https://x.org/?a=1&amp;b=2\">q&amp;a</a>"
            << Links{{6, link("https://x.org/?a=1&b=2", "q&a", false)}};
        QTest::newRow("address with & as linked by the link detection")
            << "see <a href=\"https://x.org/s?q=1&amp;lang=en\">https://x.org/s?q=1&amp;lang=en</a>"
            << Links{{4, link("https://x.org/s?q=1&lang=en", "https://x.org/s?q=1&lang=en", false)}};
        QTest::newRow("anchor text over two lines is no link")
            << "<a href='x'>two\nlines</a>" << Links{};
        QTest::newRow("an unclosed anchor runs to the next close")
            << "<a href='bad'>never closed <a href='ok'>ok</a>"
            << Links{{0, link("bad", "never closed ok", false)}};
        QTest::newRow("later anchor at the same position wins")
            << "<a href='1'></a><a href='2'>x</a>" << Links{{0, link("2", "x", false)}};
        QTest::newRow("other tags starting with a")
            << "<abbr>x</abbr> <a>y</a> <article>z</article>" << Links{{2, link("", "y", false)}};
        QTest::newRow("anchors on several lines")
            << "<div>first <a href='1'>1</a></div>\n<div>second <a class='c' href='2'>2</a></div>"
            << Links{{6, link("1", "1", false)}, {15, link("2", "2", true)}};
        QTest::newRow("quote of the other kind inside a value")
            << "<a title=\"it's\" href='q\"x'>t</a>" << Links{{0, link("q\"x", "t", false)}};
        QTest::newRow("last of repeated attributes")
            << "<a href='1' href='2' class='' class='k'>t</a>" << Links{{0, link("2", "t", true)}};
    }
    void parseHyperlinks()
    {
        QFETCH(QString, html);
        QFETCH(Links, expected);
        const Links links = parse(QStringLiteral("uid-table"), html);
        QVERIFY2(links == expected, qPrintable(describe(links) + " != " + describe(expected)));
        QVERIFY(Globals::instance().hyperlinks().contains(QStringLiteral("-1:uid-table")));
        const Links reference = referenceLinks(html);
        QVERIFY2(links == reference, qPrintable(describe(links) + " != reference " + describe(reference)));
    }

    // Rows of ordinary markup in random order: the scan finds what the plain expression finds.
    void parseHyperlinksAgreesWithThePlainExpression()
    {
        const QStringList pieces = {
            "word", " ", "  ", "&amp;", "&lt;", "<b>", "</b>", "<br>", "<div>", "</div>", "<p>",
            "</p>", "\n", "<a href='u1'>", "<a class=\"c\" href=\"u2\">", "</a>", "<a>",
            "<a href=\"u3\" target=\"_blank\" rel=\"noopener\">", "<a class='' href='u4'>",
            "<abbr>", "</abbr>", "<i>", "</i>",
        };
        QRandomGenerator random(20240229);
        for (int round = 0; round < 400; ++round) {
            QString html;
            const int length = random.bounded(1, 40);
            for (int i = 0; i < length; ++i)
                html += pieces.at(random.bounded(pieces.size()));
            const Links links = parse(QStringLiteral("uid-random"), html);
            const Links reference = referenceLinks(html);
            QVERIFY2(links == reference, qPrintable(html + "\n" + describe(links) + "\n" + describe(reference)));
        }
    }

    void parseHyperlinksReplacesTheRowsEntry()
    {
        auto& cache = Globals::instance().hyperlinks();
        parse(QStringLiteral("uid-a"), QStringLiteral("<a href='1'>one</a>"));
        parse(QStringLiteral("uid-b"), QStringLiteral("x <a href='2'>two</a>"));
        parse(QStringLiteral("uid-a"), QStringLiteral("no links any more"));
        QVERIFY(cache.contains(QStringLiteral("-1:uid-a")));
        QVERIFY(cache.value(QStringLiteral("-1:uid-a")).isEmpty());
        QCOMPARE(cache.value(QStringLiteral("-1:uid-b")), (Links{{2, link("2", "two", false)}}));
    }

    void parseHyperlinksHostileMarkup_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<Links>("expected");
        QTest::newRow("unclosed class attributes") << QStringLiteral("<a class='").repeated(10000)
                                                   << Links{};
        QTest::newRow("unclosed double-quoted attributes")
            << QStringLiteral("<a class=\"").repeated(10000) + "</a>" << Links{};
        QTest::newRow("mixed unclosed attributes")
            << QStringLiteral("<a b='<a c=\"<a d=").repeated(6000) << Links{};
        QTest::newRow("opening tags never closed") << QStringLiteral("<a>").repeated(34000) << Links{};
        QTest::newRow("close on the next line only")
            << QStringLiteral("<a href='x'>").repeated(8000) + "\n</a>" << Links{};
        const QString text = QStringLiteral("<a href='x'>").repeated(8000) + "end";
        QTest::newRow("one close after many openings")
            << text + "</a>" << Links{{0, link("x", "end", false)}};
        QTest::newRow("attribute names without end")
            << QStringLiteral("<a ") + QString(100000, QLatin1Char('n')) << Links{};
    }
    void parseHyperlinksHostileMarkup()
    {
        QFETCH(QString, html);
        QFETCH(Links, expected);
        QElapsedTimer timer;
        timer.start();
        const Links links = parse(QStringLiteral("uid-hostile"), html);
        qInfo("%d characters scanned in %lld ms", int(html.size()), timer.elapsed());
        QVERIFY2(links == expected, qPrintable(describe(links).left(300)));
    }

    // Many links in one row: past a few hundred, the keys come from one layout of the whole row
    // and must go on exactly as the layout of each prefix gives them.
    void parseHyperlinksManyAnchors_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("bare anchors") << QStringLiteral("<a href='u'>t</a> ");
        QTest::newRow("sections") << QStringLiteral(
            "<div>Some <b>bold</b> text &amp; <a class='x' href='u'>link</a>, then<br>more</div>");
        QTest::newRow("paragraphs") << QStringLiteral(
            "<p>One <a href=\"u\">t</a> and <a href='v'>two</a></p>\n<p>&nbsp;</p>");
    }
    void parseHyperlinksManyAnchors()
    {
        QFETCH(QString, unit);
        const int units = 4000;
        const QString html = unit.repeated(units);
        // The keys of the first two units, laid out prefix by prefix, give the period.
        const Links head = referenceLinks(unit.repeated(2));
        const int perUnit = head.size() / 2;
        QVERIFY(perUnit > 0);
        QList<int> headKeys = head.keys();
        std::sort(headKeys.begin(), headKeys.end());
        const int period = headKeys.at(perUnit) - headKeys.at(0);

        QElapsedTimer timer;
        timer.start();
        const Links links = parse(QStringLiteral("uid-many"), html);
        qInfo("%d anchors in %d characters parsed in %lld ms", units * perUnit, int(html.size()),
              timer.elapsed());
        QCOMPARE(links.size(), units * perUnit);
        for (int u = 0; u < units; ++u) {
            for (int i = 0; i < perUnit; ++i) {
                const int key = u * period + headKeys.at(i);
                QVERIFY2(links.contains(key), qPrintable(QStringLiteral("unit %1, key %2").arg(u).arg(key)));
                QCOMPARE(links.value(key), head.value(headKeys.at(i)));
            }
        }
    }
};

TOVI_TEST_MAIN(TestUtils)
#include "tst_utils.moc"
