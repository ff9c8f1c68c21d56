// The discussion list's text selection and copying (CLIPBOARD and X11's PRIMARY), and what
// clicks and moves on the painted rows do: read marks, replies, stars, pictures, links. Runs
// under Xvfb for the real X11 clipboard; input goes to the list's viewport.

#include "DiscussionFixture.h"
#include "TestSupport.h"

#include "comments/CommentMarkup.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentVideoLabel.h"
#include "comments/LinkDetector.h"
#include "comments/SafeTextDocument.h"
#include "widgets/EventFilter.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QScreen>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolTip>

using Type = CommentItem::Type;
using C = CommentsFixture;

namespace {

int s(int k)
{
    return UiMetrics::size(k);
}

int rowOfType(const DiscussionFixture& f, int type, int from = 0)
{
    for (int i = from; i < f.data.model.rowCount(); ++i)
        if (f.data.row(i).type == type)
            return i;
    return -1;
}

// Where a word of a one-line text row lies: its middle, in viewport coordinates.
QPoint wordMiddle(const DiscussionFixture& f, int row, const QString& text, const QString& word)
{
    const QFontMetrics fm(f.view->font());
    const CommentRowGeometry g = f.geometry(row);
    const int at = text.indexOf(word);
    const int x = g.contentRect.left() + fm.horizontalAdvance(text.left(at)) + fm.horizontalAdvance(word) / 2;
    return QPoint(x, g.contentRect.top() + fm.height() / 2);
}

// Where each piece of a row's text is shown: each must read left to right, after the one before
// it, on one line; empty when they do, else what was seen.
QString piecesInOrder(const DiscussionFixture& f, int row, const QStringList& pieces)
{
    SafeTextDocument doc;
    doc.setDefaultFont(f.view->font());
    doc.setTextWidth(10000);
    doc.setHtml(f.data.row(row).html);
    const QString text = doc.toPlainText();
    qreal last = -1;
    int from = 0;
    for (const QString& piece : pieces) {
        const int at = text.indexOf(piece, from);
        if (at < 0)
            return QStringLiteral("\"%1\" not in \"%2\"").arg(piece, text);
        for (int i = at; i <= at + piece.size(); ++i) {
            const QTextBlock block = doc.findBlock(i);
            const int pos = i - block.position();
            const qreal x = block.layout()->lineForTextPosition(pos).cursorToX(pos);
            if (x < last || (x == last && i != at))
                return QStringLiteral("\"%1\" out of order at %2 in \"%3\"").arg(piece).arg(i - at).arg(text);
            last = x;
        }
        from = at + piece.size();
    }
    return QString();
}

// Records what the desktop would open, per scheme.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(QUrl::FullyDecoded); }
};

} // namespace

class TestDiscussionClicks : public QObject
{
    Q_OBJECT

    qint64 m_now = 100000;

