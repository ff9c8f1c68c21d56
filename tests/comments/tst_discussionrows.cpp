// The discussion list's rows: measuring, cards and decorations, content by row type, pictures
// kept within a budget, and what the stores hold. Offscreen, at a 15 px font; pixel probes on
// the list as the screen shows it and as painted at a device pixel ratio of 2.

#include "DiscussionFixture.h"
#include "FifoWatch.h"
#include "ComposerTestSupport.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "comments/CommentRowGeometry.h"
#include "comments/CommentVideoLabel.h"
#include "comments/CommentAudioLabel.h"
#include "entities/CommentFile.h"

#include <QLabel>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardItemModel>
#include <QTemporaryDir>

using Type = CommentItem::Type;
using tovi::test::waitFor;
using C = CommentsFixture;

namespace {

int s(int k)
{
    return UiMetrics::size(k);
}

QJsonObject pictureFile(int id, int w, int h, const QString& url = {})
{
    QJsonObject file = C::file(id, QStringLiteral("p%1.png").arg(id), false, url);
    QJsonObject info = file.value("info").toObject();
    QJsonObject part = info.value("file").toObject();
    part.insert("sizes", QJsonObject{{"w", w}, {"h", h}});
    info.insert("file", part);
    file.insert("info", info);
    return file;
}

QString imageSection(const QString& uid, int fileId, const QString& caption = {})
{
    return QStringLiteral("<div class=\"bu-image-wrapper\" data-uid=\"%1\"><img class=\"bu-image\" data-id=\"%2\" "
                          "src=\"https://files.test/x.png\" width=\"640\" height=\"360\" />%3</div>")
        .arg(uid)
        .arg(fileId)
        .arg(caption.isEmpty() ? QString() : "<div class=\"bu-image-comment\">" + caption + "</div>");
}

QString videoSection(const QString& uid, int fileId, const QString& caption = {})
{
    return QStringLiteral("<div class=\"bu-video-wrapper\" data-uid=\"%1\"><div class=\"bu-video-buttons-wrapper\"> "
                          "<video class=\"bu-video\" data-id=\"%2\" width=\"640\" height=\"360\"></video>%3</div></div>")
        .arg(uid)
        .arg(fileId)
        .arg(caption.isEmpty() ? QString() : "<div class=\"bu-video-comment\">" + caption + "</div>");
}

QString audioSection(const QString& uid, int fileId)
{
    return QStringLiteral("<div data-uid=\"%1\"><a href=\"https://files.test/v.ogg\" class=\"bu-file\" "
                          "data-id=\"%2\">voice.ogg</a></div>")
        .arg(uid)
        .arg(fileId);
}

bool near(QRgb a, const QColor& b, int tolerance = 6)
{
    return qAbs(qRed(a) - b.red()) <= tolerance && qAbs(qGreen(a) - b.green()) <= tolerance
           && qAbs(qBlue(a) - b.blue()) <= tolerance;
}

QString hex(QRgb c)
{
    return QColor(c).name();
}

// Counts the events of one type that a widget receives.
struct EventCount : QObject {
    QEvent::Type type;
    int count = 0;
    EventCount(QWidget* widget, QEvent::Type counted) : type(counted) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == type;
        return false;
    }
};

int rowOfType(const DiscussionFixture& f, int type, int from = 0)
{
    for (int i = from; i < f.data.model.rowCount(); ++i)
        if (f.data.row(i).type == type)
            return i;
    return -1;
}

// Whether the rectangle of the image holds a pixel near `colour`.
bool holds(const QImage& image, const QRect& rect, const QColor& colour, int tolerance = 30)
{
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (near(image.pixel(x, y), colour, tolerance))
                return true;
    return false;
}

QJsonArray everyRowType(const QString& pictureUrl)
{
    const QStringList names{"", "Me Myself", "", "", "", "", "", "Ann Oakley", "Bob Stone"};
    QJsonArray comments{
        C::comment(1, 7, "<div data-uid=\"a1\">Hello, this is the first comment with <a href=\"https://example.com/a\">"
                         "a link</a> in it.</div>",
                   {{"is_read", true}}),
        C::comment(2, 7, "<div data-uid=\"b1\">An unread comment of two sections.</div>"
                         "<div data-uid=\"b2\">Its second section is starred.</div>",
                   {{"is_read", false}, {"sections", QJsonArray{"b2"}}}),
        C::comment(3, 1, imageSection("c1", 9101, "A caption under the picture"),
                   {{"is_read", true}, {"comment_files", QJsonArray{pictureFile(9101, 640, 360, pictureUrl)}}}),
        C::comment(4, 8, videoSection("d1", 9102, "A video with its caption"),
                   {{"is_read", true}, {"depth", 2}, {"comment_files", QJsonArray{pictureFile(9102, 640, 360)}}}),
        C::comment(5, 8, audioSection("e1", 9103),
                   {{"is_read", true}, {"comment_files", QJsonArray{C::file(9103, "voice.ogg", true)}}}),
        C::comment(6, 7, "Status changed to Done", {{"type", "system"}, {"is_read", true}}),
        C::comment(7, 1, "<div data-uid=\"g1\">My own comment, edited and seen.</div>"
                         "<div contenteditable=\"false\" data-uid=\"g2\"><hr /></div><div data-uid=\"g3\">After the rule.</div>",
                   {{"is_read", true}, {"is_edited", true}, {"seen_by", QJsonArray{7}}}),
    };
    for (int i = 0; i < comments.size(); ++i) {
        QJsonObject comment = comments.at(i).toObject();
        comment.insert("author_name", names.value(comment.value("id_user").toInt()));
        comments[i] = comment;
    }
    return comments;
}

} // namespace

class TestDiscussionRows : public QObject
{
    Q_OBJECT

    TestHttpServer m_server;

