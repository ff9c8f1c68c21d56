#include "CompositorProcess.h"
#include "DiscussionDriver.h"
#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "comments/CommentEditor.h"
#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentTextEdit.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "widgets/FontelloButton.h"

#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QThread>

using tovi::test::waitFor;
using Type = CommentItem::Type;

namespace {

// Demo data: "Website relaunch" (11) with ticket 101, whose discussion opens with comment 1001
// of another member (section "c1001a"), then the user's own comment 1002 with a picture and a
// notice.
constexpr int kWebsite = 11;
constexpr int kLanding = 101;
constexpr int kOther = 1001;
constexpr int kOtherMember = 2;
constexpr int kMe = 1;

QString rectText(const QRect& r)
{
    return QStringLiteral("(%1,%2 %3x%4)").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
}

// The screen inside a rectangle of the desktop once what the program painted has reached it
// (a compositing manager shows it later): two grabs 150 ms apart agree. With `still`, that
// window is painted first and the program's own events wait meanwhile (only the X server and
// the compositing manager go on), so what shows for a moment (the double-Escape hint, which a
// timer takes away) is still there however slow the grabs are.
QImage settledScreen(const QRect& global, QWidget* still = nullptr)
{
    const auto grab = [&global] {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, global.x(), global.y(), global.width(), global.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    const auto pause = [still] {
        if (still)
            QThread::msleep(150);
        else
            QTest::qWait(150);
    };
    if (still)
        still->repaint();
    pause();
    QImage last = grab();
    for (int attempt = 0; attempt < 20; ++attempt) {
        pause();
        QImage now = grab();
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

// Dark pixels of the screen inside a rectangle given in desktop coordinates: text and avatars.
int darkPixels(const QRect& global)
{
    const QImage shot = settledScreen(global);
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (qGray(shot.pixel(x, y)) < 110)
                ++dark;
        }
    }
    return dark;
}

} // namespace

// Reply mode through the window under openbox against the local service, synthetic input only:
// the composer and the status line under it sit in room the replied row keeps for them, so the
// rows below move down and stay readable; typing more lines, scrolling and the double-Escape
// hint keep that; leaving reply mode (double Escape, sending) gives the room back.
class TestDiscussionReply : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    DiscussionDriver m_driver{m_harness};
    CompositorProcess m_compositor;

    MainForm* form() { return m_harness.mainForm(); }
    CommentsView* view() { return m_driver.view(); }
    QWidget* viewport() { return view()->viewport(); }
    CommentEditor* editor() { return form()->commentEditor(); }
    CommentItemCacheDelegate* delegate() { return m_driver.delegate(); }
    QLabel* statusLine() { return form()->findChild<QLabel*>(QStringLiteral("commentEditorStatusFrame")); }
    int rowCount() { return form()->commentsModel()->rowCount(); }
    QRect rowRect(int row) { return m_driver.rowRect(row); }
    // A widget of the page in the list's viewport coordinates.
    QRect inViewport(QWidget* widget) { return QRect(viewport()->mapFromGlobal(widget->mapToGlobal(QPoint())), widget->size()); }
    QRect global(const QRect& inViewport) { return QRect(viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size()); }

    // The screen over the main window, as the user sees it, into the build folder; `still`:
    // as it is now, the window's events held meanwhile.
    bool screenShot(const QString& name, bool still = false)
    {
        const QRect frame = m_harness.window()->frameGeometry();
        const QString path = QStringLiteral(TOVI_BINARY_DIR "/discussionreply-%1.png").arg(name);
        const bool saved = settledScreen(frame, still ? m_harness.window() : nullptr).save(path);
        qInfo().noquote() << "picture:" << path;
        return saved;
    }

    // Signed in, the project's list shown, the ticket's card clicked: its discussion settled.
    bool openDiscussion()
    {
        return m_driver.openProject(kWebsite, kLanding) && m_driver.openTicket(kLanding) && m_driver.settled(kLanding);
    }

