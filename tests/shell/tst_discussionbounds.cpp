#include "DiscussionDriver.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentMarkup.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "comments/DiscussionBudget.h"
#include "comments/LinkDetector.h"
#include "comments/SafeTextDocument.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "api/TicketsAPI.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/TicketsModel.h"
#include "widgets/HoveringListView.h"
#include "shell/MainWindow.h"
#include "mainform/Ui_MainForm.h"
#include "widgets/ImageDownloader.h"
#include "widgets/UiMetrics.h"

#include <QJsonArray>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>

#include <cstdio>

using tovi::test::waitFor;
using Type = CommentItem::Type;
using B = DiscussionBudget;

namespace {

constexpr int kProject = 12;
constexpr int kColleague = 2;

} // namespace

// Discussions written to freeze the window of whoever opens them, posted to the local service
// and opened through the window: comments of nearly two million characters, a word and
// addresses of hundreds of thousands, five thousand copies of one picture and two thousand
// distinct pictures of another host, twenty thousand links and as many plain addresses. What the
// window lays out stays within its budget (each comment its beginning and a notice), a picture is
// fetched once and at most so many a discussion, the pictures on their way when the ticket is
// left are given up, and link detection never sees the long texts. No time is asserted: the
// benchmark bench_hostile_discussion prints the stalls.
class TestDiscussionBounds : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    DiscussionDriver m_driver{m_harness};
    TestHttpServer m_pictures;
    int m_longTicket = -1;
    int m_pictureTicket = -1;
    int m_linkTicket = -1;
    QList<int> m_longComments;

    MainForm* form() { return m_harness.mainForm(); }
    CommentsView* view() { return m_driver.view(); }
    CommentItemCacheDelegate* delegate() { return m_driver.delegate(); }
    CommentsModel* model() { return form()->commentsModel(); }
    bool shot(const QString& name) { return WindowHarness::shot(m_harness.window(), "discussionbounds-" + name); }

    int post(int ticket, const QString& text)
    {
        bool ok = false;
        const QJsonDocument reply = m_service.control(
            "POST", "/comments", QJsonDocument(QJsonObject{{"id_issue", ticket}, {"id_user", kColleague}, {"text", text}}),
            {}, &ok);
        return ok ? reply.object().value("id").toInt() : -1;
    }

    // The discussion's rows built, read, linked and measured.
    bool rowsSettled()
    {
        if (waitFor([this] {
                return model()->readingCount() == 0 && LinkDetector::instance().pendingCount() == 0
                       && delegate()->estimatedCount() == 0 && view()->updatesEnabled();
            }, 120000))
            return true;
        std::printf("not settled: %d comments read, %d texts linked, %d rows estimated, updates %s\n",
                    model()->readingCount(), LinkDetector::instance().pendingCount(), delegate()->estimatedCount(),
                    view()->updatesEnabled() ? "on" : "off");
        return false;
    }

    bool enter(int ticket)
    {
        if (form()->ui().ticketsStackedWidget->currentWidget() != form()->ui().ticketsListPage) {
            form()->onLeaveTicketComments();
            if (!waitFor([this] {
                    return form()->ui().ticketsStackedWidget->currentWidget() == form()->ui().ticketsListPage
                           && !form()->ticketsApi()->isBusy();
                }, 20000))
                return false;
        }
        // The ticket's card scrolled into the list, then clicked.
        TicketsModel* tickets = form()->ticketsModel();
        for (int i = 0; i < tickets->rowCount(); ++i) {
            auto* entry = tickets->index(i).data(TicketsModel::TicketRole).value<Ticket*>();
            if (entry && entry->id() == ticket)
                form()->ui().ticketsListView->scrollTo(tickets->index(i), QAbstractItemView::PositionAtCenter);
        }
        QTest::qWait(50);
        return m_driver.openTicket(ticket);
    }

    QString noticeAfter(int commentId)
    {
        for (const CommentItem& item : model()->rows()) {
            if (item.comment && item.comment->id() == commentId && item.type == Type::NoticeRow)
                return SafeTextDocument::plainText(item.html).trimmed();
        }
        return QString();
    }

    int costOf(int commentId)
    {
        int cost = 0;
        for (const CommentItem& item : model()->rows()) {
            if (item.comment && item.comment->id() == commentId && item.type != Type::NoticeRow
                && item.type != Type::HeaderRow)
                cost += B::kRowCost + B::cost(item.html);
        }
        return cost;
    }

    // Every part of the list painted, half a viewport at a time.
    void paintAll()
    {
        QScrollBar* bar = view()->verticalScrollBar();
        const int step = qMax(1, view()->viewport()->height() / 2);
        for (int value = 0; value < bar->maximum() + step; value += step) {
            bar->setValue(qMin(value, bar->maximum()));
            view()->viewport()->repaint();
        }
    }

    QSet<QString> fetched(const QString& prefix) const
    {
        QSet<QString> paths;
        for (const QString& path : m_pictures.requests()) {
            if (path.startsWith(prefix))
                paths.insert(path);
        }
        return paths;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_driver.isOpen());
        QVERIFY(m_pictures.listen());
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
        QVERIFY(m_harness.reset(true));
        bool ok = false;
        const QJsonArray ids = m_service.control("POST", "/tickets", QJsonDocument(QJsonObject{{"id_project", kProject},
                                                                                              {"count", 3}}),
                                                 {}, &ok)
                                   .object().value("ids").toArray();
        QVERIFY(ok && ids.size() == 3);
        m_longTicket = ids.at(0).toInt();
        m_pictureTicket = ids.at(1).toInt();
        m_linkTicket = ids.at(2).toInt();

        // Just under the size that shows only a notice, each its own text.
        for (int i = 0; i < 4; ++i) {
            QString text = QStringLiteral("<div>comment %1 begins ").arg(i);
            const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
            text += words.repeated((CommentMarkup::kMaxCommentChars - 200) / words.size()) + "</div>";
            const int id = post(m_longTicket, text);
            QVERIFY(id > 0);
            m_longComments << id;
        }
        const QString address = "https://long.test/" + QString("b").repeated(600 * 1000);
        for (const QString& text : {"<div>" + QString("a").repeated(1000 * 1000) + "</div>",
                                    "<div><a href=\"" + address + "\">" + address + "</a></div>",
                                    "<div>a picture <img src=\"" + address + "\" /> and</div>",
                                    "<div>see " + address + " there</div>"}) {
            const int id = post(m_longTicket, text);
            QVERIFY(id > 0);
            m_longComments << id;
        }
        QVERIFY(post(m_longTicket, "<div>An ordinary comment at the end.</div>") > 0);

        const QByteArray png = tovi::test::pngOf(QSize(16, 16), QColor(0x2a8c3c));
        // A first comment without pictures: the ticket's card takes its thumbnail from the first
        // comment's first picture, which the discussion's held ones are not to be.
        QVERIFY(post(m_pictureTicket, "<div>Pictures below.</div>") > 0);
        for (int c = 0; c < 40; ++c) {
            QString html = "<div>";
            for (int p = 0; p < 50; ++p) {
                const QString path = QStringLiteral("/many-%1-%2.png").arg(c).arg(p);
                m_pictures.setRoute(path, 200, png, TestHttpServer::Hold, "image/png");
                html += "<img src=\"" + m_pictures.url(path) + "\" /> ";
            }
            QVERIFY(post(m_pictureTicket, html + "</div>") > 0);
        }
        // The newest comment: its picture is among those the discussion shows.
        m_pictures.setRoute("/one.png", 200, png, TestHttpServer::Answer, "image/png");
        QVERIFY(post(m_pictureTicket, "<div>" + QString("<img src=\"" + m_pictures.url("/one.png") + "\" />").repeated(5000)
                                          + "</div>")
                > 0);

        QString links = "<div>";
        for (int i = 0; i < 20000; ++i)
            links += QStringLiteral("<a href=\"https://link.test/%1\">link %1</a> ").arg(i);
        QVERIFY(post(m_linkTicket, links + "</div>") > 0);
        QVERIFY(post(m_linkTicket, "<div>" + QString("https://plain.test/page ").repeated(20000) + "</div>") > 0);

        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(m_driver.openProject(kProject, m_linkTicket));
    }

    void cleanupTestCase()
    {
        m_pictures.releaseAll();
        m_harness.stop();
    }

    // Comments of nearly two million characters, a word of a million and addresses of 600,000:
    // each shows its beginning within the comment's budget and a notice for the rest, the long
    // picture is left out, every run wraps, and the list opened at its end stays there while
    // its rows are measured over several turns.
    void longTextBounded()
    {
        QVERIFY(enter(m_longTicket));
        QVERIFY(rowsSettled());
        for (int id : qAsConst(m_longComments)) {
            const int cost = costOf(id);
            QVERIFY2(cost > 0 && cost <= B::kCommentCost, qPrintable(QStringLiteral("%1: %2").arg(id).arg(cost)));
            const QString notice = noticeAfter(id);
            QVERIFY2(notice.startsWith("The rest of this comment is too large to show")
                         || notice.startsWith("This comment has more pictures than are shown"),
                     qPrintable(QStringLiteral("%1: %2").arg(id).arg(notice)));
        }
        std::printf("measured %lld cost units, at most %lld in one turn of the event loop\n",
                    delegate()->measuredCost(), delegate()->busiestTurnCost());
        QVERIFY(delegate()->busiestTurnCost() <= CommentItemCacheDelegate::kTurnCost + B::kCommentCost);
        QScrollBar* bar = view()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(shot("long-text-end"));
        paintAll();
        QVERIFY(delegate()->rowPictureBytes() <= delegate()->pictureBudget());
    }

    // Two thousand distinct pictures of another host, held by it: the ticket left while they are
    // on their way gives their downloads up, and nothing more is asked. Entered again and
    // answered: at most the discussion's bound of distinct pictures is fetched, and the picture
    // shown five thousand times once.
    void picturesBounded()
    {
        QVERIFY(enter(m_pictureTicket));
        ImageDownloader* downloader = Globals::instance().imageDownloader();
        QVERIFY(waitFor([this] { return m_pictures.inFlight() > 0; }, 30000));
        form()->onLeaveTicketComments();
        for (int c = 0; c < 40; ++c)
            QVERIFY(!downloader->isQueued(m_pictures.url(QStringLiteral("/many-%1-0.png").arg(c))));
        QVERIFY2(waitFor([this] { return m_pictures.inFlight() == 0; }, 10000),
                 qPrintable(m_pictures.inFlightPaths().join(' ')));
        const int asked = m_pictures.requests().size();
        QTest::qWait(500);
        QCOMPARE(m_pictures.requests().size(), asked);

        QVERIFY(enter(m_pictureTicket));
        QVERIFY(rowsSettled());
        paintAll();
        QVERIFY(waitFor([this, downloader] {
            m_pictures.releaseAll();
            return downloader->isIdle();
        }, 120000));
        const int distinct = fetched("/many-").size();
        std::printf("distinct pictures fetched: %d; the repeated one asked %d times\n", distinct,
                    m_pictures.requestCount("/one.png"));
        QVERIFY2(distinct <= B::kDiscussionPictures, qPrintable(QString::number(distinct)));
        QCOMPARE(m_pictures.requestCount("/one.png"), 1);
        QVERIFY(shot("pictures"));
    }

    // Twenty thousand links and as many plain addresses: link detection never runs on the long
    // text, the links row keeps the links it shows, and the pointer over the first finds it.
    void linksBounded()
    {
        QVERIFY(enter(m_linkTicket));
        QCOMPARE(LinkDetector::instance().pendingCount(), 0);
        QVERIFY(rowsSettled());
        int row = -1;
        int links = 0;
        for (int i = 0; i < model()->rowCount() && row < 0; ++i) {
            const CommentItem item = model()->rows().at(i);
            if (item.type == Type::HtmlRow && item.html.contains("link.test")) {
                row = i;
                links = Globals::instance().hyperlinks().value(item.key()).size();
            }
        }
        QVERIFY(row > 0);
        QVERIFY2(links > 100 && links < 5000, qPrintable(QString::number(links)));
        view()->verticalScrollBar()->setValue(m_driver.rowRect(row).top() + view()->verticalScrollBar()->value());
        QVERIFY(waitFor([this, row] { return m_driver.rowRect(row).top() <= UiMetrics::size(40); }));
        const CommentRowGeometry g(m_driver.rowRect(row), row, model()->rowCount(), 1);
        const QFontMetrics fm(view()->font());
        m_driver.hover(view()->viewport(),
                       QPoint(g.contentRect.left() + fm.horizontalAdvance("li"), g.contentRect.top() + fm.height() / 2));
        QVERIFY(waitFor([this] { return delegate()->hoveredLink() == "https://link.test/0"; }, 5000));
        QVERIFY(shot("links"));
    }
};

TOVI_TEST_MAIN(TestDiscussionBounds)
#include "tst_discussionbounds.moc"