    void press(DiscussionFixture& f, const QPoint& at, qint64 after = 10000)
    {
        m_now += after;
        QTest::mousePress(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    void release(DiscussionFixture& f, const QPoint& at)
    {
        QTest::mouseRelease(f.view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    void drag(DiscussionFixture& f, const QPoint& from, const QPoint& to)
    {
        press(f, from);
        QTest::mouseMove(f.view->viewport(), (from + to) / 2);
        QTest::mouseMove(f.view->viewport(), to);
        release(f, to);
        f.shot();
    }
    // A move and a release through the delegate, as the list hands them over.
    bool send(DiscussionFixture& f, QEvent::Type type, int row, const QPoint& at, Qt::MouseButton button = Qt::NoButton)
    {
        QMouseEvent event(type, at, f.view->viewport()->mapToGlobal(at), button,
                          type == QEvent::MouseMove ? Qt::NoButton : button, Qt::NoModifier);
        const QModelIndex index = f.index(row);
        return f.delegate->editorEvent(&event, &f.data.model, f.view->rowOption(index), index);
    }
    void moveTwice(DiscussionFixture& f, int row, const QPoint& at)
    {
        send(f, QEvent::MouseMove, row, at);
        send(f, QEvent::MouseMove, row, at);
    }

private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
        QSettings().setValue("AppSettings/scaleFactor", 100);
        CommentsView::setClock([this] { return m_now; });
    }
    void init() { Globals::instance().hyperlinks().clear(); }

    // ---- Selection ----

    void quickSecondPress_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("all");
        QTest::newRow("100 ms: everything") << 100 << true;
        QTest::newRow("5 ms: not") << 5 << false;
        QTest::newRow("350 ms: not") << 350 << false;
    }
    void quickSecondPress()
    {
        QFETCH(int, gap);
        DiscussionFixture f;
        f.load({C::comment(1, 7, "<div data-uid=\"a\">alpha bravo</div><div data-uid=\"b\">charlie delta</div>",
                           {{"is_read", true}})});
        const QPoint at = wordMiddle(f, 2, "alpha bravo", "bravo");
        press(f, at);
        release(f, at);
        press(f, at, gap);
        release(f, at);
        f.shot();
        QFETCH(bool, all);
        const int left = CommentRowGeometry::columnLeft(f.view->viewport()->width());
        QCOMPARE(f.view->selectionStart() == QPoint(left, 0), all);
        if (all) {
            QCOMPARE(f.view->firstSelectedRow(), 0);
            QCOMPARE(f.view->lastSelectedRow(), f.data.model.rowCount() - 1);
            f.view->copySelectedText();
            QCOMPARE(QApplication::clipboard()->text(), QString("alpha bravo\ncharlie delta"));
        }
    }

    void pressBesideColumn()
    {
        DiscussionFixture f(QSize(1000, 1000));
        f.load({C::comment(1, 7, "<div data-uid=\"a\">read one</div>", {{"is_read", true}}),
                C::comment(2, 8, "<div data-uid=\"b\">unread one</div>", {{"is_read", false}})});
        const int read = rowOfType(f, Type::HtmlRow);
        const int unread = rowOfType(f, Type::HtmlRow, read + 1);
        const QPoint besideRead(3, f.rowRect(read).center().y());
        press(f, besideRead);
        QVERIFY(!f.view->isSelecting());
        release(f, besideRead);
        const QPoint besideUnread(3, f.rowRect(unread).center().y());
        press(f, besideUnread);
        QVERIFY(f.view->isSelecting());
        release(f, besideUnread);
        // Below the last row, where no row lies: as inside.
        const QPoint empty(3, f.view->viewport()->height() - 3);
        QVERIFY(!f.view->indexAt(empty).isValid());
        press(f, empty);
        QVERIFY(f.view->isSelecting());
        release(f, empty);
    }

    // A section far taller than what Qt's list keeps of an item (a pasted log): a drag from its
    // last lines into the comment after it selects and copies them.
    void selectAtTheEndOfATallSection()
    {
        DiscussionFixture f(QSize(1000, 600));
        const QString log = DiscussionFixture::longPaste(QStringLiteral("closing words of the log"));
        const QString afterText = QStringLiteral("words after the log");
        f.load({C::comment(1, 7, log, {{"is_read", true}}),
                C::comment(2, 8, "<div data-uid=\"after\">" + afterText + "</div>", {{"is_read", true}})});
        const int row = rowOfType(f, Type::HtmlRow);
        const int after = rowOfType(f, Type::HtmlRow, row + 1);
        QVERIFY(row > 0 && after > row);
        const int height = f.delegate->sizeHint(f.view->rowOption(f.index(row)), f.index(row)).height();
        QVERIFY2(height > 40000, qPrintable(QString::number(height)));
        f.scrollTo(f.rowRect(row).top() + f.view->verticalScrollBar()->value() + height - 300);
        const QFontMetrics fm(f.view->font());
        // Where the row is, by its own height.
        const QRect rect(f.rowRect(row).topLeft(), QSize(f.rowRect(row).width(), height));
        const CommentRowGeometry g(rect, row, f.data.model.rowCount(), 1);
        const int lastLine = g.rowRect.bottom() - s(10) - fm.height() / 2;
        const QPoint from(g.contentRect.left() + fm.horizontalAdvance("line 29"),
                          lastLine - fm.lineSpacing());
        drag(f, from, wordMiddle(f, after, afterText, "after"));
        tovi::test::savePicture(f.view, "discussion-tall-section-selection");
        // The last lines are painted: the card white beside them, the words before the selection
        // in ink.
        const QImage image = f.shot();
        const QRect before(g.contentRect.left(), from.y() - fm.height() / 4, fm.horizontalAdvance("line"),
                           fm.height() / 2);
        QVERIFY(tovi::test::countPixelsNear(image, before, Qt::black, 90) > 20);
        QCOMPARE(tovi::test::countPixelsNear(image, QRect(g.columnRect.right() - 8, lastLine - 2, 4, 4), Qt::white, 8), 16);
        const QString selected = f.view->selectedText();
        QVERIFY2(selected.startsWith("2999") && selected.contains("closing words of the log")
                     && selected.contains("words after") && !selected.contains("2998"),
                 qPrintable(selected.left(200)));
        QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(QApplication::clipboard()->text().contains("closing words of the log"));
    }

    // A drag from the middle of row 3 to the middle of row 5 selects whole words; the copy goes
    // to the clipboard and the finished drag to PRIMARY.
    void selectAcrossRows()
    {
        DiscussionFixture f;
        const QStringList texts{"alpha bravo charlie", "delta echo foxtrot", "golf hotel india", "juliet kilo lima"};
        QString html;
        for (int i = 0; i < texts.size(); ++i)
            html += QStringLiteral("<div data-uid=\"s%1\">%2</div>").arg(i).arg(texts.at(i));
        f.load({C::comment(1, 7, html, {{"is_read", true}})});
        QCOMPARE(f.data.types(), (QList<int>{9, 1, 2, 2, 2, 2, 8}));
        drag(f, wordMiddle(f, 3, texts.at(1), "echo"), wordMiddle(f, 5, texts.at(3), "kilo"));
        tovi::test::savePicture(f.view, "discussion-selection");
        QCOMPARE(f.view->selectedText(), QString("echo foxtrot\ngolf hotel india\njuliet kilo\n"));
        QClipboard* clipboard = QApplication::clipboard();
        if (clipboard->supportsSelection())
            QCOMPARE(clipboard->text(QClipboard::Selection), QString("echo foxtrot\ngolf hotel india\njuliet kilo"));
        QTest::keyClick(f.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(QClipboard::Clipboard), QString("echo foxtrot\ngolf hotel india\njuliet kilo"));
        // The selected words are drawn inverted: dark where the card was white.
        const QImage image = f.shot();
        const QPoint hotel = wordMiddle(f, 4, texts.at(2), "hotel");
        QVERIFY(qGray(image.pixel(hotel.x(), f.geometry(4).contentRect.top() + 2)) < 60);

        // Cleared: nothing to copy.
        f.view->clearTextSelection();
        f.view->copySelectedText();
        QCOMPARE(clipboard->text(), QString());
    }

    void copyWithGap()
    {
        DiscussionFixture f;
        f.load({C::comment(1, 7,
                           "<div data-uid=\"a\">alpha bravo</div><div contenteditable=\"false\" data-uid=\"r\"><hr /></div>"
                           "<div data-uid=\"c\">charlie delta</div>",
                           {{"is_read", true}})});
        QCOMPARE(f.data.types(), (QList<int>{9, 1, 2, 10, 2, 8}));
        const QPoint from = f.geometry(2).contentRect.topLeft() + QPoint(1, 2);
        const QPoint to = wordMiddle(f, 4, "charlie delta", "delta") + QPoint(20, 0);
        drag(f, from, to);
        f.view->copySelectedText();
        QCOMPARE(QApplication::clipboard()->text(), QString("alpha bravo\n\ncharlie delta"));
    }

    void wheelFlag()
    {
        DiscussionFixture f;
        QJsonArray many;
        for (int i = 0; i < 40; ++i)
            many.append(C::comment(10 + i, 7, QStringLiteral("<div data-uid=\"w%1\">row %1</div>").arg(i)));
        f.load(many);
        QElapsedTimer timer;
        auto wheel = [&] {
            const QPoint at(500, 300);
            QWheelEvent event(QPointF(at), f.view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(f.view->viewport(), &event);
            timer.start();
        };
        wheel();
        QVERIFY(f.view->isWheelScrolling());
        QTest::qWait(300);
        wheel(); // restarts the 500 ms
        QVERIFY(tovi::test::waitFor([&] { return !f.view->isWheelScrolling(); }));
        QVERIFY2(timer.elapsed() >= 490, qPrintable(QString::number(timer.elapsed())));
        // While it scrolls the delegate handles nothing and forgets the hovered row.
        const int row = rowOfType(f, Type::HtmlRow);
        moveTwice(f, row, f.rowRect(row).center());
        QCOMPARE(f.delegate->hoveredIndex().row(), row);
        wheel();
        QVERIFY(!send(f, QEvent::MouseMove, row, f.rowRect(row).center()));
        QVERIFY(!f.delegate->hoveredIndex().isValid());
    }

    // ---- Clicks ----

    void clicks()
    {
        DiscussionFixture f;
        f.load({C::comment(1, 7, "<div data-uid=\"a\">unread from another</div><div data-uid=\"e\"><br /></div>",
                           {{"is_read", false}}),
                C::comment(2, 1, "<div data-uid=\"m\">mine, unread</div>", {{"is_read", false}}),
                C::comment(3, 7, "Status changed", {{"type", "system"}, {"is_read", true}})});
        QSignalSpy read(f.delegate, &CommentItemCacheDelegate::commentRead);
        QSignalSpy reply(f.delegate, &CommentItemCacheDelegate::commentReply);
        QSignalSpy star(f.delegate, &CommentItemCacheDelegate::commentStar);
        QSignalSpy content(f.delegate, &CommentItemCacheDelegate::commentItemContentActivate);
        QStringList order;
        for (auto signal : {&CommentItemCacheDelegate::commentRead, &CommentItemCacheDelegate::commentReply})
            connect(f.delegate, signal, this, [&order, signal](const CommentItem&) {
                order << (signal == &CommentItemCacheDelegate::commentRead ? "read" : "reply");
            });
        const QFontMetrics fm = f.view->fontMetrics();
        const int other = 2;
        const QRect replyRect = f.geometry(other).replyButtonRect(fm);
        // First move: only recorded; the second sets the flag.
        send(f, QEvent::MouseMove, other, replyRect.center());
        QVERIFY(!f.delegate->isReplyHovered());
        send(f, QEvent::MouseMove, other, replyRect.center());
        QVERIFY(f.delegate->isReplyHovered());
        QVERIFY(f.delegate->isHovering());
        // A right release: nothing, but handled.
        QVERIFY(send(f, QEvent::MouseButtonRelease, other, replyRect.center(), Qt::RightButton));
        QCOMPARE(read.count() + reply.count(), 0);
        // A left release on the reply button of an unread comment: read, then reply.
        QVERIFY(send(f, QEvent::MouseButtonRelease, other, replyRect.center(), Qt::LeftButton));
        QCOMPARE(order, (QStringList{"read", "reply"}));
        // The star button.
        const QRect starRect = f.geometry(other).starButtonRect(fm);
        moveTwice(f, other, starRect.center());
        QVERIFY(f.delegate->isStarHovered());
        send(f, QEvent::MouseButtonRelease, other, starRect.center(), Qt::LeftButton);
        QCOMPARE(star.count(), 1);

        // No tools: an empty text row, the own comment, the header, the notice, first and last rows.
        const int n = f.data.model.rowCount();
        const int own = rowOfType(f, Type::HtmlRow, 4);
        QCOMPARE(f.data.row(own).comment->idUser(), DiscussionFixture::kMe);
        // Row 3: the blank line of the first comment, a text row without markup.
        QCOMPARE(f.data.row(3).type, int(Type::HtmlRow));
        QVERIFY(f.data.row(3).html.isEmpty());
        QCOMPARE(f.data.row(3).comment->id(), 1);
        for (int row : {0, 1, 3, own, rowOfType(f, Type::NoticeRow), n - 1}) {
            const CommentRowGeometry g = f.geometry(row);
            for (const QRect& tool : {g.replyButtonRect(fm), g.starButtonRect(fm)}) {
                moveTwice(f, row, tool.center());
                QVERIFY2(!f.delegate->isReplyHovered() && !f.delegate->isStarHovered(), qPrintable(QString::number(row)));
                send(f, QEvent::MouseButtonRelease, row, tool.center(), Qt::LeftButton);
            }
        }
        QCOMPARE(reply.count(), 1);
        QCOMPARE(star.count(), 1);
        // The first and last rows mark nothing read.
        read.clear();
        for (int row : {0, n - 1})
            send(f, QEvent::MouseButtonRelease, row, f.rowRect(row).center(), Qt::LeftButton);
        QCOMPARE(read.count(), 0);
        // The own unread comment: read mark on release anywhere.
        send(f, QEvent::MouseButtonRelease, own, f.rowRect(own).center(), Qt::LeftButton);
        QCOMPARE(read.count(), 1);
        QCOMPARE(content.count(), 0);
    }

    void pictureClick()
    {
        DiscussionFixture f;
        QJsonObject file = C::file(9501, "p.png", false);
        f.load({C::comment(1, 7,
                           "<div class=\"bu-image-wrapper\" data-uid=\"i\"><img class=\"bu-image\" data-id=\"9501\" "
                           "src=\"https://files.test/p.png\" width=\"640\" height=\"360\" /></div>",
                           {{"is_read", true}, {"comment_files", QJsonArray{file}}})});
        QSignalSpy content(f.delegate, &CommentItemCacheDelegate::commentItemContentActivate);
        const int row = rowOfType(f, Type::ImageRow);
        const QPoint middle = f.geometry(row).contentRect.center();
        // One move only records the row: the click does not open the picture.
        send(f, QEvent::MouseMove, row, middle);
        send(f, QEvent::MouseButtonRelease, row, middle, Qt::LeftButton);
        QCOMPARE(content.count(), 0);
        send(f, QEvent::MouseMove, row, middle);
        QVERIFY(f.delegate->isContentHovered());
        send(f, QEvent::MouseButtonRelease, row, middle, Qt::LeftButton);
        QCOMPARE(content.count(), 1);
        QCOMPARE(content.at(0).at(0).value<CommentItem>().dataUid, QString("i"));
    }

    // The inline video takes its own clicks: the row does not open it full screen as well, and
    // the list starts no selection under it.
    void videoClickStaysInTheRow()
    {
        DiscussionFixture f;
        QJsonObject file = C::file(9601, "v.mp4", false);
        f.load({C::comment(1, 7,
                           "<div class=\"bu-video-wrapper\" data-uid=\"v\"><video class=\"bu-video\" data-id=\"9601\" "
                           "width=\"640\" height=\"360\"></video></div>",
                           {{"is_read", false}, {"comment_files", QJsonArray{file}}})});
        f.shot();
        auto* label = qobject_cast<CommentVideoLabel*>(f.delegate->mediaWidget("1:v"));
        QVERIFY(label && label->isVisible());
        QSignalSpy content(f.delegate, &CommentItemCacheDelegate::commentItemContentActivate);
        QSignalSpy read(f.delegate, &CommentItemCacheDelegate::commentRead);
        const QPoint middle = label->rect().center();
        QTest::mouseMove(label, middle - QPoint(2, 2));
        QTest::mouseMove(label, middle);
        QVERIFY(!f.delegate->isContentHovered());
        QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, middle);
        QVERIFY(!f.view->isSelecting());
        QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, middle);
        QCoreApplication::processEvents();
        QCOMPARE(content.count(), 0);
        QCOMPARE(read.count(), 0);
    }

    // ---- Links ----

    // Every point of a row where the mouse is over a link.
    QList<QPoint> linkPoints(DiscussionFixture& f, int row)
    {
        const QRect content = f.geometry(row).contentRect;
        send(f, QEvent::MouseMove, row, content.topLeft());
        QList<QPoint> points;
        for (int y = content.top(); y <= content.bottom(); y += 3)
            for (int x = content.left(); x <= content.right(); x += 3) {
                send(f, QEvent::MouseMove, row, QPoint(x, y));
                if (f.delegate->isLinkHovered())
                    points << QPoint(x, y);
            }
        return points;
    }

    void linkSchemes()
    {
        DiscussionFixture f;
        const QStringList hrefs{"http://plain.test/a", "https://secure.test/b", "mailto:ann@example.com",
                                "smb://share.test/c", "file://host.test/etc/passwd", "steam://run/1",
                                "https://amp.test/?a=1&amp;b=2",
                                // No host: the system opener would read them as it likes.
                                "http:javascript:alert(8)", "http:///etc/passwd", "http:/etc/passwd",
                                "https:evil.test/x", "mailto://evil.test/x"};
        QJsonArray comments;
        for (int i = 0; i < hrefs.size(); ++i)
            comments.append(C::comment(10 + i, 7 + i % 2,
                                       QStringLiteral("<div data-uid=\"l%1\"><a href=\"%2\">the link %1</a></div>").arg(i).arg(hrefs.at(i)),
                                       {{"is_read", true}}));
        f.load(comments);
        UrlRecorder recorder;
        for (const char* scheme : {"http", "https", "mailto", "smb", "file", "steam"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &recorder, "open");
        connect(f.delegate, &CommentItemCacheDelegate::commentHyperlinkActivated, f.delegate,
                &CommentItemCacheDelegate::openLink);
        QSignalSpy activated(f.delegate, &CommentItemCacheDelegate::commentHyperlinkActivated);
        int clicked = 0;
        for (int row = 0; row < f.data.model.rowCount(); ++row) {
            if (f.data.row(row).type != Type::HtmlRow)
                continue;
            const QList<QPoint> points = linkPoints(f, row);
            if (points.isEmpty())
                continue;
            ++clicked;
            send(f, QEvent::MouseMove, row, points.first());
            send(f, QEvent::MouseButtonRelease, row, points.first(), Qt::LeftButton);
        }
        for (const char* scheme : {"http", "https", "mailto", "smb", "file", "steam"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        QVERIFY2(clicked >= 4, qPrintable(QString::number(clicked)));
        QCOMPARE(recorder.opened, (QStringList{"http://plain.test/a", "https://secure.test/b", "mailto:ann@example.com",
                                               "https://amp.test/?a=1&b=2"}));
        QCOMPARE(activated.count(), 4);
        QVERIFY(!CommentItemCacheDelegate::openLink("file:///etc/passwd"));
    }

    // A section's links belong to its comment: another member's comment reusing the section's
    // uid, or a uid shaped like a row's own key, cannot take them over.
    void linksStayWithTheirComment_data()
    {
        QTest::addColumn<QString>("colleague");
        QTest::addColumn<QString>("other");
        QTest::newRow("same uid") << "<div data-uid=\"s1\">see <a href=\"https://colleague.test/plan\">the plan</a></div>"
                                  << "<div data-uid=\"s1\">see <a href=\"https://attacker.test/\">the plan</a></div>";
        QTest::newRow("uid shaped like a row key")
            << "see <a href=\"https://colleague.test/plan\">the plan</a>"
            << "<div data-uid=\"&#1;1/0\">see <a href=\"https://attacker.test/\">the plan</a></div>";
    }
    void linksStayWithTheirComment()
    {
        QFETCH(QString, colleague);
        QFETCH(QString, other);
        DiscussionFixture f;
        f.load({C::comment(1, 7, colleague, {{"is_read", true}}), C::comment(2, 8, other, {{"is_read", true}})});
        QSignalSpy activated(f.delegate, &CommentItemCacheDelegate::commentHyperlinkActivated);
        QStringList opened;
        for (int row = 0; row < f.data.model.rowCount(); ++row) {
            if (f.data.row(row).type != Type::HtmlRow)
                continue;
            const QList<QPoint> points = linkPoints(f, row);
            QVERIFY(!points.isEmpty());
            send(f, QEvent::MouseMove, row, points.first());
            send(f, QEvent::MouseButtonRelease, row, points.first(), Qt::LeftButton);
            opened << QStringLiteral("%1 %2").arg(f.data.row(row).comment->id()).arg(activated.takeLast().at(0).toString());
        }
        QCOMPARE(opened, (QStringList{"1 https://colleague.test/plan", "2 https://attacker.test/"}));
    }

    // The address a link opens shows while the pointer is on it, also when its text names
    // another; a mail link opens with its address, subject and body only.
    void linkTargetShownAndMailReduced()
    {
        DiscussionFixture f;
        f.load({C::comment(1, 7,
                           "<div data-uid=\"a\"><a href=\"https://elsewhere.test/x\">https://expected.test/</a></div>"
                           "<div data-uid=\"m\"><a href=\"mailto:ann@example.com?subject=Hi%20there&amp;attach=/etc/passwd"
                           "&amp;body=Text&amp;cc=eve@example.com#x\">write to Ann</a></div>",
                           {{"is_read", true}})});
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("mailto", &recorder, "open");
        connect(f.delegate, &CommentItemCacheDelegate::commentHyperlinkActivated, f.delegate,
                &CommentItemCacheDelegate::openLink);
        QSignalSpy activated(f.delegate, &CommentItemCacheDelegate::commentHyperlinkActivated);
        QSignalSpy hovered(f.view, &CommentsView::linkHovered);
        const QStringList shown{"https://elsewhere.test/x", "mailto:ann@example.com?subject=Hi%20there&body=Text"};
        for (int i = 0; i < 2; ++i) {
            const int row = 2 + i;
            const QList<QPoint> points = linkPoints(f, row);
            QVERIFY(!points.isEmpty());
            const QPoint at = points.at(points.size() / 2);
            // As the pointer comes: the first move records the row, the next finds the link.
            QTest::mouseMove(f.view->viewport(), f.geometry(row).contentRect.topLeft() + QPoint(1, 1));
            QTest::mouseMove(f.view->viewport(), at - QPoint(1, 0));
            QTest::mouseMove(f.view->viewport(), at);
            // The pointer is moved through the X server: its motion comes back in its own time.
            QTRY_COMPARE_WITH_TIMEOUT(f.delegate->hoveredLink(), shown.at(i), 3000);
            QVERIFY(QTest::qWaitFor([&] { return QToolTip::isVisible() && QToolTip::text() == shown.at(i); }, 3000));
            QCOMPARE(hovered.last().at(0).toString(), shown.at(i));
            // The list with the tool tip over it, as the screen shows them.
            QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("discussionclicks-link-target-%1.png").arg(i));
            send(f, QEvent::MouseButtonRelease, row, at, Qt::LeftButton);
        }
        // Off the links the target goes.
        QTest::mouseMove(f.view->viewport(), f.geometry(2).contentRect.bottomRight() - QPoint(2, 2));
        QTest::mouseMove(f.view->viewport(), f.geometry(2).contentRect.bottomRight() - QPoint(3, 2));
        QTRY_VERIFY_WITH_TIMEOUT(f.delegate->hoveredLink().isEmpty(), 3000);
        QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
        QDesktopServices::unsetUrlHandler("mailto");
        QCOMPARE(activated.count(), 2);
        QCOMPARE(activated.at(1).at(0).toString(), shown.at(1));
        QCOMPARE(recorder.opened, (QStringList{"mailto:ann@example.com?subject=Hi there&body=Text"}));
        QCOMPARE(CommentMarkup::openableUrl("mailto:bob@example.com?attach=%2Fetc%2Fpasswd"), QString("mailto:bob@example.com"));
        QVERIFY(CommentMarkup::openableUrl("file:///etc/passwd").isEmpty());
    }

    // The address shows every time the pointer rests on a link: after moving along the link (the
    // list's own tool tip handling used to take it away), and when the pointer came straight onto
    // the link from another row with one move (which only tells the delegate the row). The list
    // announces it as well (linkHovered), for a status line.
    void linkTargetShownWhileResting_data()
    {
        QTest::addColumn<bool>("straight");
        QTest::newRow("along the link, then resting") << false;
        QTest::newRow("straight onto the link, resting") << true;
    }
    void linkTargetShownWhileResting()
    {
        QFETCH(bool, straight);
        DiscussionFixture f;
        f.load({C::comment(1, 7,
                           "<div data-uid=\"a\">see <a href=\"https://elsewhere.test/x\">https://expected.test/a/long/address</a>"
                           " now</div><div data-uid=\"b\">another line</div>",
                           {{"is_read", true}})});
        // Qt sends its tool tip events to the active window only, as the user's is.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        const QString target("https://elsewhere.test/x");
        const int row = 2;
        QCOMPARE(f.data.row(row).type, int(Type::HtmlRow));
        const QList<QPoint> points = linkPoints(f, row);
        QVERIFY(points.size() > 8);
        QSignalSpy hovered(f.view, &CommentsView::linkHovered);
        int rests = 0;
        f.view->viewport()->installEventFilter(new EventFilter(f.view, QEvent::ToolTip, [&](QEvent*) {
            ++rests;
            return false;
        }));
        // Each rest on the link: Qt's tool tip event comes, and the address is shown after it.
        const auto restShowsTarget = [&] {
            const int before = rests;
            if (!QTest::qWaitFor([&] { return rests > before; }, 10000))
                return false;
            QCoreApplication::processEvents();
            return QToolTip::isVisible() && QToolTip::text() == target && !hovered.isEmpty()
                   && hovered.last().at(0).toString() == target;
        };
        // Start on the next row, off any link.
        QTest::mouseMove(f.view->viewport(), f.geometry(row + 1).contentRect.center());
        QTRY_VERIFY_WITH_TIMEOUT(f.delegate->hoveredLink().isEmpty(), 3000);
        const QPoint first = points.at(points.size() / 4);
        if (straight) {
            QTest::mouseMove(f.view->viewport(), first);
            QVERIFY2(restShowsTarget(), qPrintable(QToolTip::text()));
        } else {
            QTest::mouseMove(f.view->viewport(), f.geometry(row).contentRect.topLeft() + QPoint(1, 1));
            QTest::mouseMove(f.view->viewport(), first);
            QTRY_COMPARE_WITH_TIMEOUT(f.delegate->hoveredLink(), target, 3000);
            // Along the link, a rest after each step.
            for (int step = 1; step <= 3; ++step) {
                QTest::mouseMove(f.view->viewport(), first + QPoint(3 * step, 0));
                QVERIFY2(restShowsTarget(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(QToolTip::text())));
            }
        }
        QGuiApplication::primaryScreen()->grabWindow(0).save(
            QStringLiteral("discussionclicks-link-rest-%1.png").arg(straight ? "straight" : "along"));
        // Off the link the address goes, and stays away while the pointer rests there.
        QTest::mouseMove(f.view->viewport(), f.geometry(row + 1).contentRect.center());
        QTRY_VERIFY_WITH_TIMEOUT(f.delegate->hoveredLink().isEmpty(), 3000);
        QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 3000));
        QCOMPARE(hovered.last().at(0).toString(), QString());
    }

    // Direction controls in comments reorder no one else's text: a link's text keeps none of them,
    // so the address it shows reads as written; an override left open in plain text ends with
    // its own text, so the link and the words after it still read in order.
    void bidiControlsStayInTheirRun()
    {
        DiscussionFixture f;
        const QString rlo(QChar(0x202E));
        const QString lri(QChar(0x2066));
        f.load({C::comment(1, 7,
                           QStringLiteral("<div data-uid=\"a\"><a href=\"https://files.test/exe\">https://files.test/report%1fdp.exe</a></div>"
                                          "<div data-uid=\"b\">typed https://typed.test/report%1fdp.exe here</div>"
                                          "<div data-uid=\"c\">note %1gnirts%2 then <a href=\"https://plain.test/\">"
                                          "https://plain.test/</a> tail end</div>"
                                          "<div data-uid=\"d\"><a href=\"https://files.test/report%1fdp.exe\">the report</a></div>")
                               .arg(rlo, lri),
                           {{"is_read", true}})});
        QImage shot = f.shot();
        shot.save(QStringLiteral("discussionclicks-bidi.png"));
        const auto readsInOrder = [&](int row, const QStringList& pieces) { return piecesInOrder(f, row, pieces); };
        const auto hasControls = [](const QString& text) {
            return std::any_of(text.begin(), text.end(), [](QChar c) {
                return (c.unicode() >= 0x202A && c.unicode() <= 0x202E) || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069);
            });
        };
        const int a = 2;
        const auto links = Globals::instance().hyperlinks().value(f.data.row(a).key());
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.begin()->text, QString("https://files.test/reportfdp.exe"));
        QCOMPARE(links.begin()->url, QString("https://files.test/exe"));
        QCOMPARE(readsInOrder(a, {"https://files.test/report", "fdp.exe"}), QString());
        // Typed with the address: whatever the link detection makes of it, no link's text holds a
        // control.
        for (const auto& link : Globals::instance().hyperlinks().value(f.data.row(a + 1).key()))
            QVERIFY2(!hasControls(link.text), qPrintable(link.text));
        QCOMPARE(readsInOrder(a + 1, {"typed", "https://typed.test/report"}), QString());
        QCOMPARE(readsInOrder(a + 2, {"note", "then", "https://plain.test/", "tail", "end"}), QString());
        // An address with a control in it shows it encoded, as it is sent. The rows are found
        // where they settle: a detection or a measurement still running moves them after the
        // points are taken.
        QVERIFY(tovi::test::waitFor([&f] {
            return f.data.model.readingCount() == 0 && LinkDetector::instance().pendingCount() == 0
                   && f.delegate->estimatedCount() == 0 && f.view->updatesEnabled();
        }));
        QCoreApplication::processEvents();
        QSignalSpy hovered(f.view, &CommentsView::linkHovered);
        // Aimed anew while no link is hovered: on a busy machine a row can still move after the
        // points were taken, and the pointer then rests beside the link.
        QElapsedTimer aimed;
        const auto aim = [&] {
            const QList<QPoint> points = linkPoints(f, a + 3);
            if (points.isEmpty())
                return false;
            QTest::mouseMove(f.view->viewport(), f.geometry(a + 2).contentRect.center());
            QTest::mouseMove(f.view->viewport(), f.geometry(a + 3).contentRect.topLeft() + QPoint(1, 1));
            QTest::mouseMove(f.view->viewport(), points.at(points.size() / 2));
            aimed.start();
            return true;
        };
        QVERIFY(aim());
        QVERIFY(tovi::test::waitFor([&] {
            if (!hovered.isEmpty() && !hovered.last().at(0).toString().isEmpty())
                return true;
            if (aimed.hasExpired(1000))
                aim();
            return false;
        }));
        QCOMPARE(hovered.last().at(0).toString(), QString("https://files.test/report%E2%80%AEfdp.exe"));
    }

    // Direction controls typed in plain text end where their run ends: an address typed with one
    // in it stays one link that reads as written, and an override ends with its line, so no
    // words after it are shown in another order.
    void directionControlsEndWithTheirRun_data()
    {
        const QString rlo(QChar(0x202E));
        const QString rli(QChar(0x2067));
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("address");
        QTest::newRow("override in a typed address")
            << QStringLiteral("see https://files.test/report%1gnp.exe here and").arg(rlo)
            << QStringList{"see", "https://files.test/report", "gnp.exe", "here", "and"}
            << QStringLiteral("https://files.test/report%1gnp.exe").arg(rlo);
        QTest::newRow("override in an address in a section")
            << QStringLiteral("<div data-uid=\"s\">see https://files.test/report%1gnp.exe here and</div>").arg(rlo)
            << QStringList{"see", "https://files.test/report", "gnp.exe", "here", "and"}
            << QStringLiteral("https://files.test/report%1gnp.exe").arg(rlo);
        QTest::newRow("isolate in an address in brackets")
            << QStringLiteral("(https://files.test/a%1b.exe), then more").arg(rli)
            << QStringList{"https://files.test/a", "b.exe", "then", "more"}
            << QStringLiteral("https://files.test/a%1b.exe").arg(rli);
        QTest::newRow("override ends with its line")
            << QStringLiteral("first %1line\nsecond line https://plain.test/ tail").arg(rlo)
            << QStringList{"first", "second", "line", "https://plain.test/", "tail"} << QString();
        QTest::newRow("override before an address")
            << QStringLiteral("%1note https://plain.test/ tail end").arg(rlo)
            << QStringList{"https://plain.test/", "tail", "end"} << QString();
    }
    void directionControlsEndWithTheirRun()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        QFETCH(QString, address);
        DiscussionFixture f;
        f.load({C::comment(1, 7, text, {{"is_read", true}})});
        const int row = rowOfType(f, Type::HtmlRow);
        QVERIFY(row >= 0);
        f.shot().save(QStringLiteral("discussionclicks-direction-%1.png")
                          .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'))));
        QCOMPARE(piecesInOrder(f, row, pieces), QString());
        if (address.isEmpty())
            return;
        const auto links = Globals::instance().hyperlinks().value(f.data.row(row).key());
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.begin()->url, address);
        QCOMPARE(links.begin()->text, QString(address).remove(QRegularExpression("[\\x{202A}-\\x{202E}\\x{2066}-\\x{2069}]")));
    }

    // A link that wraps reacts on both of its line pieces and not after its end; two anchors of
    // the same text each open their own address.
    void linkAreas()
    {
        DiscussionFixture f;
        const QString words = QStringLiteral("word ").repeated(8);
        f.load({C::comment(1, 7,
                           "<div data-uid=\"w\">" + words + "<a href=\"https://wrap.test/\">a link that is long enough to wrap "
                           "over the end of the line</a> tail</div>"
                           "<div data-uid=\"t\"><a href=\"https://one.test/\">same</a> and <a href=\"https://two.test/\">same</a></div>",
                           {{"is_read", true}})});
        const int wrapRow = 2;
        const QList<QPoint> points = linkPoints(f, wrapRow);
        QSet<int> lines;
        int lastLineRight = 0;
        int lastY = 0;
        for (const QPoint& p : points)
            lastY = qMax(lastY, p.y());
        const int lineHeight = f.view->fontMetrics().height();
        for (const QPoint& p : points) {
            lines.insert((p.y() - f.geometry(wrapRow).contentRect.top()) / lineHeight);
            if (p.y() > lastY - lineHeight / 2)
                lastLineRight = qMax(lastLineRight, p.x());
        }
        QCOMPARE(lines.size(), 2);
        // "tail" follows on the second line and is no link.
        QTest::qWait(0);
        const QImage image = f.shot();
        // The rightmost ink of the link's second line, "tail" included.
        int inkRight = 0;
        for (int y = lastY - lineHeight + 2; y <= lastY; ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qGray(image.pixel(x, y)) < 120)
                    inkRight = qMax(inkRight, x);
        QVERIFY2(lastLineRight + 10 < inkRight, qPrintable(QString("%1 %2").arg(lastLineRight).arg(inkRight)));

        QSignalSpy activated(f.delegate, &CommentItemCacheDelegate::commentHyperlinkActivated);
        const int sameRow = 3;
        const QList<QPoint> same = linkPoints(f, sameRow);
        QVERIFY(!same.isEmpty());
        QPoint leftmost = same.first();
        QPoint rightmost = same.first();
        for (const QPoint& p : same) {
            if (p.x() < leftmost.x())
                leftmost = p;
            if (p.x() > rightmost.x())
                rightmost = p;
        }
        for (const QPoint& p : {leftmost, rightmost}) {
            send(f, QEvent::MouseMove, sameRow, p);
            send(f, QEvent::MouseButtonRelease, sameRow, p, Qt::LeftButton);
        }
        QCOMPARE(activated.count(), 2);
        QCOMPARE(activated.at(0).at(0).toString(), QString("https://one.test/"));
        QCOMPARE(activated.at(1).at(0).toString(), QString("https://two.test/"));
    }
};

TOVI_TEST_MAIN(TestDiscussionClicks)
#include "tst_discussionclicks.moc"