    // Own comments (read) around one of another member's, so the discussion scrolls and the
    // member's comment has rows below it; its id.
    int seedDiscussion()
    {
        const auto paragraphs = [](int n) {
            QString html;
            for (int i = 0; i < 3; ++i)
                html += QStringLiteral("<div data-uid=\"own%1p%2\">Own note %1, paragraph %2: the header text "
                                       "reads better with more contrast and a little more room.</div>")
                            .arg(n)
                            .arg(i);
            return html;
        };
        if (m_service.postCommentAs(kMe, kLanding, paragraphs(1)) < 0)
            return -1;
        const int other = m_service.postCommentAs(
            kOtherMember, kLanding, QStringLiteral("<div data-uid=\"mid1\">Which of the two headers do we ship?</div>"));
        for (int n = 2; n < 5; ++n) {
            if (m_service.postCommentAs(kMe, kLanding, paragraphs(n)) < 0)
                return -1;
        }
        return other;
    }

    bool replyTo(int row) { return m_driver.replyTo(row); }

    // Wheels the list until the row's top lies in the upper part of the viewport (or the list
    // is at its end), so the rows under it stay in view when they move down.
    bool wheelNearTop(int row)
    {
        if (!m_driver.wheelIntoView(row))
            return false;
        QScrollBar* bar = view()->verticalScrollBar();
        for (int step = 0; step < 50 && rowRect(row).top() > viewport()->height() / 5; ++step) {
            if (bar->value() == bar->maximum())
                break;
            if (!m_driver.wheel(true))
                return false;
        }
        return rowRect(row).top() >= 0;
    }

    // One wheel notch over a part of the list the composer does not cover.
    bool wheelBesideComposer(bool down)
    {
        QScrollBar* bar = view()->verticalScrollBar();
        const int before = bar->value();
        const QRect composer = inViewport(editor());
        const QRect list = viewport()->rect();
        const int y = composer.top() > list.height() / 4 ? composer.top() / 2 : (composer.bottom() + list.bottom()) / 2;
        m_driver.hover(viewport(), QPoint(list.center().x(), y));
        m_driver.input().click(down ? 5 : 4);
        m_driver.input().sync();
        const bool moved = waitFor([bar, before] { return bar->value() != before; }, 5000);
        return waitFor([this] { return !view()->isWheelScrolling(); }, 5000) && moved;
    }

    // Empty when the composer and the status line sit in the room under `row` and nothing else
    // moved: the row's own height `ownHeight`, the next row `distance` below the row's top
    // without the room; else what is wrong.
    QString misplaced(int row, int ownHeight, int distance)
    {
        if (!editor()->isReplyMode() || editor()->isAtBottom() || editor()->replyRow() != row)
            return QStringLiteral("not replying under row %1").arg(row);
        const int statusHeight = statusLine()->height();
        const int room = editor()->height() + statusHeight;
        const QRect own(rowRect(row).topLeft(), QSize(rowRect(row).width(), ownHeight));
        if (rowRect(row).height() != ownHeight + room)
            return QStringLiteral("row %1 is %2 high, not %3 + a composer of %4 + a status line of %5")
                .arg(row).arg(rowRect(row).height()).arg(ownHeight).arg(editor()->height()).arg(statusHeight);
        const QRect next = rowRect(row + 1);
        if (next.top() - own.top() != distance + room)
            return QStringLiteral("the next row is %1 below the replied row's top, not %2 + %3")
                .arg(next.top() - own.top()).arg(distance).arg(room);
        const QRect composer = inViewport(editor());
        if (composer.top() != own.bottom() + 1)
            return QStringLiteral("composer %1 not right under the row %2").arg(rectText(composer), rectText(own));
        if (next.top() != composer.bottom() + 1 + statusHeight)
            return QStringLiteral("the next row %1 not right under the composer %2 and the status line")
                .arg(rectText(next), rectText(composer));
        for (int i = 0; i < rowCount(); ++i) {
            const QRect other = i == row ? own : rowRect(i);
            if (other.intersects(composer))
                return QStringLiteral("composer %1 covers row %2 %3").arg(rectText(composer)).arg(i).arg(rectText(other));
        }
        return QString();
    }

