#include "DiscussionDriver.h"
#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/CommentsAPI.h"
#include "api/TicketsAPI.h"
#include "comments/CommentEditor.h"
#include "comments/CommentEditorChips.h"
#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentTextEdit.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/PropertyLabel.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBox.h"
#include "widgets/CustomQListView.h"
#include "widgets/DropBase.h"
#include "widgets/ElidedLabel.h"
#include "widgets/HoveringListView.h"
#include "widgets/UiMetrics.h"

#include <QFrame>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrlQuery>

using tovi::test::waitFor;
using Type = CommentItem::Type;

namespace {

// Demo data: "Website relaunch" (11) with tickets 101 (number 1, three comments) and 102; "Mobile
// app" (12) with the showcase 104 (number 60, comment 907 written by another client as a
// paragraph and a list).
constexpr int kWebsite = 11;
constexpr int kLanding = 101;
constexpr int kMobile = 12;
constexpr int kShowcase = 104;
constexpr int kWebClient = 907;

} // namespace

// What a new user met on the ticket road, each walked through the window under openbox against
// the local service with synthetic input only: a discussion of several pages read once, a
// discussion without comments under its header, the list's filter after a ticket was resolved
// and reopened, and the whole lines of a quoted comment in the reply frame.
class TestDiscussionRoad : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    DiscussionDriver m_driver{m_harness};

    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    CommentsView* view() { return m_driver.view(); }
    CommentEditor* editor() { return form()->commentEditor(); }
    bool shot(const QString& name) { return WindowHarness::shot(m_harness.window(), "discussionroad-" + name); }
    // Signed in, the project's list shown, the ticket's card clicked: its discussion settled.
    bool openDiscussion(int projectId, int ticketId)
    {
        m_harness.open();
        return m_harness.waitSignedIn() && m_driver.openProject(projectId, ticketId) && m_driver.openTicket(ticketId)
               && m_driver.settled(ticketId);
    }
    QList<int> commentIds()
    {
        QList<int> ids;
        for (int i = 0; i < form()->comments()->count(); ++i)
            ids.append(form()->comments()->idAt(i));
        return ids;
    }
    // The comments of the model's rows, each once, in the order of the rows.
    QList<int> rowCommentIds()
    {
        QList<int> ids;
        for (const CommentItem& item : form()->commentsModel()->rows()) {
            if (item.type == Type::FirstRow || item.type == Type::LastRow || !item.comment)
                continue;
            if (ids.isEmpty() || ids.last() != item.comment->id())
                ids.append(item.comment->id());
        }
        return ids;
    }
    // The service's discussion of a ticket number, all of it, in its order.
    QList<int> serviceCommentIds(int number)
    {
        QList<int> ids;
        for (int page = 1; page < 100; ++page) {
            QUrlQuery query;
            query.addQueryItem("per-page", "100");
            query.addQueryItem("page", QString::number(page));
            query.addQueryItem("number", QString::number(number));
            const QJsonArray comments = m_service.api("GET", "/comments/index", {}, query).object().value("comments").toArray();
            for (const QJsonValue& comment : comments)
                ids.append(comment.toObject().value("id").toInt());
            if (comments.size() < 100)
                break;
        }
        return ids;
    }
    bool clickRow(DropBase* popup, int row)
    {
        QAbstractItemView* rows = popup->view();
        const QModelIndex index = rows->model()->index(row, 0);
        if (!index.isValid())
            return false;
        m_driver.click(rows->viewport(), rows->visualRect(index).center());
        return true;
    }
