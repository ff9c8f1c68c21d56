#include "CommentsFixture.h"
#include "TestSupport.h"

#include "comments/AttachDocumentObjectLine.h"
#include "comments/CommentHtmlWriter.h"
#include "comments/CommentTextEdit.h"

#include <QRegularExpression>
#include <QTextCursor>
#include <QtTest>

namespace {

// The body's content of a comment HTML document.
QString bodyOf(const QString& html)
{
    const QRegularExpression body(QStringLiteral("<body[^>]*>([\\s\\S]*)</body>"));
    return body.match(html).captured(1);
}

AttachmentData uploaded(int id, bool image, bool video)
{
    AttachmentData data;
    data.id = id;
    data.fileName = QStringLiteral("file-%1").arg(id);
    data.url = QStringLiteral("https://files.test/%1/file").arg(id);
    data.mediumUrl = QStringLiteral("https://files.test/%1/medium").arg(id);
    data.mimeType = video ? QStringLiteral("video/mp4") : QStringLiteral("image/png");
    data.width = 640;
    data.height = 360;
    data.mediumWidth = 320;
    data.mediumHeight = 180;
    data.isImage = image;
    data.isVideo = video;
    return data;
}

// Writes the paragraphs into the edit; "#rule" stands for a rule object, "\u2028" is a soft
// line break.
void fill(CommentTextEdit& edit, const QStringList& paragraphs)
{
    edit.clearAll();
    QTextCursor cursor = edit.textCursor();
    for (int i = 0; i < paragraphs.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        if (paragraphs.at(i) == QLatin1String("#rule"))
            cursor.insertText(QString(QChar(QChar::ObjectReplacementCharacter)), AttachDocumentObjectLine::createFormat());
        else
            cursor.insertText(paragraphs.at(i));
    }
    edit.setTextCursor(cursor);
}

} // namespace