    // The status line shows the hint right under the composer, inside the room and the list.
    QString hintMisplaced(int row)
    {
        QLabel* status = statusLine();
        if (!status->isVisible())
            return QStringLiteral("no status line");
        if (!status->findChild<QLabel*>()->text().contains(QStringLiteral("Double-ESC to exit")))
            return QStringLiteral("the status line says \"%1\"").arg(status->findChild<QLabel*>()->text());
        const QRect hint = inViewport(status);
        const QRect composer = inViewport(editor());
        if (hint.top() != composer.bottom() + 1)
            return QStringLiteral("hint %1 not right under the composer %2").arg(rectText(hint), rectText(composer));
        if (hint.bottom() != rowRect(row + 1).top() - 1)
            return QStringLiteral("hint %1 not right above the next row %2").arg(rectText(hint), rectText(rowRect(row + 1)));
        if (!viewport()->rect().contains(hint.topLeft()) || !viewport()->rect().contains(hint.bottomLeft()))
            return QStringLiteral("hint %1 outside the list %2").arg(rectText(hint), rectText(viewport()->rect()));
        return QString();
    }

    void pressEscape()
    {
        m_driver.input().key(Evdev::Esc, true);
        m_driver.input().key(Evdev::Esc, false);
        m_driver.input().sync();
    }