private slots:
    void initTestCase()
    {
        QVERIFY(m_driver.isOpen());
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
    }

    void init()
    {
        QVERIFY(m_harness.reset(true));
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // A discussion of 250 comments from a service that answers 100 a page: the three pages are
    // read once each, in order, and the discussion shows all of them once. The next ticket asks
    // for the client's own page size again, not the service's answer.
    void longDiscussionReadOnce()
    {
        bool ok = false;
        m_service.control("POST", "/seed-comments", QJsonDocument(QJsonObject{{"id_issue", kShowcase}, {"count", 250}}),
                          {}, &ok);
        QVERIFY(ok);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(m_driver.openProject(kMobile, kShowcase));
        QVERIFY(m_service.clearRequests());
        QVERIFY(m_driver.openTicket(kShowcase));
        QVERIFY(m_driver.settled(kShowcase));
        // A reload going round would show in the count meanwhile.
        QTest::qWait(1500);
        const QJsonArray pages = m_service.requests("/v2/comments/index");
        QStringList asked;
        for (const QJsonValue& request : pages) {
            const QJsonObject query = request.toObject().value("query").toObject();
            asked << query.value("page").toString() + "/" + query.value("per-page").toString();
        }
        QCOMPARE(asked, (QStringList{"1/1000", "2/100", "3/100"}));
        const QList<int> service = serviceCommentIds(60);
        QCOMPARE(service.size(), 250);
        QCOMPARE(commentIds(), service);
        QCOMPARE(rowCommentIds(), service);
        QVERIFY(shot("long-discussion"));

        QVERIFY(m_driver.toList());
        QVERIFY(m_driver.openProject(kWebsite, kLanding));
        QVERIFY(m_service.clearRequests());
        QVERIFY(m_driver.openTicket(kLanding));
        QVERIFY(m_driver.settled(kLanding));
        const QJsonObject next = m_service.lastRequest("/v2/comments/index").value("query").toObject();
        QCOMPARE(next.value("per-page").toString(), QString("1000"));
        QCOMPARE(commentIds(), serviceCommentIds(1));
    }

    // A ticket whose discussion comes without comments shows its header at the top of the list
    // and the composer under it, also after a long discussion was read to its end.
    void emptyDiscussionShowsHeader()
    {
        QVERIFY(openDiscussion(kMobile, kShowcase));
        QScrollBar* bar = view()->verticalScrollBar();
        QVERIFY(waitFor([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
        QVERIFY(m_driver.toList());
        QVERIFY(m_driver.openProject(kWebsite, kLanding));
        QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 200, QJsonObject{{"comments", QJsonArray()}}));
        HoveringListView* tickets = ui().ticketsListView;
        QModelIndex row;
        for (int i = 0; i < form()->ticketsModel()->rowCount() && !row.isValid(); ++i) {
            auto* ticket = form()->ticketsModel()->index(i).data(TicketsModel::TicketRole).value<Ticket*>();
            if (ticket && ticket->id() == kLanding)
                row = form()->ticketsModel()->index(i);
        }
        QVERIFY(row.isValid());
        const QRect card = tickets->visualRect(row);
        m_driver.click(tickets->viewport(), QPoint(card.center().x(), card.top() + UiMetrics::size(30)));
        QVERIFY(m_driver.settled(kLanding));
        QCOMPARE(form()->comments()->count(), 0);
        QWidget* header = ui().commentsControlBarWidget;
        QWidget* viewport = view()->viewport();
        // Both float over the list from the page: in the viewport's coordinates.
        const QRect headerRect(viewport->mapFromGlobal(header->mapToGlobal(QPoint())), header->size());
        QVERIFY2(viewport->rect().contains(headerRect),
                 qPrintable(QStringLiteral("header at %1,%2").arg(headerRect.left()).arg(headerRect.top())));
        // Centred over the list, as over a discussion.
        QVERIFY(qAbs(headerRect.center().x() - viewport->rect().center().x()) <= 1);
        QCOMPARE(ui().number->text(), QString("1"));
        QVERIFY(ui().number->isVisible() && ui().star->isVisible() && ui().priorityLabel->isVisible());
        const QRect composer(viewport->mapFromGlobal(editor()->mapToGlobal(QPoint())), editor()->size());
        QVERIFY(composer.top() >= headerRect.bottom());
        QVERIFY(composer.top() < viewport->height());
        QVERIFY(shot("empty-discussion"));
    }

    // "Open" listed; a ticket resolved and reopened from the composer's status chip: leaving it,
    // the list is on "Open" again, where the ticket is.
    void resolvedAndReopened()
    {
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QCOMPARE(ui().ticketFilter->currentIndex(), 1);
        QVERIFY(m_driver.openProject(kWebsite, kLanding));
        QVERIFY(m_driver.openTicket(kLanding));
        QVERIFY(m_driver.settled(kLanding));
        CommentEditorChips* chips = editor()->chips();
        const auto choose = [this, chips](int row, const QString& status) {
            const int before = m_service.requests("/v2/issues/status").size();
            m_driver.click(chips->statusLabel());
            if (!waitFor([chips] { return chips->statusPopup() && chips->statusPopup()->isVisible(); }, 5000))
                return false;
            if (!clickRow(chips->statusPopup(), row))
                return false;
            return waitFor([this, before] { return m_service.requests("/v2/issues/status").size() == before + 1; })
                   && m_service.lastRequest("/v2/issues/status").value("json").toObject().value("status").toString() == status
                   && waitFor([this] { return m_driver.isDiscussionShown(kLanding); }) && m_driver.settled(kLanding);
        };
        QVERIFY(choose(1, "resolved"));
        QCOMPARE(ui().ticketFilter->currentIndex(), 2);
        QVERIFY(shot("resolved"));
        QVERIFY(choose(0, "open"));
        QCOMPARE(ui().ticketFilter->currentIndex(), 1);
        QVERIFY(m_driver.toList());
        QCOMPARE(ui().ticketFilter->currentIndex(), 1);
        QVERIFY(waitFor([this] { return !form()->ticketsApi()->isBusy() && Globals::instance().ticket(kLanding); }));
        QVERIFY(shot("reopened-listed"));
    }

    // Another member's comment while the reader is in the middle of the discussion: the comment
    // alone is fetched and the reader stays on the rows they read; at the end, the list follows
    // to the new comment.
    void othersCommentKeepsThePlace()
    {
        QVERIFY(openDiscussion(kMobile, kShowcase));
        QScrollBar* bar = view()->verticalScrollBar();
        for (int notch = 0; notch < 4; ++notch)
            QVERIFY(m_driver.wheel(false));
        QVERIFY(bar->value() > 0 && bar->value() < bar->maximum());
        const auto topRow = [this] {
            for (int row = 0; row < form()->commentsModel()->rowCount(); ++row) {
                const QRect rect = m_driver.rowRect(row);
                if (rect.bottom() >= 0)
                    return qMakePair(row, rect.top());
            }
            return qMakePair(-1, 0);
        };
        const QPair<int, int> before = topRow();
        const int loads = m_service.requests("/v2/comments/index").size();
        const int first = m_service.postCommentAs(2, kShowcase, "<div>Read this later.</div>");
        QVERIFY(first > 0);
        QVERIFY(waitFor([this, first] { return commentIds().contains(first); }));
        QVERIFY(m_driver.settled(kShowcase));
        QCOMPARE(m_service.requests("/v2/comments/index").size(), loads);
        QCOMPARE(m_service.requests(QStringLiteral("/v2/comments/%1").arg(first)).size(), 1);
        QCOMPARE(topRow(), before);
        QVERIFY(shot("others-comment-kept-place"));

        view()->scrollToBottom();
        QVERIFY(waitFor([bar] { return bar->value() == bar->maximum(); }));
        const int second = m_service.postCommentAs(2, kShowcase, "<div>And this now.</div>");
        QVERIFY(second > 0);
        QVERIFY(waitFor([this, second] { return commentIds().contains(second); }));
        QVERIFY(m_driver.settled(kShowcase));
        QVERIFY(waitFor([bar] { return bar->value() == bar->maximum(); }));
        const int row = m_driver.findRow(Type::HtmlRow, second);
        QVERIFY(view()->viewport()->rect().contains(m_driver.rowRect(row)));
    }

    // The reply frame quotes a comment of a paragraph and a list in whole lines, the last shown
    // ending with an ellipsis; nothing is cut across.
    void replyFrameQuotesWholeLines()
    {
        QVERIFY(openDiscussion(kMobile, kShowcase));
        const int row = m_driver.findRow(Type::HtmlRow, kWebClient);
        QVERIFY(row > 0);
        QVERIFY(m_driver.wheelIntoView(row));
        const QRect button = CommentRowGeometry(m_driver.rowRect(row), row, form()->commentsModel()->rowCount(), 1)
                                 .replyButtonRect(view()->rowOption(form()->commentsModel()->index(row)).fontMetrics);
        m_driver.hover(view()->viewport(), m_driver.rowRect(row).center());
        m_driver.hover(view()->viewport(), button.center());
        QVERIFY(waitFor([this] { return m_driver.delegate()->isReplyHovered(); }, 5000));
        m_driver.click(view()->viewport(), button.center());
        QVERIFY(waitFor([this] { return editor()->isReplyMode() && editor()->replyFrame()->isVisible(); }));
        QCOMPARE(editor()->replyCommentId(), kWebClient);
        auto* quote = editor()->replyFrame()->findChild<ElidedLabel*>();
        QVERIFY(quote && quote->isVisible());
        QVERIFY(quote->fullText().startsWith("From the web client:"));
        QVERIFY(quote->fullText().count('\n') >= 2);
        QVERIFY(waitFor([quote] { return !quote->text().isEmpty(); }));
        const QStringList shown = quote->text().split('\n');
        const QFontMetrics metrics = quote->fontMetrics();
        const QRect contents = quote->contentsRect();
        // Whole lines that fit, inside the frame.
        QVERIFY2(shown.size() * metrics.lineSpacing() - metrics.leading() <= contents.height(),
                 qPrintable(QStringLiteral("%1 lines in %2 px").arg(shown.size()).arg(contents.height())));
        const QRect inFrame(quote->mapTo(editor()->replyFrame(), QPoint()), quote->size());
        QVERIFY(editor()->replyFrame()->rect().contains(inFrame));
        QCOMPARE(shown.first().left(10), QString("From the w"));
        QVERIFY2(shown.last().endsWith(QChar(0x2026)), qPrintable(quote->text()));
        for (const QString& line : shown)
            QVERIFY(metrics.horizontalAdvance(line) <= contents.width());
        QVERIFY(WindowHarness::shot(editor(), "discussionroad-reply-frame"));
    }
};

TOVI_TEST_MAIN(TestDiscussionRoad)
#include "tst_discussionroad.moc"
