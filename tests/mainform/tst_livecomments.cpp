#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/AppInitAPI.h"
#include "api/BaseAPI.h"
#include "api/CommentsAPI.h"
#include "api/NewEventAPI.h"
#include "api/SocketIO.h"
#include "api/TicketsAPI.h"
#include "comments/CommentItem.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "comments/LinkDetector.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "entities/Project.h"
#include "mainform/MainForm.h"
#include "mainform/ProjectsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "mainform/TagLabel.h"
#include "widgets/ClickableLabel.h"
#include "widgets/HoveringListView.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QScrollBar>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QUrlQuery>

#include <cstdio>

using tovi::test::waitFor;

namespace {

// Demo data: the showcase ticket 104 (number 60) of project 12; the demo user (1) owns the
// company, Mira (2) is a member.
constexpr int kShowcase = 104;
constexpr int kShowcaseNumber = 60;
constexpr int kMobile = 12;
constexpr int kWebsite = 11;
constexpr int kMira = 2;
// Ticket 101 (number 1) of project 11, tagged "design".
constexpr int kLanding = 101;

} // namespace

// Live comments in the open discussion: each is fetched alone and placed in its thread, a burst
// of them reloads the tickets list and the unread counts once, and a change of the ticket's own
// properties does not read the discussion again. Requests are counted at the local service.
class TestLiveComments : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};

    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    bool idle()
    {
        return waitFor([this] {
            WindowHarness::flushDeletes();
            for (BaseAPI* api : form()->findChildren<BaseAPI*>()) {
                if (api->isBusy() || api->queuedCalls() > 0)
                    return false;
            }
            return !form()->isRefreshPending() && !m_harness.window()->appInitApi()->isBusy();
        }, 20000);
    }
    // The ticket's project shown, its discussion entered and settled.
    bool entered(int ticketId, int projectId)
    {
        QAbstractItemModel* projects = ui().projectsListView->model();
        for (int row = 0; row < projects->rowCount(); ++row) {
            const QModelIndex index = projects->index(row, 0);
            auto* project = index.data(ProjectsModel::ProjectRole).value<Project*>();
            if (project && project->id() == projectId && form()->currentProjectId() != projectId)
                emit ui().projectsListView->pressed(index);
        }
        if (!waitFor([this, ticketId] { return Globals::instance().ticket(ticketId) && !form()->ticketsApi()->isBusy(); }))
            return false;
        form()->onEnterTicketComments(ticketId);
        return waitFor([this, ticketId] {
            return ui().ticketsStackedWidget->currentWidget() == ui().ticketCommentsPage
                   && form()->currentTicketId() == ticketId && !form()->commentsApi()->isBusy()
                   && ui().commentsView->updatesEnabled();
        }, 20000) && idle();
    }
    // How many requests of the method and path the service received since it last forgot them.
    int requestCount(const QString& path, const QString& method = QStringLiteral("GET"))
    {
        int count = 0;
        for (const QJsonValue& request : m_service.requests(path))
            count += request.toObject().value("method").toString() == method ? 1 : 0;
        return count;
    }
    QList<int> commentIds()
    {
        QList<int> ids;
        for (int i = 0; i < form()->comments()->count(); ++i)
            ids.append(form()->comments()->idAt(i));
        return ids;
    }
    // The comments of the rows, each once, in the order of the rows.
    QList<int> rowCommentIds()
    {
        QList<int> ids;
        for (const CommentItem& item : form()->commentsModel()->rows()) {
            if (item.type == CommentItem::FirstRow || item.type == CommentItem::LastRow || !item.comment)
                continue;
            if (ids.isEmpty() || ids.last() != item.comment->id())
                ids.append(item.comment->id());
        }
        return ids;
    }
    // The service's discussion of a ticket number, in its order.
    QList<int> serviceCommentIds(int number)
    {
        QList<int> ids;
        for (int page = 1; page < 100; ++page) {
            QUrlQuery query;
            query.addQueryItem("per-page", "100");
            query.addQueryItem("page", QString::number(page));
            query.addQueryItem("number", QString::number(number));
            const QJsonArray comments =
                m_service.api("GET", "/comments/index", {}, query).object().value("comments").toArray();
            for (const QJsonValue& comment : comments)
                ids.append(comment.toObject().value("id").toInt());
            if (comments.size() < 100)
                break;
        }
        return ids;
    }
    // The rows the discussion would have if it were built afresh from its comments.
    QStringList rowsAfresh()
    {
        EntityCollection copy(&Comment::makeNew);
        QJsonArray all;
        for (int i = 0; i < form()->comments()->count(); ++i)
            all.append(static_cast<Comment*>(form()->comments()->at(i))->json());
        CommentsModel model(&copy);
        copy.setAll(all);
        if (!waitFor([&model] { return LinkDetector::instance().pendingCount() == 0 && model.readingCount() == 0; }))
            return {};
        return describe(model.rows());
    }
    static QStringList describe(const QVector<CommentItem>& rows)
    {
        QStringList lines;
        for (const CommentItem& item : rows)
            lines << QStringLiteral("%1 %2 %3").arg(item.type).arg(item.comment ? item.comment->id() : -1).arg(item.key());
        return lines;
    }
    // Mira's reply to a comment, as her client posts it; its id.
    int replyAsMira(int commentId, const QString& text)
    {
        QJsonDocument reply;
        const int status = m_service.apiCall("POST", QStringLiteral("/comments/reply?id_comment=%1").arg(commentId),
                                             QJsonDocument(QJsonObject{{"text", text}}), m_service.tokenFor(kMira),
                                             &reply);
        return status == 200 ? reply.object().value("comment").toObject().value("id").toInt() : -1;
    }
    // `count` comments of Mira posted by another program while this one's event loop stands
    // still, so that the channel's events reach it together, as a burst does.
    bool burstAsMira(int ticketId, int count)
    {
        QString script;
        for (int i = 0; i < count; ++i)
            script += QStringLiteral("curl -sf --cacert '%1' -H 'Content-Type: application/json' -d "
                                     "'{\"id_issue\": %2, \"id_user\": %3, \"text\": \"<div>Burst %4</div>\"}' "
                                     "%5/_control/comments >/dev/null || exit 1\n")
                          .arg(m_service.caFile())
                          .arg(ticketId)
                          .arg(kMira)
                          .arg(i)
                          .arg(m_service.baseUrl());
        QProcess curl;
        curl.start("bash", {"-c", script});
        return curl.waitForFinished(60000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
    }

private slots:
    void initTestCase() { QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString())); }

    void init()
    {
        QVERIFY(m_harness.reset(true));
        CacheStorage::instance().init();
        QSqlQuery(CacheStorage::instance().database).exec(QStringLiteral("DELETE FROM cache"));
        CacheStorage::instance().close();
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(idle());
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // Twenty comments of another member on an open discussion of 181 comments: each is fetched
    // once by its id, the discussion is not read again, and the burst reloads the tickets list
    // and the unread counts once. The rows are those of the discussion built afresh, in the
    // service's order.
    void burstFetchesOnlyTheNewComments()
    {
        bool ok = false;
        m_service.control("POST", "/seed-comments", QJsonDocument(QJsonObject{{"id_issue", kShowcase}, {"count", 181}}),
                          {}, &ok);
        QVERIFY(ok);
        QVERIFY(entered(kShowcase, kMobile));
        QCOMPARE(form()->comments()->count(), 181);
        const QList<int> before = commentIds();
        QVERIFY(m_service.clearRequests());

        QVERIFY(burstAsMira(kShowcase, 20));
        QVERIFY(waitFor([this, &before] { return form()->comments()->count() == before.size() + 20; }, 30000));
        QVERIFY(idle());
        // Late requests would have gone out by now.
        QTest::qWait(500);
        QVERIFY(idle());

        // What the program asked for, before the test's own reading of the discussion.
        const QList<int> ids = commentIds();
        for (int id : ids.mid(before.size()))
            QCOMPARE(requestCount(QStringLiteral("/v2/comments/%1").arg(id)), 1);
        QCOMPARE(requestCount("/v2/comments/index"), 0);
        QCOMPARE(requestCount("/v2/issues"), 1);
        QCOMPARE(requestCount("/v2/issues/with-unread-events"), 1);
        QCOMPARE(requestCount("/v2/events/counts-by-project-unread"), 1);
        QCOMPARE(ids.mid(0, before.size()), before);
        QCOMPARE(ids, serviceCommentIds(kShowcaseNumber));
        QCOMPARE(rowCommentIds(), ids);
        QCOMPARE(describe(form()->commentsModel()->rows()), rowsAfresh());
        QVERIFY(WindowHarness::shot(m_harness.window(), "livecomments-burst"));
    }

    // The service telling one comment two thousand times, and its news of unread events as
    // often: the comment is fetched once and shows once; the list, the tickets' unread counts
    // and the projects' go out once for the burst.
    void repeatedNewsFetchedOnce()
    {
        QVERIFY(entered(kShowcase, kMobile));
        const QList<int> before = commentIds();
        QVERIFY(m_service.clearRequests());

        // Told once as it is posted, then again and again.
        SocketIO* socket = m_harness.window()->socket();
        QSignalSpy told(socket, &SocketIO::newIssueCommentRequested);
        QSignalSpy dashboard(socket, &SocketIO::dashboardEvent);
        QElapsedTimer burst;
        burst.start();
        const int id = m_service.postCommentAs(kMira, kShowcase, "<div>Told many times</div>");
        QVERIFY(id > 0);
        const QJsonObject comment{{"id_comment", id}, {"id_issue", kShowcase}, {"is_end_list", true}};
        QCOMPARE(m_service.emitEvent("new_issue_comment", comment, {}, 1999), 1);
        QCOMPARE(m_service.emitEvent("dashboard_event", QJsonObject{{"id_issue", kShowcase}}, {}, 1999), 1);
        QVERIFY(waitFor([&told, &dashboard] { return told.count() == 2000 && dashboard.count() == 2000; }, 60000));
        const qint64 burstMs = burst.elapsed();
        QVERIFY(waitFor([this, id] { return commentIds().contains(id); }, 30000));
        auto* countsApi = m_harness.window()->findChild<NewEventAPI*>();
        QVERIFY(countsApi);
        QVERIFY(waitFor([this, countsApi] {
            return requestCount("/v2/events/counts-by-project-unread") >= 1 && !countsApi->isBusy();
        }));
        QVERIFY(idle());
        // Late requests would have gone out by now.
        QTest::qWait(500);
        QVERIFY(idle());

        QCOMPARE(requestCount(QStringLiteral("/v2/comments/%1").arg(id)), 1);
        QCOMPARE(commentIds(), before + QList<int>{id});
        QCOMPARE(rowCommentIds(), commentIds());
        QCOMPARE(requestCount("/v2/comments/index"), 0);
        const int lists = requestCount("/v2/issues");
        const int unread = requestCount("/v2/issues/with-unread-events");
        const int counts = requestCount("/v2/events/counts-by-project-unread");
        std::printf("2000 times the news, read in %lld ms: list %d, tickets' unread %d, projects' unread %d requests\n",
                    burstMs, lists, unread, counts);
        // A reload a second at the most while the news comes, and one after it.
        const int most = 2 + int(burstMs / 1000);
        QVERIFY2(lists <= most && unread <= most && counts <= most, qPrintable(QString::number(most)));
        QVERIFY(WindowHarness::shot(m_harness.window(), "livecomments-repeated"));
    }

    // Another member's reply lands under the comment it answers, a level in, after the replies
    // written before it; a new comment lands at the end. The reader's place stays; nothing
    // reads the discussion again.
    void replyInItsThread()
    {
        QVERIFY(entered(kShowcase, kMobile));
        const QList<int> before = commentIds();
        QVERIFY(before.size() >= 4);
        const int parent = before.at(1);
        const int parentDepth = static_cast<Comment*>(form()->comments()->byId(parent))->depth();
        QScrollBar* bar = ui().commentsView->verticalScrollBar();
        // Near the end, not at it: a reader at the end follows new comments.
        bar->setValue(bar->maximum() - 1);
        QVERIFY(bar->value() > 0 && bar->value() < bar->maximum());
        // The row at the top of the list, and where it begins.
        const auto topRow = [this] {
            CommentsView* view = ui().commentsView;
            const QModelIndex index = view->indexAt(QPoint(view->viewport()->width() / 2, 0));
            return qMakePair(index.data(Qt::UserRole).value<CommentItem>().key(), view->visualRect(index).top());
        };
        const QPair<QString, int> top = topRow();
        QVERIFY(!top.first.isEmpty());
        QVERIFY(m_service.clearRequests());

        const int first = replyAsMira(parent, "<div>First answer</div>");
        QVERIFY(first > 0);
        QVERIFY(waitFor([this, first] { return commentIds().contains(first); }));
        const int second = replyAsMira(parent, "<div>Second answer</div>");
        QVERIFY(second > 0);
        QVERIFY(waitFor([this, second] { return commentIds().contains(second); }));
        const int nested = replyAsMira(first, "<div>An answer to the answer</div>");
        QVERIFY(nested > 0);
        QVERIFY(waitFor([this, nested] { return commentIds().contains(nested); }));
        QVERIFY(idle());

        QCOMPARE(requestCount("/v2/comments/index"), 0);
        QCOMPARE(topRow(), top);
        // The replies went in above the rows in view.
        const QVector<CommentItem>& rows = form()->commentsModel()->rows();
        int topIndex = -1;
        int replyIndex = -1;
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).key() == top.first)
                topIndex = i;
            if (replyIndex == -1 && rows.at(i).comment && rows.at(i).comment->id() == second)
                replyIndex = i;
        }
        QVERIFY2(replyIndex >= 0 && replyIndex < topIndex, qPrintable(QStringLiteral("%1 %2").arg(replyIndex).arg(topIndex)));
        QList<int> expected = before;
        expected.insert(2, first);
        expected.insert(3, nested);
        expected.insert(4, second);
        QCOMPARE(commentIds(), expected);
        QCOMPARE(commentIds(), serviceCommentIds(kShowcaseNumber));
        QCOMPARE(static_cast<Comment*>(form()->comments()->byId(first))->depth(), parentDepth + 1);
        QCOMPARE(static_cast<Comment*>(form()->comments()->byId(nested))->depth(), parentDepth + 2);
        QCOMPARE(rowCommentIds(), expected);
        QCOMPARE(describe(form()->commentsModel()->rows()), rowsAfresh());
        QVERIFY(WindowHarness::shot(m_harness.window(), "livecomments-reply"));
    }

    // A change of the star, the status or the tag of the open ticket: its header follows, its
    // discussion is not read again.
    void propertyChangesKeepTheDiscussion_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("listReloaded");
        QTest::newRow("star") << "star" << "/v2/issues/starred" << true;
        QTest::newRow("tag") << "tag" << QStringLiteral("/v2/issues/%1").arg(kLanding) << false;
        QTest::newRow("status") << "status" << "/v2/issues/status" << true;
    }

    void propertyChangesKeepTheDiscussion()
    {
        QFETCH(QString, change);
        QFETCH(QString, path);
        QFETCH(bool, listReloaded);
        QVERIFY(entered(kLanding, kWebsite));
        const QList<int> before = commentIds();
        QVERIFY(!before.isEmpty());
        QVERIFY(m_service.clearRequests());
        const bool starred = Globals::instance().ticket(kLanding)->isStarred();
        if (change == "star") {
            QTest::mouseClick(ui().star, Qt::LeftButton);
        } else if (change == "tag") {
            QVERIFY(ui().tag->isVisible());
            QTest::mouseClick(ui().tag, Qt::LeftButton);
        } else {
            // As the composer's status chip hands it over once the service took the change.
            QUrlQuery query;
            query.addQueryItem("id", QString::number(kLanding));
            QJsonDocument reply;
            QCOMPARE(m_service.apiCall("PUT", "/issues/status?id=" + QString::number(kLanding),
                                       QJsonDocument(QJsonObject{{"status", "in progress"}}), LocalService::demoToken(),
                                       &reply),
                     200);
            auto* copy = new Ticket;
            copy->fromJson(reply.object().value("issue").toObject());
            QCOMPARE(copy->id(), kLanding);
            QVERIFY(QMetaObject::invokeMethod(form(), "onTicketStatusChanged", Q_ARG(Ticket*, copy)));
        }
        QVERIFY(waitFor([this, path] { return !m_service.requests(path).isEmpty(); }));
        if (listReloaded)
            QVERIFY(waitFor([this] { return requestCount("/v2/issues") >= 1; }, 20000));
        QVERIFY(idle());
        QTest::qWait(300);
        QVERIFY(idle());
        QCOMPARE(form()->currentTicketId(), kLanding);
        QCOMPARE(ui().ticketsStackedWidget->currentWidget(), ui().ticketCommentsPage);
        QCOMPARE(requestCount("/v2/comments/index"), 0);
        QCOMPARE(commentIds(), before);
        QVERIFY(ui().commentsView->updatesEnabled());
        if (change == "star")
            QCOMPARE(Globals::instance().ticket(kLanding)->isStarred(), !starred);
        if (change == "tag")
            QVERIFY(!ui().tag->isVisible());
        QVERIFY(WindowHarness::shot(m_harness.window(), "livecomments-" + change));
    }
};

TOVI_TEST_MAIN(TestLiveComments)
#include "tst_livecomments.moc"