    // Paints once, so the picture row asks for its picture, and waits until it is there.
    static void waitForPicture(DiscussionFixture& f)
    {
        f.shot();
        CommentFile* file = f.data.row(rowOfType(f, Type::ImageRow)).file;
        QVERIFY(QTest::qWaitFor([&] { return !file->previewPixmap().isNull(); }, 10000));
        f.view->doItemsLayout();
        f.shot();
    }

private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
        QSettings().setValue("AppSettings/scaleFactor", 100);
        QVERIFY(m_server.listen());
        m_server.setRoute("/picture.png", 200, tovi::test::pngOf(QSize(640, 360), QColor(0x2a8c3c)), TestHttpServer::Answer,
                          "image/png");
        m_server.setRoute("/held.png", 200, tovi::test::pngOf(QSize(640, 360), QColor(0x2a8c3c)), TestHttpServer::Hold,
                          "image/png");
    }
    void init() { Globals::instance().hyperlinks().clear(); }

    // ---- Measuring ----

    void mediaSize_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("maxWidth");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QSize>("box");
        QTest::newRow("wide, shrunk") << 4000 << 3000 << 500 << true << QSize(500, 375);
        QTest::newRow("small wide, square") << 40 << 30 << 500 << true << QSize(100, 100);
        QTest::newRow("small tall keeps height") << 30 << 40 << 500 << true << QSize(100, 40);
        QTest::newRow("no size") << 0 << 0 << 500 << false << QSize();
        QTest::newRow("negative width") << -5 << 10 << 500 << false << QSize();
        QTest::newRow("zero height") << 10 << 0 << 500 << false << QSize();
        QTest::newRow("1 x 100000 bounded") << 1 << 100000 << 500 << true << QSize(100, 2000);
        QTest::newRow("tall, wider than room") << 1000 << 9000 << 500 << true << QSize(222, 2000);
    }
    void mediaSize()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(int, maxWidth);
        QSettings().setValue("AppSettings/scaleFactor", 100);
        DiscussionFixture f;
        f.load({C::comment(1, 7, imageSection("m", 9001), {{"comment_files", QJsonArray{pictureFile(9001, w, h)}}})});
        const CommentItem item = f.data.row(rowOfType(f, Type::ImageRow));
        QSize box(-7, -7);
        QTEST(f.delegate->mediaSize(maxWidth, item, box), "ok");
        QFETCH(bool, ok);
        if (ok)
            QTEST(box, "box");
        else
            QCOMPARE(box, QSize(-7, -7));
        CommentItem none = item;
        none.file = nullptr;
        QVERIFY(!f.delegate->mediaSize(maxWidth, none, box));
    }

    void sizeHints()
    {
        DiscussionFixture f;
        f.load({C::comment(1, 7, "<div data-uid=\"a\">first</div><div data-uid=\"b\">second</div>"),
                C::comment(2, 7, "Status changed", {{"type", "system"}}),
                C::comment(3, 8, imageSection("i", 9001), {{"comment_files", QJsonArray{pictureFile(9001, 0, 0)}}}),
                C::comment(4, 7, "<div data-uid=\"c\">x</div>")});
        const QStyleOptionViewItem option = f.view->rowOption(f.index(0));
        auto hint = [&](int row) { return f.delegate->sizeHint(option, f.index(row)).height(); };
        const QList<int> types = f.data.types();
        QCOMPARE(types, (QList<int>{9, 1, 2, 2, 6, 1, 3, 1, 2, 8}));
        const int n = types.size();
        QCOMPARE(f.delegate->sizeHint(option, f.index(0)).width(), UiMetrics::discussionColumnWidth);
        // FirstRow: the control bar plus the block spacing.
        QCOMPARE(hint(0), f.bar->height() + s(10));
        // Header at row 1: avatar line, top margin, spacing.
        QCOMPARE(hint(1), s(10) + UiMetrics::avatarSize.height() + s(30) + s(10));
        // A text row that does not close its block gets no spacing; the one that does gets it.
        QVERIFY(!f.data.row(2).lastInBlock);
        QVERIFY(f.data.row(3).lastInBlock);
        QCOMPARE(hint(2), f.delegate->storedHeight(2));
        QCOMPARE(hint(3), f.delegate->storedHeight(3) + s(10));
        // A notice stores its text height without the leading size(10); asked twice, the same.
        const int notice = hint(4);
        QCOMPARE(notice, s(10) + f.delegate->storedHeight(4) + s(10));
        QCOMPARE(hint(4), notice);
        // A picture with no size measures nothing and is not stored.
        QCOMPARE(hint(6), 0);
        QVERIFY(!f.delegate->hasStoredHeight(6));
        // The last comment row leaves room for the typing notice; the last row holds the composer.
        QCOMPARE(hint(n - 2), f.delegate->storedHeight(n - 2) + s(20) + s(10));
        QCOMPARE(hint(n - 1), f.composer->height() + s(30) + s(10));
        // In reply mode away from the bottom, the last row is a fixed size.
        f.place.replyMode = true;
        f.place.atBottom = false;
        QCOMPARE(hint(n - 1), s(180) + s(30) + s(10));
        f.place.replyMode = false;
        // invalidateRow drops one row only.
        QVERIFY(f.delegate->hasStoredHeight(2) && f.delegate->hasStoredHeight(3));
        f.delegate->invalidateRow(2);
        QVERIFY(!f.delegate->hasStoredHeight(2));
        QVERIFY(f.delegate->hasStoredHeight(3));
        hint(2);
        QVERIFY(f.delegate->hasStoredHeight(2));

        // A FirstRow anywhere but row 0 measures nothing of the bar, which floats over row 0
        // only: rows of a list model standing in for the discussion, a first row at 0 and at 2.
        QStandardItemModel rows;
        for (int r = 0; r < 5; ++r) {
            CommentItem item(nullptr);
            item.type = r == 0 || r == 2 ? Type::FirstRow : Type::RuleRow;
            auto* cell = new QStandardItem();
            cell->setData(QVariant::fromValue(item), Qt::UserRole);
            rows.appendRow(cell);
        }
        QVERIFY(f.bar->height() > 0);
        QCOMPARE(f.delegate->sizeHint(option, rows.index(0, 0)).height(), f.bar->height() + s(10));
        QCOMPARE(f.delegate->sizeHint(option, rows.index(2, 0)).height(), 0);
        // Without a bar, row 0 measures nothing of one either.
        Globals::instance().setCommentsControlBarWidget(nullptr);
        QCOMPARE(hint(0), 0);
        Globals::instance().setCommentsControlBarWidget(f.bar);
    }

    // Depths from the service are clamped for layout: never left of depth 1, never more than
    // ten levels of thread lines.
    void depthClamped()
    {
        DiscussionFixture f;
        f.load({C::comment(1, 7, "<div data-uid=\"a\">root</div>"),
                C::comment(2, 8, "<div data-uid=\"b\">deep</div>", {{"depth", 1000000000}}),
                C::comment(3, 7, "<div data-uid=\"c\">negative</div>", {{"depth", -4}}),
                C::comment(4, 8, "<div data-uid=\"d\">zero</div>", {{"depth", 0}})});
        // The bound only catches thread lines painted for each of a billion levels.
        QElapsedTimer timer;
        timer.start();
        const QImage image = f.shot();
        QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
        const int root = rowOfType(f, Type::HtmlRow);
        const int deep = rowOfType(f, Type::HtmlRow, root + 1);
        const int negative = rowOfType(f, Type::HtmlRow, deep + 1);
        const int zero = rowOfType(f, Type::HtmlRow, negative + 1);
        QCOMPARE(f.geometry(negative).contentRect.left(), f.geometry(root).contentRect.left());
        QCOMPARE(f.geometry(zero).contentRect.left(), f.geometry(root).contentRect.left());
        QCOMPARE(f.geometry(deep).indent, 9 * s(25));
        QCOMPARE(f.geometry(deep).contentRect.right(), f.geometry(root).contentRect.right());
        QVERIFY(f.geometry(deep).textWidth > 0);
        Q_UNUSED(image);
    }

    // ---- Frame and decorations ----

    void frame()
    {
        DiscussionFixture f(QSize(1000, 1700));
        f.load(everyRowType(m_server.url("/picture.png")));
        waitForPicture(f);
        const QImage image = f.shot();
        tovi::test::savePicture(f.view, "discussion-rows-dpr1");
        const int n = f.data.model.rowCount();

        // Row 1 (the first comment's header) never has the band; an unread comment's rows do.
        const int unreadText = rowOfType(f, Type::HtmlRow, 3);
        QVERIFY(!f.data.row(unreadText).comment->isRead());
        const QRect unreadRect = f.rowRect(unreadText);
        QVERIFY2(near(image.pixel(3, unreadRect.center().y()), QColor(0x69a2ef)), qPrintable(hex(image.pixel(3, unreadRect.center().y()))));
        QVERIFY(!near(image.pixel(3, f.rowRect(1).center().y()), QColor(0x69a2ef)));
        // Inside the card: the unread tint, right of the text.
        const CommentRowGeometry ug = f.geometry(unreadText);
        QVERIFY2(near(image.pixel(ug.columnRect.right() - 5, ug.rowRect.center().y()), QColor(0xe1edfd)),
                 qPrintable(hex(image.pixel(ug.columnRect.right() - 5, ug.rowRect.center().y()))));

        // The starred section: yellow band beside, #fafad2 inside, the filled star at the lower left.
        const int starred = unreadText + 1;
        QCOMPARE(f.data.row(starred).dataUid, QString("b2"));
        const CommentRowGeometry sg = f.geometry(starred);
        QVERIFY(near(image.pixel(3, sg.rowRect.center().y()), QColor(Qt::yellow)));
        QVERIFY(near(image.pixel(sg.columnRect.right() - 5, sg.rowRect.center().y()), QColor(0xfafad2)));
        QVERIFY(holds(image, sg.starButtonRect(f.view->fontMetrics()), QColor(0xc44512), 40));

        // A read comment's card is white, with a shadow darker than the list beside it.
        const CommentRowGeometry rg = f.geometry(2);
        QVERIFY(near(image.pixel(rg.columnRect.right() - 5, rg.rowRect.center().y()), Qt::white));
        const QRgb shadow = image.pixel(rg.columnRect.right() + 3, rg.rowRect.center().y());
        QVERIFY2(qGray(shadow) < qGray(QColor(0xeef0f2).rgb()) - 3, qPrintable(hex(shadow)));
        QVERIFY(near(image.pixel(rg.columnRect.right() + s(10) + 30, rg.rowRect.center().y()), QColor(0xeef0f2)));

        // Age texts and ticks: the own edited comment seen by someone has the double tick.
        const int own = rowOfType(f, Type::HtmlRow, rowOfType(f, Type::NoticeRow));
        QVERIFY(f.data.row(own).comment->idUser() == DiscussionFixture::kMe);
        // The tick is on the comment's first row, its header, beside the age text.
        QCOMPARE(f.data.row(own - 1).type, int(Type::HeaderRow));
        const CommentRowGeometry og = f.geometry(own - 1);
        const QRect tick(og.columnRect.right() - s(30) - s(17), og.rowRect.top(), s(17) + 1, UiMetrics::avatarSize.height());
        int inked = 0;
        for (int y = tick.top(); y <= tick.bottom(); ++y)
            for (int x = tick.left(); x <= tick.right(); ++x)
                inked += qGray(image.pixel(x, y)) < 200;
        QVERIFY2(inked > 3, qPrintable(QString::number(inked)));

        // The composer sits in the last card, under the separator.
        const CommentRowGeometry lg = f.geometry(n - 1);
        QCOMPARE(f.composer->y(), lg.columnRect.top() + s(10));
        QCOMPARE(f.composer->x(), (f.view->viewport()->width() - 1) / 2 - (f.composer->width() - 1) / 2);
        // The control bar over the first row.
        QCOMPARE(f.bar->y(), f.geometry(0).columnRect.top() + s(10));
    }

    // Relative times age while the discussion is idle: the list repaints them by itself (here
    // every 200 ms instead of every minute), and the screen shows the new texts, without the
    // rows being built or laid out again.
    void relativeTimesAge()
    {
        DiscussionFixture f;
        f.load({C::comment(1, 7, "<div data-uid=\"a1\">Written 13.5 minutes before mine.</div>",
                           {{"is_read", true}, {"dta_create", "2024-05-04 08:46:30"}, {"author_name", "Ann Oakley"}}),
                C::comment(2, DiscussionFixture::kMe, "<div data-uid=\"b1\">Mine, just sent.</div>",
                           {{"is_read", true}, {"dta_create", "2024-05-04 09:00:00"}, {"author_name", "Me Myself"}})});
        const Comment* older = f.data.row(rowOfType(f, Type::HeaderRow)).comment;
        const Comment* mine = f.data.row(rowOfType(f, Type::HeaderRow, rowOfType(f, Type::HtmlRow) + 1)).comment;
        QVERIFY(older && mine && mine->idUser() == DiscussionFixture::kMe);
        Options* options = Globals::instance().options();
        const auto restore = qScopeGuard([options] { options->setServerTimeDifference(0); });
        // The clock as the service's: mine was written a few seconds from now.
        const int now = int(-mine->dtaCreate().secsTo(QDateTime::currentDateTimeUtc())) - 5;
        options->setServerTimeDifference(now);
        QCOMPARE(CommentsModel::timeAgoText(mine), QString("just now"));
        QCOMPARE(CommentsModel::timeAgoText(older), QString("13 min"));
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.view->setTimesRefreshMs(200);

        // What the screen shows: the window's store, not a fresh paint.
        const auto onScreen = [&f] {
            QCoreApplication::processEvents();
            const QPoint at = f.view->viewport()->mapTo(f.window.get(), QPoint(0, 0));
            return f.window->screen()
                ->grabWindow(f.window->winId(), at.x(), at.y(), f.view->viewport()->width(),
                             f.view->viewport()->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        };
        f.view->viewport()->repaint();
        const QImage before = onScreen();
        QCOMPARE(before, f.shot());

        QSignalSpy resets(&f.data.model, &QAbstractItemModel::modelReset);
        QSignalSpy layouts(&f.data.model, &QAbstractItemModel::layoutChanged);
        QSignalSpy built(&f.data.model, &CommentsModel::parsingStarted);
        EventCount paints(f.view->viewport(), QEvent::Paint);
        // 80 s later, as far as the texts go.
        options->setServerTimeDifference(now + 80);
        QCOMPARE(CommentsModel::timeAgoText(mine), QString("1 min"));
        QCOMPARE(CommentsModel::timeAgoText(older), QString("14 min"));
        QVERIFY(waitFor([&] { return paints.count > 0; }, 10000));
        const QImage after = onScreen();
        QVERIFY(after != before);
        QCOMPARE(after, f.shot());
        QCOMPARE(resets.count(), 0);
        QCOMPARE(layouts.count(), 0);
        QCOMPARE(built.count(), 0);
        tovi::test::savePicture(f.view, "discussion-times-aged");
    }

    void hoverTools()
    {
        DiscussionFixture f(QSize(1000, 1700));
        f.load(everyRowType(m_server.url("/picture.png")));
        const int row = rowOfType(f, Type::HtmlRow);
        const CommentRowGeometry g = f.geometry(row);
        const QRect reply = g.replyButtonRect(f.view->fontMetrics());
        // Two moves: the first records the row, the second sets the flags.
        const QPoint over = reply.center();
        QTest::mouseMove(f.view->viewport(), over);
        QTest::mouseMove(f.view->viewport(), over + QPoint(1, 0));
        QCOMPARE(f.delegate->hoveredIndex().row(), row);
        QVERIFY(f.delegate->isReplyHovered());
        QCOMPARE(f.place.told, row);
        QImage image = f.shot();
        tovi::test::savePicture(f.view, "discussion-hover-tools");
        QVERIFY2(near(image.pixel(reply.left() + 2, reply.top() + 2), QColor(0xe0e0e0)),
                 qPrintable(hex(image.pixel(reply.left() + 2, reply.top() + 2))));
        const QRect star = g.starButtonRect(f.view->fontMetrics());
        QVERIFY(holds(image, star, Qt::gray, 40));
        // The hover line left of the text.
        const int lineX = g.contentRect.left() - (s(25) / 2 + s(8));
        QVERIFY(holds(image, QRect(lineX - 1, g.contentRect.center().y(), 3, 1), QColor(0x69a2ef), 20));

        // While the wheel scrolls: no tools, the hovered row forgotten on the next event.
        QWheelEvent wheel(QPointF(over), f.view->viewport()->mapToGlobal(over), QPoint(), QPoint(0, -1), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(f.view->viewport(), &wheel);
        QVERIFY(f.view->isWheelScrolling());
        f.view->viewport()->update();
        image = f.shot();
        const QRect replyNow = f.geometry(row).replyButtonRect(f.view->fontMetrics());
        QVERIFY(!holds(image, replyNow.adjusted(1, 1, -1, -1), QColor(0xe0e0e0), 2));
        QVERIFY(!holds(image, replyNow.adjusted(1, 1, -1, -1), QColor(0xececec), 2));

        // Header, notice and edited rows show no tools: neither hovered nor painted where the
        // buttons of a text row would be.
        QVERIFY(tovi::test::waitFor([&f] { return !f.view->isWheelScrolling(); }, 2000));
        for (int type : {int(Type::HeaderRow), int(Type::NoticeRow), int(Type::EditedRow)}) {
            const int r = rowOfType(f, type);
            QVERIFY(r > 0);
            const CommentRowGeometry rg = f.geometry(r);
            QVERIFY2(f.view->viewport()->rect().contains(rg.rowRect), qPrintable(QString::number(type)));
            for (const QRect& tool : {rg.replyButtonRect(f.view->fontMetrics()), rg.starButtonRect(f.view->fontMetrics())}) {
                QTest::mouseMove(f.view->viewport(), tool.center());
                QTest::mouseMove(f.view->viewport(), tool.center() + QPoint(1, 0));
                QCOMPARE(f.delegate->hoveredIndex().row(), r);
                QVERIFY2(!f.delegate->isReplyHovered() && !f.delegate->isStarHovered(), qPrintable(QString::number(type)));
                f.view->viewport()->update();
                const QImage shown = f.shot();
                QVERIFY2(!holds(shown, tool.adjusted(1, 1, -1, -1), QColor(0xe0e0e0), 2)
                             && !holds(shown, tool.adjusted(1, 1, -1, -1), QColor(0xececec), 2),
                         qPrintable(QString::number(type)));
            }
        }
    }

    void typingNoticeAndReplyPlace()
    {
        DiscussionFixture f(QSize(1000, 1700));
        f.load(everyRowType(m_server.url("/picture.png")));
        const int n = f.data.model.rowCount();
        f.place.typing = QStringLiteral("Ann is typing...");
        f.view->viewport()->update();
        QImage image = f.shot();
        tovi::test::savePicture(f.view, "discussion-typing-notice");
        const CommentRowGeometry tg = f.geometry(n - 2);
        const QRect notice(tg.columnRect.left() + s(50), tg.columnRect.bottom() - s(16), s(150), s(16));
        QVERIFY(holds(image, notice, QColor(Qt::darkGray), 40));

        // Reply mode under row 5: the composer hangs under it; the last card is only its bottom.
        f.place.replyMode = true;
        f.place.atBottom = false;
        f.place.reply = 5;
        f.delegate->invalidateRow(n - 1);
        emit f.data.model.dataChanged(f.index(n - 1), f.index(n - 1));
        f.view->doItemsLayout();
        image = f.shot();
        tovi::test::savePicture(f.view, "discussion-reply-mode");
        QCOMPARE(f.composer->y(), f.rowRect(5).bottom() + 1);
        // The notice is still drawn at the bottom of the last comment row.
        const CommentRowGeometry tg2 = f.geometry(n - 2);
        const QRect notice2(tg2.columnRect.left() + s(50), tg2.columnRect.bottom() - s(16), s(150), s(16));
        QVERIFY(holds(image, notice2, QColor(Qt::darkGray), 40));
    }

    // At a device pixel ratio of 2 the last row's picture is kept and reused while its height
    // holds; a new composer height makes a new one.
    void lastRowAtDpr2()
    {
        DiscussionFixture f(QSize(1000, 1700));
        f.load(everyRowType(m_server.url("/picture.png")));
        waitForPicture(f);
        const int n = f.data.model.rowCount();
        const QImage first = f.paintAt(2.0);
        first.save(QStringLiteral(TOVI_BINARY_DIR "/discussion-rows-dpr2.png"));
        QVERIFY(f.delegate->hasRowPicture(n - 1));
        const QPixmap stored = f.delegate->rowPicture(n - 1);
        QCOMPARE(stored.devicePixelRatio(), 2.0);
        QCOMPARE(qRound(stored.height() / 2.0), f.rowRect(n - 1).height());
        f.paintAt(2.0);
        QCOMPARE(f.delegate->rowPicture(n - 1).cacheKey(), stored.cacheKey());
        f.composer->setFixedHeight(f.composer->height() + 30);
        emit f.data.model.dataChanged(f.index(n - 1), f.index(n - 1));
        f.view->doItemsLayout();
        f.paintAt(2.0);
        QVERIFY(f.delegate->rowPicture(n - 1).cacheKey() != stored.cacheKey());
        // The card at dpr 2: white inside a read card.
        const CommentRowGeometry g = f.geometry(2);
        QVERIFY(near(first.pixel(2 * (g.columnRect.right() - 5), 2 * g.rowRect.center().y()), Qt::white));
        // A shadow beside the last card as beside the others.
        const QRect last = f.rowRect(n - 1);
        const int shadowX = 2 * (f.geometry(n - 1).columnRect.left() - 2);
        const int list = qGray(QColor(0xeef0f2).rgb());
        QVERIFY2(qGray(first.pixel(shadowX, 2 * (last.top() + last.height() / 2))) < list - 3,
                 qPrintable(QColor(first.pixel(shadowX, 2 * (last.top() + last.height() / 2))).name()));
        QVERIFY(qGray(first.pixel(shadowX, 2 * g.rowRect.center().y())) < list - 3);
        // The shadow was blurred once per width and ratio, not per row.
        QVERIFY(f.delegate->cardShadow().templateCount() <= 2);
    }

    // ---- Content by type ----

    void pictureStoredOnceDownloaded()
    {
        DiscussionFixture f;
        const QString url = m_server.url("/held.png");
        f.load({C::comment(1, 7, imageSection("p", 9201, "Caption text"),
                           {{"is_read", true}, {"comment_files", QJsonArray{pictureFile(9201, 640, 360, url)}}})});
        const int row = rowOfType(f, Type::ImageRow);
        f.shot();
        QVERIFY(!f.delegate->hasRowPicture(row));
        QVERIFY(tovi::test::waitFor([&] { return m_server.inFlight() > 0; }));
        m_server.release("/held.png");
        CommentFile* file = f.data.row(row).file;
        QVERIFY(tovi::test::waitFor([&] { return !file->previewPixmap().isNull(); }));
        const QImage image = f.shot();
        tovi::test::savePicture(f.view, "discussion-picture-caption");
        QVERIFY(f.delegate->hasRowPicture(row));
        const CommentRowGeometry g = f.geometry(row);
        QSize box;
        QVERIFY(f.delegate->mediaSize(g.textWidth + s(1), f.data.row(row), box));
        const int cx = (g.contentRect.left() + g.contentRect.right()) / 2;
        QVERIFY2(near(image.pixel(cx, g.contentRect.top() + box.height() / 2), QColor(0x2a8c3c), 12),
                 qPrintable(hex(image.pixel(cx, g.contentRect.top() + box.height() / 2))));
        // The caption band under the picture, its text drawn in it.
        const QRect band(g.contentRect.left() + 3, g.contentRect.top() + box.height() + 2, 8, 4);
        QVERIFY(near(image.pixel(band.topLeft()), QColor(0xfbfbfb), 3));
        // Upper corners rounded: the very corner shows the card, not the picture.
        const int left = cx - (box.width() - 1) / 2;
        QVERIFY(!near(image.pixel(left + 1, g.contentRect.top() + 1), QColor(0x2a8c3c), 30));
        // Drawn again: the same stored picture.
        const qint64 key = f.delegate->rowPicture(row).cacheKey();
        f.shot();
        QCOMPARE(f.delegate->rowPicture(row).cacheKey(), key);
    }

    void videoLabel()
    {
        DiscussionFixture f;
        QJsonObject video = pictureFile(9301, 30, 40);
        video.insert("duration", 75500);
        QJsonObject hour = pictureFile(9302, 640, 360);
        hour.insert("duration", 3600000);
        f.load({C::comment(1, 7, videoSection("v1", 9301), {{"is_read", true}, {"comment_files", QJsonArray{video}}}),
                C::comment(2, 8, videoSection("v2", 9302), {{"is_read", true}, {"comment_files", QJsonArray{hour}}})});
        f.shot();
        f.view->viewport()->update();
        f.shot();
        QCOMPARE(f.delegate->mediaWidgetCount(), 2);
        auto* first = qobject_cast<CommentVideoLabel*>(f.delegate->mediaWidget("1:v1"));
        auto* second = qobject_cast<CommentVideoLabel*>(f.delegate->mediaWidget("2:v2"));
        QVERIFY(first && second);
        QCOMPARE(first->durationText(), QString("01:15"));
        QCOMPARE(second->durationText(), QString("60:00"));
        // A 100 x 40 box: a play icon of 19.
        const QPixmap icon = first->playIcon()->pixmap(Qt::ReturnByValue);
        QCOMPARE(icon.size() / icon.devicePixelRatio(), QSize(19, 19));
        // Scrolling moves the label with its row.
        const int row = rowOfType(f, Type::VideoRow);
        const int top = first->y();
        QCOMPARE(top, f.geometry(row).contentRect.top() + s(1));
        // A reset deletes them; the next paint makes one again.
        QPointer<CommentVideoLabel> guard(first);
        QSignalSpy released(first, &CommentVideoLabel::resetOnUpdate);
        f.delegate->resetCaches();
        QTest::ignoreMessage(QtInfoMsg, "lazy-creating video player");
        QTest::ignoreMessage(QtInfoMsg, "lazy-creating video player");
        QCOMPARE(released.count(), 1);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }));
        f.view->viewport()->update();
        f.shot();
        QCOMPARE(f.delegate->mediaWidgetCount(), 2);
        QVERIFY(f.delegate->mediaWidget("1:v1") != nullptr);
    }

    void audioMeasuredByDelegate()
    {
        QPointer<CommentItemCacheDelegate> delegate;
        {
            DiscussionFixture f;
            f.load({C::comment(1, 7, audioSection("e1", 9103),
                               {{"is_read", true}, {"comment_files", QJsonArray{C::file(9103, "voice.ogg", true)}}})});
            const int row = rowOfType(f, Type::AudioRow);
            const int h = f.delegate->sizeHint(f.view->rowOption(f.index(row)), f.index(row)).height();
            CommentAudioLabel probe;
            QVERIFY(h >= probe.sizeHint().height());
            f.shot();
            QVERIFY(qobject_cast<CommentAudioLabel*>(f.delegate->mediaWidget("1:e1")));
            delegate = f.delegate;
        }
        // The measuring label went with the delegate, not at exit.
        QVERIFY(delegate.isNull());
    }

    void noticeEditedRule()
    {
        DiscussionFixture f;
        f.load({C::comment(1, 7, QStringLiteral("A very long notice text ").repeated(20), {{"type", "system"}}),
                C::comment(2, 8, "<div data-uid=\"a\">x</div><div contenteditable=\"false\" data-uid=\"r\"><hr /></div>",
                           {{"is_edited", true}, {"is_read", true}})});
        const QImage image = f.shot();
        const int notice = rowOfType(f, Type::NoticeRow);
        // One line, cut at the right edge: nothing on the lines below the first.
        const CommentRowGeometry ng = f.geometry(notice);
        const int line = f.view->fontMetrics().height();
        QVERIFY(holds(image, QRect(ng.contentRect.left(), ng.contentRect.top() + s(10), 200, line), QColor(Qt::darkGreen), 60));
        QVERIFY(!holds(image, QRect(ng.contentRect.left(), ng.contentRect.top() + s(10) + line + 2, ng.contentRect.width(), line),
                       QColor(Qt::darkGreen), 60));
        const int rule = rowOfType(f, Type::RuleRow);
        const CommentRowGeometry rg = f.geometry(rule);
        // The rule's line across the middle: grey where the card is white.
        int grey = 0;
        for (int y = rg.contentRect.top(); y <= rg.contentRect.bottom(); ++y)
            grey += qGray(image.pixel(rg.contentRect.center().x(), y)) < 240;
        QVERIFY(grey >= 1 && grey <= 3);
        QVERIFY(rowOfType(f, Type::EditedRow) > 0);
    }

    // ---- Stores and the budget ----

    void picturesWithinBudget()
    {
        DiscussionFixture f(QSize(1000, 600));
        QJsonArray many;
        for (int i = 0; i < 150; ++i)
            many.append(C::comment(100 + i, 7 + i % 2, QStringLiteral("<div data-uid=\"u%1\">Comment number %1 with some words.</div>").arg(i),
                                   {{"is_read", true}}));
        f.load(many);
        f.delegate->setPictureBudget(2 * 1024 * 1024);
        const int max = f.view->verticalScrollBar()->maximum();
        for (int y = 0; y <= max; y += 300) {
            f.scrollTo(y);
            f.shot();
            QVERIFY(f.delegate->rowPictureBytes() <= 2 * 1024 * 1024);
        }
        QVERIFY(f.delegate->rowPictureCount() > 0);
        QVERIFY(f.delegate->rowPictureCount() < 150);
        // Heights by content survive a rebuild; pictures and heights by row do not.
        f.delegate->resetCaches();
        QCOMPARE(f.delegate->storedHeightCount(), 0);
        QCOMPARE(f.delegate->rowPictureCount(), 0);
    }

    // A row taller than two screens is painted straight onto the list, never kept.
    void tallRowPaintedDirectly()
    {
        DiscussionFixture f(QSize(1000, 600));
        f.load({C::comment(1, 7, "<div data-uid=\"t\">" + QStringLiteral("word ").repeated(20000) + "</div>",
                           {{"is_read", true}})});
        const int row = rowOfType(f, Type::HtmlRow);
        QVERIFY(f.rowRect(row).height() > 1200);
        f.scrollTo(2000);
        const QImage image = f.shot();
        QVERIFY(!f.delegate->hasRowPicture(row));
        // Text is there, in the middle of the row.
        const CommentRowGeometry g = f.geometry(row);
        QVERIFY(holds(image, QRect(g.contentRect.left(), 100, g.contentRect.width(), 200), Qt::black, 90));
        QVERIFY(near(image.pixel(g.columnRect.right() - 5, 300), Qt::white));
    }

    // A section far taller than what Qt's list keeps of an item (32,767 px, a pasted log) is
    // painted and hit-tested down to its end, and the comment after it shows.
    void sectionTallerThanTheListsItemLimit()
    {
        DiscussionFixture f(QSize(1000, 600));
        const QString log = DiscussionFixture::longPaste(
            QStringLiteral("<a href=\"https://example.test/end\"><b>END OF THE LOG END OF THE LOG</b></a>"));
        f.load({C::comment(1, 7, log, {{"is_read", true}}),
                C::comment(2, 8, "<div data-uid=\"after\"><b>AFTER THE LOG AFTER THE LOG</b></div>", {{"is_read", true}})});
        const int row = rowOfType(f, Type::HtmlRow);
        const int after = rowOfType(f, Type::HtmlRow, row + 1);
        QVERIFY(row > 0 && after > row);
        const int height = f.delegate->sizeHint(f.view->rowOption(f.index(row)), f.index(row)).height();
        QVERIFY2(height > 40000, qPrintable(QString::number(height)));
        QCOMPARE(f.rowRect(row).height(), height);

        // The section's last lines at the middle of the list, the next comment below them.
        const int contentTop = f.rowRect(row).top() + f.view->verticalScrollBar()->value();
        f.scrollTo(contentTop + height - 300);
        const QImage image = f.shot();
        tovi::test::savePicture(f.view, "discussion-tall-section-end");
        const CommentRowGeometry g = f.geometry(row);
        const int lastLine = g.rowRect.bottom() - s(10) - f.view->fontMetrics().height() / 2;
        QVERIFY2(lastLine > 200 && lastLine < 400, qPrintable(QString::number(lastLine)));
        const QRect band(g.contentRect.left(), lastLine - 40, g.contentRect.width(), 48);
        QVERIFY(holds(image, band, QColor(0x0000ff), 90) || holds(image, band, Qt::black, 90));
        // The card runs down to the section's end.
        QVERIFY2(near(image.pixel(g.columnRect.right() - 5, lastLine), Qt::white),
                 qPrintable(hex(image.pixel(g.columnRect.right() - 5, lastLine))));
        const CommentRowGeometry next = f.geometry(after);
        QVERIFY(next.rowRect.top() > lastLine && next.rowRect.bottom() < 600);
        QVERIFY(holds(image, next.contentRect, Qt::black, 90));

        // The link on the last line reacts to the pointer.
        const QPoint onLink(g.contentRect.left() + 20, lastLine);
        QTest::mouseMove(f.view->viewport(), onLink);
        QTest::mouseMove(f.view->viewport(), onLink + QPoint(1, 0));
        // The pointer moves through the X server: its motion comes back in its own time.
        QTRY_COMPARE_WITH_TIMEOUT(f.delegate->hoveredLink(), QString("https://example.test/end"), 3000);
        QCOMPARE(f.delegate->hoveredIndex().row(), row);
    }

    // A long wrapped text is measured at the width it is drawn at: the last line's bottom meets
    // the row's measured text bottom, with no blank band under it, for plain text, text around a
    // picture, an indented reply, each section of a comment and a picture's caption, at
    // interface scales 1 and 2.
    void longTextMeasuredAsDrawn_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("kind");
        for (int scale : {1, 2})
            for (const char* kind : {"plain", "picture", "reply", "sections", "caption"})
                QTest::newRow(qPrintable(QStringLiteral("%1 at scale %2").arg(kind).arg(scale))) << scale << kind;
    }
    void longTextMeasuredAsDrawn()
    {
        QFETCH(int, scale);
        QFETCH(QString, kind);
        const QFont oldFont = QApplication::font();
        const auto restore = qScopeGuard([oldFont] {
            QApplication::setFont(oldFont);
            UiMetrics::basePixelSize = 15;
            QSettings().setValue("AppSettings/scaleFactor", 100);
            UiMetrics::init();
        });
        QFont font = oldFont;
        font.setPixelSize(15 * scale);
        QApplication::setFont(font);
        UiMetrics::basePixelSize = 15 * scale;
        QSettings().setValue("AppSettings/scaleFactor", 100 * scale);
        UiMetrics::init();

        // Words of many lengths, so a few pixels of width move words between lines, and enough
        // of them (some 150 lines) for those moves to add up; the last line ends in descenders,
        // whose bottom is the line's.
        QString words;
        quint32 seed = 7;
        for (int i = 0; i < 1500; ++i) {
            seed = seed * 1103515245u + 12345u;
            words += QStringLiteral("word%1 ").arg(QString(QLatin1Char('x')).repeated(int(seed >> 16) % 11));
        }
        const QString text = words + QStringLiteral("jumpy gypsy");
        const QString picture = m_server.url("/picture.png");
        QJsonArray comments;
        if (kind == "plain" || kind == "reply") {
            comments << C::comment(1, 7, "<div data-uid=\"t\">" + text + "</div>",
                                   {{"is_read", true}, {"depth", kind == "reply" ? 3 : 1}});
        } else if (kind == "picture") {
            comments << C::comment(1, 7,
                                   QStringLiteral("<div data-uid=\"t\">Look: <img src=\"%1\" width=\"2560\" "
                                                  "height=\"1440\" /> %2</div>")
                                       .arg(picture, text),
                                   {{"is_read", true}});
        } else if (kind == "sections") {
            comments << C::comment(1, 7,
                                   QStringLiteral("<div data-uid=\"s1\">%1</div><div data-uid=\"s2\">%1</div>"
                                                  "<div data-uid=\"s3\">%1</div>")
                                       .arg(words.left(words.size() / 2) + "jumpy gypsy"),
                                   {{"is_read", true}});
        } else {
            comments << C::comment(1, 7, imageSection("c", 9201, text),
                                   {{"is_read", true}, {"comment_files", QJsonArray{pictureFile(9201, 640, 360, picture)}}});
        }
        DiscussionFixture f(QSize(1000, 800) * scale);
        f.load(comments);
        QVERIFY(QTest::qWaitFor([&] { return f.delegate->estimatedCount() == 0; }, 20000));
        const int pictureRow = kind == "caption" ? rowOfType(f, Type::ImageRow) : -1;
        if (pictureRow >= 0)
            waitForPicture(f);
        if (kind == "picture") {
            f.shot();
            const int row = rowOfType(f, Type::HtmlRow);
            QVERIFY(QTest::qWaitFor([&] { return holds(f.shot(), f.rowRect(row), QColor(0x2a8c3c), 8); }, 10000));
        }
        // The lowest row of dark pixels in `area`.
        const auto inkBottom = [](const QImage& shot, QRect area) {
            area &= shot.rect();
            for (int y = area.bottom(); y >= area.top(); --y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qGray(shot.pixel(x, y)) < 128)
                        return y;
            return -1;
        };
        int checked = 0;
        for (int row = 0; row < f.data.model.rowCount(); ++row) {
            const int type = f.data.row(row).type;
            if (type != Type::HtmlRow && row != pictureRow)
                continue;
            // The row's end in the middle of the list.
            f.scrollTo(f.view->verticalScrollBar()->value() + f.rowRect(row).bottom() - f.view->viewport()->height() / 2);
            const QImage shot = f.shot();
            if (f.data.row(row).lastInBlock)
                tovi::test::savePicture(f.view, QStringLiteral("discussion-long-text-%1-scale%2").arg(kind).arg(scale));
            const CommentRowGeometry g = f.geometry(row);
            QVERIFY2(g.rowRect.bottom() < shot.height(), "the row's end is shown");
            QRect area = g.contentRect;
            int measuredBottom = g.contentRect.top() + f.delegate->storedHeight(row);
            if (row == pictureRow) {
                QSize box;
                QVERIFY(f.delegate->mediaSize(g.contentRect.width(), f.data.row(row), box));
                const int captionTop = g.contentRect.top() + box.height() - 1 + s(10);
                area = QRect(QPoint(g.contentRect.left() + s(20), captionTop),
                             QPoint(g.contentRect.right() - s(10), g.contentRect.bottom() - s(15)));
                measuredBottom = captionTop + f.delegate->storedHeight(row) - box.height() - s(20);
            }
            const int band = measuredBottom - (inkBottom(shot, area) + 1);
            QVERIFY2(band >= 0 && band <= 2 * scale + 1,
                     qPrintable(QStringLiteral("row %1: %2 px between the last line and the measured bottom")
                                    .arg(row)
                                    .arg(band)));
            ++checked;
        }
        QCOMPARE(checked, kind == "sections" ? 3 : 1);
    }

    // A ticket written to hurt: markup naming a FIFO, a depth of 10^9, a 1 x 100000 picture and
    // a section of a million characters. Painted and scrolled through without opening any file,
    // with row pictures inside their budget.
    void hostileTicket()
    {
        QTemporaryDir dir;
        FifoWatch fifo(dir.filePath("pipe"));
        DiscussionFixture f(QSize(1000, 700));
        const QString named = dir.filePath("pipe");
        f.load({C::comment(1, 7, "<div data-uid=\"f\"><img src=\"" + named + "\" /><img src=\"file://" + named
                                     + "\" /><a href=\"file://" + named + "\">pipe</a> <link rel=stylesheet href=\""
                                     + named + "\"/></div>"),
                C::comment(2, 8, "<div data-uid=\"d\">deep</div>", {{"depth", 1000000000}}),
                C::comment(3, 7, imageSection("tall", 9401), {{"comment_files", QJsonArray{pictureFile(9401, 1, 100000, m_server.url("/picture.png"))}}}),
                C::comment(4, 8, "<div data-uid=\"big\">" + QStringLiteral("abcdefghi ").repeated(100000) + "</div>")});
        QElapsedTimer timer;
        timer.start();
        const int max = f.view->verticalScrollBar()->maximum();
        for (int y = 0; y <= max; y += qMax(1, max / 20)) {
            f.scrollTo(y);
            f.shot();
        }
        qInfo() << "hostile ticket scrolled through in" << timer.elapsed() << "ms; row pictures"
                << f.delegate->rowPictureBytes() << "bytes";
        QCOMPARE(fifo.reads(), 0);
        QVERIFY(f.delegate->rowPictureBytes() <= f.delegate->pictureBudget());
        const int tall = rowOfType(f, Type::ImageRow);
        QVERIFY(f.rowRect(tall).height() <= s(2000) + 200);
    }
};

TOVI_TEST_MAIN(TestDiscussionRows)
#include "tst_discussionrows.moc"