// The composer's document written as comment HTML, and read back by the discussion.
class TestHtmlWriter : public QObject
{
    Q_OBJECT

private slots:
    void wrapLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("divs");
        QTest::newRow("text") << "abc" << "<div>abc</div>";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("has a div") << "x<div class=\"a\">y</div>" << "x<div class=\"a\">y</div>";
        QTest::newRow("break alone") << "<br />" << "<div><br /></div>";
        QTest::newRow("text break text") << "a<br />b" << "<div>a</div><div><br /></div><div>b</div>";
        QTest::newRow("break spaced") << "a<br/>b" << "<div>a</div><div><br /></div><div>b</div>";
        QTest::newRow("line feeds") << "a\n\nb\n" << "<div>a</div><div><br /></div><div>b</div>";
    }

    void wrapLines()
    {
        QFETCH(QString, line);
        QFETCH(QString, divs);
        QCOMPARE(CommentHtmlWriter::wrapLinesInDivs(line), divs);
    }

    // Paragraphs, blank lines, soft breaks and rules as the discussion gets them.
    void document_data()
    {
        QTest::addColumn<QStringList>("paragraphs");
        QTest::addColumn<QString>("body");
        QTest::newRow("two lines") << QStringList{"a", "b"} << "<div>a</div><div>b</div>";
        QTest::newRow("blank between") << QStringList{"a", "", "b"}
                                       << "<div>a</div><div><br /></div><div>b</div>";
        QTest::newRow("blank ends") << QStringList{"", "", "a", "", ""} << "<div>a</div>";
        QTest::newRow("soft break") << QStringList{QStringLiteral("a\u2028b")}
                                    << "<div>a</div><div><br /></div><div>b</div>";
        QTest::newRow("markup typed") << QStringList{"x < y & <b>z</b>"}
                                      << "<div>x &lt; y &amp; &lt;b&gt;z&lt;/b&gt;</div>";
        QTest::newRow("rule") << QStringList{"a", "#rule", "b"} << "<div>a</div><div><hr /></div><div>b</div>";
    }

    void document()
    {
        QFETCH(QStringList, paragraphs);
        QFETCH(QString, body);
        CommentTextEdit edit;
        fill(edit, paragraphs);
        const QString before = edit.toPlainText();
        const QString html = edit.toCommentHtml();
        QCOMPARE(bodyOf(html), body);
        QVERIFY(html.startsWith(QLatin1String("<!DOCTYPE")));
        // The document is given back as it was, the cursor at its end.
        QCOMPARE(edit.toPlainText(), before);
        QCOMPARE(edit.textCursor().position(), edit.document()->characterCount() - 1);
        QVERIFY(!edit.isRewriting());
    }

    // The snippets; what users wrote into captions and file names stays text.
    void snippets_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");
        AttachmentData image = uploaded(7, true, false);
        AttachmentData video = uploaded(8, false, true);
        AttachmentData file = uploaded(9, false, false);
        QTest::newRow("image") << CommentHtmlWriter::imageHtml(image, {})
                               << "<div class=\"bu-image-wrapper\"><img class=\"bu-image\" data-id=\"7\" "
                                  "src=\"https://files.test/7/medium\" width=\"320\" height=\"180\" "
                                  "alt=\"Screenshot-7\" /> </div>\n";
        QTest::newRow("image caption escaped")
            << CommentHtmlWriter::imageHtml(image, QStringLiteral("a <b & \"c\""), true)
            << "<div class=\"bu-image-wrapper\"><img class=\"bu-image\" data-id=\"7\" "
               "src=\"https://files.test/7/medium\" width=\"320\" height=\"180\" alt=\"Screenshot-7\" />"
               "<div class=\"bu-image-comment\">a &lt;b &amp; &quot;c&quot;</div></div>";
        QTest::newRow("caption lines and placeholders")
            << CommentHtmlWriter::imageHtml(image, QStringLiteral("%1 one\ntwo %5"), true)
            << "<div class=\"bu-image-wrapper\"><img class=\"bu-image\" data-id=\"7\" "
               "src=\"https://files.test/7/medium\" width=\"320\" height=\"180\" alt=\"Screenshot-7\" />"
               "<div class=\"bu-image-comment\">%1 one<br />two %5</div></div>";
        QTest::newRow("video") << CommentHtmlWriter::videoHtml(video, {})
                               << "<div class=\"bu-video-wrapper\"><video class=\"bu-video\" data-id=\"8\" "
                                  "width=\"640\" height=\"[360]\"><source type=\"video/mp4\" "
                                  "src=\"https://files.test/8/file\" /><a class=\"bu-video-fallback-link\" "
                                  "href=\"https://files.test/8/file\"><img class=\"bu-video-fallback-img\" "
                                  "src=\"https://files.test/8/medium\" width=\"320\" height=\"180\" "
                                  "alt=\"Poster-8\" /></a></video></div>\n";
        QTest::newRow("video inline") << CommentHtmlWriter::videoHtml(video, {}, true)
                                      << CommentHtmlWriter::videoHtml(video, {}).chopped(1);
        QTest::newRow("video caption")
            << CommentHtmlWriter::videoHtml(video, QStringLiteral("<i>x</i>"))
            << "<div class=\"bu-video-wrapper\"><div class=\"bu-video-buttons-wrapper\"> <video class=\"bu-video\" "
               "data-id=\"8\" width=\"640\" height=\"[360]\"><source type=\"video/mp4\"src=\"https://files.test/8/file\" "
               "/><a class=\"bu-video-fallback-link\" href=\"https://files.test/8/file\">  <img "
               "class=\"bu-video-fallback-img\" src=\"https://files.test/8/medium\" alt=\"Poster-8\" width=\"320\" "
               "height=\"180\" /></a>  </video><div class=\"bu-video-comment\">&lt;i&gt;x&lt;/i&gt;</div></div></div>";
        file.fileName = QStringLiteral("<img src=x onerror=alert(1)>.pdf");
        file.url = QStringLiteral("https://files.test/9/a\"b");
        QTest::newRow("file escaped")
            << CommentHtmlWriter::fileHtml(file)
            << "<div><a href=\"https://files.test/9/a&quot;b\" class=\"bu-file\" data-id=\"9\">"
               "&lt;img src=x onerror=alert(1)&gt;.pdf</a></div>\n";
    }

    void snippets()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(html, expected);
    }

    // What the discussion reads back from written HTML: escaped captions and names stay text
    // of their own section, a rule is a rule once the sender marks it.
    void readBack()
    {
        CommentTextEdit edit;
        fill(edit, {"first", "", "x < y", "#rule"});
        QString html = edit.toCommentHtml();
        AttachmentData image = uploaded(7, true, false);
        AttachmentData file = uploaded(9, false, false);
        file.fileName = QStringLiteral("<img src=x>.pdf");
        html.replace(QLatin1String("</body>"), CommentHtmlWriter::imageHtml(image, QStringLiteral("a <b & \"c\""), true)
                                                   + CommentHtmlWriter::fileHtml(file) + QLatin1String("</body>"));
        html.replace(QLatin1String("<div><hr /></div>"), QLatin1String("<div contenteditable=\"false\"><hr /></div>"));

        CommentsFixture fixture;
        fixture.load({CommentsFixture::comment(1, 1, html, {{"comment_files", QJsonArray{
            CommentsFixture::file(7, "a.png", false), CommentsFixture::file(9, "<img src=x>.pdf", false)}}})});
        const QList<CommentItem> rows = fixture.sections();
        QList<int> types;
        for (const CommentItem& row : rows)
            types << row.type;
        QCOMPARE(types, (QList<int>{CommentItem::HtmlRow, CommentItem::HtmlRow, CommentItem::HtmlRow,
                                    CommentItem::RuleRow, CommentItem::ImageRow, CommentItem::HtmlRow}));
        QVERIFY(rows.at(1).html.isEmpty());
        QVERIFY(rows.at(2).html.contains(QLatin1String("x &lt; y")));
        QVERIFY(rows.at(4).hasCaption);
        QVERIFY2(rows.at(4).html.contains(QLatin1String("a &lt;b &amp;")), qPrintable(rows.at(4).html));
        QVERIFY(!rows.at(5).html.contains(QLatin1String("<img")));
        QVERIFY(rows.at(5).html.contains(QLatin1String("&lt;img src=x&gt;.pdf")));
    }
};

TOVI_TEST_MAIN(TestHtmlWriter)
#include "tst_htmlwriter.moc"