    // One Escape: the hint shows in its place, its picture is taken while it shows (it goes
    // after 750 ms: the window's events wait for the picture), and then it goes. Empty, or what
    // is wrong.
    QString showHint(int row, const QString& shotName)
    {
        pressEscape();
        if (!waitFor([this] { return statusLine()->isVisible(); }, 3000))
            return QStringLiteral("no hint after Escape");
        const QString why = hintMisplaced(row);
        if (!why.isEmpty())
            return why;
        if (!screenShot(shotName, true))
            return QStringLiteral("no picture");
        if (!statusLine()->isVisible())
            return QStringLiteral("the hint went before its picture was taken");
        if (!waitFor([this] { return !statusLine()->isVisible(); }, 3000))
            return QStringLiteral("the hint stays");
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_driver.isOpen());
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
    }

    void init() { QVERIFY(m_harness.reset(true)); }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
        QVERIFY(m_compositor.stop());
    }

    void cleanupTestCase() { m_harness.stop(); }

    void composerTakesRoomOfItsOwn_data()
    {
        QTest::addColumn<bool>("compositor");
        QTest::newRow("no compositing manager") << false;
        QTest::newRow("compositing manager") << true;
    }

    // Replying to a comment in the middle of a scrolled discussion: the rows below move down by
    // the composer's and the status line's height and stay readable, the hint shows right under
    // the composer; so also after more lines are typed and the list is scrolled; double Escape
    // leaves the discussion and the rows are as before when it is entered again.
    void composerTakesRoomOfItsOwn()
    {
        QFETCH(bool, compositor);
        if (compositor && !m_compositor.start())
            QSKIP("xcompmgr is missing (scripts/deps.sh)");
        const int other = seedDiscussion();
        QVERIFY(other > 0);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(openDiscussion());
        const QString shotPrefix = compositor ? QStringLiteral("composited-") : QStringLiteral("plain-");

        const int row = m_driver.findRow(Type::HtmlRow, other);
        QVERIFY(row > 0 && row + 1 < rowCount() - 1);
        QVERIFY(wheelNearTop(row));
        QVERIFY(view()->verticalScrollBar()->value() > 0);
        const int ownHeight = rowRect(row).height();
        const int distance = rowRect(row + 1).top() - rowRect(row).top();
        // The next row (the next comment's header) as the reader sees it before.
        const QRect nextBefore = rowRect(row + 1);
        QVERIFY2(viewport()->rect().contains(nextBefore), qPrintable(rectText(nextBefore)));
        QTest::qWait(500);
        const int darkBefore = darkPixels(global(nextBefore));
        QVERIFY2(darkBefore > 20, qPrintable(QString::number(darkBefore)));

        QVERIFY(replyTo(row));
        QString why = misplaced(row, ownHeight, distance);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        // The next row is readable where it went.
        const QRect nextNow = rowRect(row + 1);
        QVERIFY2(viewport()->rect().contains(nextNow), qPrintable(rectText(nextNow)));
        QVERIFY(waitFor([&] {
            const int dark = darkPixels(global(nextNow));
            return dark * 4 >= darkBefore * 3 && dark * 3 <= darkBefore * 4;
        }, 3000));
        QVERIFY(screenShot(shotPrefix + "reply-mode"));

        // The hint right under the composer, in its room.
        why = showHint(row, shotPrefix + "hint");
        QVERIFY2(why.isEmpty(), qPrintable(why));

        // More lines: the room grows with the composer, which stays in view.
        const int shortHeight = editor()->height();
        QVERIFY(editor()->textEdit()->hasFocus());
        for (int line = 1; line <= 7; ++line) {
            QVERIFY(m_driver.input().type(QStringLiteral("Line %1 of a longer answer").arg(line)));
            m_driver.input().chord({Evdev::LeftShift, Evdev::Enter});
        }
        m_driver.input().sync();
        QVERIFY(waitFor([&] { return editor()->height() > shortHeight + 50; }));
        waitFor([&] { return misplaced(row, ownHeight, distance).isEmpty(); }, 3000);
        why = misplaced(row, ownHeight, distance);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY2(inViewport(editor()).bottom() <= viewport()->rect().bottom(), qPrintable(rectText(inViewport(editor()))));
        QVERIFY(screenShot(shotPrefix + "grown"));

        // Scrolled both ways, the composer and the rows keep their places to each other.
        QVERIFY(wheelBesideComposer(true));
        why = misplaced(row, ownHeight, distance);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(wheelBesideComposer(false));
        QVERIFY(wheelBesideComposer(false));
        why = misplaced(row, ownHeight, distance);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        why = showHint(row, shotPrefix + "scrolled");
        QVERIFY2(why.isEmpty(), qPrintable(why));

        // Double Escape: the discussion is left; entered again, the reply is back in its room,
        // and leaving reply mode gives the room back.
        QVERIFY2(m_driver.toList(&why), qPrintable(why));
        QVERIFY(!editor()->isReplyMode());
        QVERIFY(openDiscussion());
        const int again = m_driver.findRow(Type::HtmlRow, other);
        QVERIFY(again > 0);
        QVERIFY(waitFor([&] { return misplaced(again, ownHeight, distance).isEmpty(); }, 5000));
        m_driver.click(editor()->replyCloseButton());
        QVERIFY(waitFor([this] { return !editor()->isReplyMode(); }));
        QVERIFY(m_driver.wheelIntoView(again));
        QCOMPARE(rowRect(again).height(), ownHeight);
        QCOMPARE(rowRect(again + 1).top() - rowRect(again).top(), distance);
    }

    // A reply being written when the ticket is left (double Escape) comes back with the ticket:
    // under the section it answers, quoted as before, and Send posts it as that reply.
    void replyDraftKeepsItsTarget()
    {
        const int other = seedDiscussion();
        QVERIFY(other > 0);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(openDiscussion());
        int row = m_driver.findRow(Type::HtmlRow, other);
        QVERIFY(row > 0);
        QVERIFY(wheelNearTop(row));
        const int ownHeight = rowRect(row).height();
        const int distance = rowRect(row + 1).top() - rowRect(row).top();
        QVERIFY(replyTo(row));
        const QString uid = editor()->replySectionUid();
        const QString author = editor()->replyAuthorLabel()->text();
        QCOMPARE(editor()->replyCommentId(), other);
        const QString text = QStringLiteral("Kept for later: the darker one.");
        QVERIFY(m_driver.input().type(text));
        m_driver.input().sync();
        QVERIFY(waitFor([&] { return editor()->textEdit()->toPlainText() == text; }, 3000));

        QString why;
        QVERIFY2(m_driver.toList(&why), qPrintable(why));
        QVERIFY(!editor()->isReplyMode());
        QVERIFY(openDiscussion());
        row = m_driver.findRow(Type::HtmlRow, other, uid);
        QVERIFY(row > 0);
        QVERIFY2(waitFor([&] { return misplaced(row, ownHeight, distance).isEmpty(); }, 5000),
                 qPrintable(misplaced(row, ownHeight, distance)));
        QCOMPARE(editor()->replyCommentId(), other);
        QCOMPARE(editor()->replySectionUid(), uid);
        QVERIFY(editor()->replyFrame()->isVisible());
        QCOMPARE(editor()->replyAuthorLabel()->text(), author);
        QCOMPARE(editor()->textEdit()->toPlainText(), text);
        // In view, as where the user left it.
        const QRect composer = inViewport(editor());
        QVERIFY2(viewport()->rect().contains(composer), qPrintable(rectText(composer)));
        QVERIFY(screenShot("draft-restored"));

        m_service.clearRequests();
        m_driver.click(editor()->sendButton());
        QVERIFY(waitFor([this] { return m_service.requests("/v2/comments/reply").size() == 1; }, 20000));
        const QJsonObject sent = m_service.lastRequest("/v2/comments/reply");
        QCOMPARE(sent.value("method").toString(), QString("POST"));
        QCOMPARE(sent.value("query").toObject().value("id_comment").toString(), QString::number(other));
        QCOMPARE(sent.value("query").toObject().value("uid_section").toString(), uid);
        QVERIFY(sent.value("json").toObject().value("text").toString().contains(text));
        QVERIFY(waitFor([this] { return !editor()->isReplyMode(); }, 20000));
        QVERIFY(m_driver.settled(kLanding));
        QVERIFY(m_service.requests("/v2/comments/create").isEmpty());
    }

    // Another member answers a comment above the one being replied to: the discussion is read
    // again and its rows renumbered, and the composer's room stays under the same section.
    void rowsRebuiltWhileReplying()
    {
        const int other = seedDiscussion();
        QVERIFY(other > 0);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(openDiscussion());
        const int row = m_driver.findRow(Type::HtmlRow, other);
        QVERIFY(row > 0);
        QVERIFY(wheelNearTop(row));
        const int ownHeight = rowRect(row).height();
        const int distance = rowRect(row + 1).top() - rowRect(row).top();
        QVERIFY(replyTo(row));
        QString why = misplaced(row, ownHeight, distance);
        QVERIFY2(why.isEmpty(), qPrintable(why));

        const int rows = rowCount();
        QJsonDocument reply;
        QCOMPARE(m_service.apiCall("POST", QStringLiteral("/comments/reply?id_comment=%1").arg(kOther),
                                   QJsonDocument(QJsonObject{{"text", "<div data-uid=\"ans1\">An answer above.</div>"}}),
                                   m_service.tokenFor(kOtherMember), &reply),
                 200);
        QVERIFY(waitFor([&] { return rowCount() > rows; }, 20000));
        QVERIFY(m_driver.settled(kLanding));
        const int moved = m_driver.findRow(Type::HtmlRow, other);
        QVERIFY2(moved > row, qPrintable(QStringLiteral("row %1, was %2").arg(moved).arg(row)));
        waitFor([&] { return misplaced(moved, ownHeight, distance).isEmpty(); }, 3000);
        why = misplaced(moved, ownHeight, distance);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(screenShot("rebuilt"));
    }

    // A reply sent: reply mode ends, the replied row is its own height again and the composer
    // is back after the last row, covering none.
    void sendingGivesTheRoomBack()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(openDiscussion());
        const int row = m_driver.findRow(Type::HtmlRow, kOther);
        QVERIFY(row > 0);
        QVERIFY(m_driver.wheelIntoView(row));
        const int ownHeight = rowRect(row).height();
        const int distance = rowRect(row + 1).top() - rowRect(row).top();
        const int comments = form()->comments()->count();

        QVERIFY(replyTo(row));
        const QString why = misplaced(row, ownHeight, distance);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(m_driver.input().type(QStringLiteral("The second one.")));
        m_driver.input().sync();
        QVERIFY(waitFor([this] { return editor()->textEdit()->toPlainText().contains("second one"); }, 3000));
        m_driver.click(editor()->sendButton());
        QVERIFY(waitFor([&] { return !editor()->isReplyMode() && form()->comments()->count() == comments + 1; }, 20000));
        QVERIFY(m_driver.settled(kLanding));

        const int replied = m_driver.findRow(Type::HtmlRow, kOther);
        QVERIFY(replied > 0);
        QCOMPARE(rowRect(replied).height(), ownHeight);
        const QRect composer = inViewport(editor());
        for (int i = 0; i < rowCount() - 1; ++i)
            QVERIFY2(!rowRect(i).intersects(composer),
                     qPrintable(QStringLiteral("composer %1 covers row %2 %3").arg(rectText(composer)).arg(i).arg(rectText(rowRect(i)))));
        QVERIFY(screenShot("sent"));
    }
};

TOVI_TEST_MAIN(TestDiscussionReply)
#include "tst_discussionreply.moc"
