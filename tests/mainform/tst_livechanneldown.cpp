#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/AppInitAPI.h"
#include "api/BaseAPI.h"
#include "api/CommentsAPI.h"
#include "api/SocketIO.h"
#include "api/TicketsAPI.h"
#include "comments/BaseEditor.h"
#include "comments/CommentEditor.h"
#include "comments/CommentEditorChips.h"
#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentTextEdit.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "core/Globals.h"
#include "core/Logging.h"
#include "core/Utils.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/PropertyLabel.h"
#include "mainform/ProjectsModel.h"
#include "mainform/TicketCreator.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "timetracking/CurrentTaskBar.h"
#include "widgets/HoveringListView.h"
#include "widgets/SyncButton.h"
#include "widgets/UiMetrics.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

using tovi::test::waitFor;

namespace {

// Demo data: "Website relaunch" (11) holds the open tickets 101 (number 1) and 102; "Mobile app"
// (12) is where a new ticket gets a number no other ticket of the company has. The demo user
// owns the company; Mira (2) is a member.
constexpr int kWebsite = 11;
constexpr int kMobile = 12;
constexpr int kLanding = 101;
constexpr int kSecond = 102;
// Number 3 in "Mobile app", resolved.
constexpr int kClosed = 103;
constexpr int kMira = 2;
// The demo user, owner of the company.
constexpr int kOwner = 1;

// How the live channel is kept away while the service answers every request.
enum class Away { Refused, Busy, Dropped };

// Records the texts the notice painted, so a notice that came and went between two looks is
// seen.
class NoticeWatch : public QObject
{
public:
    explicit NoticeWatch(QLabel* label) : QObject(label) { label->installEventFilter(this); }
    QStringList shownTexts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            const QString text = static_cast<QLabel*>(watched)->text();
            if (shownTexts.isEmpty() || shownTexts.last() != text)
                shownTexts << text;
        }
        return false;
    }
};

} // namespace

Q_DECLARE_METATYPE(Away)

// The live channel only brings news. With the service answering every request but keeping the
// channel away (refusing it at the upgrade, too busy for it, or a proxy dropping it), tickets open
// and load their discussion, comments and replies go out, tickets are created, the refresh button
// brings the lists and their unread counts; the window says that live updates are paused, and
// when it tries again; what was told meanwhile comes when the channel is back.
class TestLiveChannelDown : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};

    MainWindow* window() { return m_harness.window(); }
    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    SocketIO* socket() { return window()->socket(); }
    QLabel* notice() { return window()->liveChannelNotice(); }

    bool idle() { return m_harness.waitIdle(); }
    bool onDiscussion(int ticketId)
    {
        return ui().ticketsStackedWidget->currentWidget() == ui().ticketCommentsPage
               && form()->currentTicketId() == ticketId && !form()->commentsApi()->isBusy()
               && ui().commentsView->updatesEnabled();
    }
    QModelIndex projectRow(int projectId) { return m_harness.projectRow(projectId); }
    bool clickProject(int projectId)
    {
        HoveringListView* view = ui().projectsListView;
        const QModelIndex index = projectRow(projectId);
        if (!index.isValid())
            return false;
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
        return waitFor([this, projectId] { return form()->currentProjectId() == projectId; });
    }
    QModelIndex ticketRow(int ticketId) { return m_harness.ticketRow(ticketId); }
    // A click on the ticket's card, below its top edge, where its title is.
    bool clickTicket(int ticketId)
    {
        if (!waitFor([this, ticketId] { return ticketRow(ticketId).isValid() && !form()->ticketsApi()->isBusy(); }))
            return false;
        HoveringListView* view = ui().ticketsListView;
        const QModelIndex row = ticketRow(ticketId);
        view->scrollTo(row);
        if (!waitFor([view] { return !view->isScrolling(); }))
            return false;
        const QRect card = view->visualRect(ticketRow(ticketId));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(card.center().x(), card.top() + UiMetrics::size(30)));
        return true;
    }
    QList<int> commentIds()
    {
        QList<int> ids;
        for (int i = 0; i < form()->comments()->count(); ++i)
            ids.append(form()->comments()->idAt(i));
        return ids;
    }
    // The service's discussion of a ticket number, in its order.
    QList<int> serviceCommentIds(int number)
    {
        QUrlQuery query;
        query.addQueryItem("per-page", "1000");
        query.addQueryItem("number", QString::number(number));
        QList<int> ids;
        for (const QJsonValue& comment : m_service.api("GET", "/comments/index", {}, query).object().value("comments").toArray())
            ids.append(comment.toObject().value("id").toInt());
        return ids;
    }
    QList<QJsonObject> requests(const QString& path, const QString& method)
    {
        return m_service.requests(path, method);
    }
    // The unread count of a project as the service counts it for the demo user.
    int serviceProjectUnread(int projectId)
    {
        for (const QJsonValue& entry : m_service.api("GET", "/events/counts-by-project-unread").object().value("counts_by_project").toArray()) {
            if (entry.toObject().value("id_project").toString().toInt() == projectId)
                return entry.toObject().value("count").toString().toInt();
        }
        return 0;
    }
    int shownProjectUnread(int projectId)
    {
        const QModelIndex index = projectRow(projectId);
        return index.isValid() ? index.data(ProjectsModel::UnreadCountRole).toInt() : -1;
    }
    int shownTicketUnread(int ticketId)
    {
        const Ticket* ticket = Globals::instance().ticket(ticketId);
        return ticket ? ticket->unreadEvents() : -1;
    }
    static int logSize() { return tovi::test::readFile(logFilePath()).size(); }
    static QString logSince(int from) { return QString::fromUtf8(tovi::test::readFile(logFilePath()).mid(from)); }

    // The channel is kept away from now on, and the one that is up is closed: the window's
    // channel is down and waits to try again.
    bool keepChannelAway(Away away)
    {
        const bool kept = away == Away::Dropped ? m_service.dropSockets(true)
                                                : m_service.refuseSockets(away == Away::Busy ? 503 : 403);
        if (!kept || m_service.disconnectSockets() != 1)
            return false;
        return waitFor([this] { return !socket()->isConnected() && notice()->isVisible(); });
    }
    bool letChannelBack()
    {
        return m_service.refuseSockets(0) && m_service.dropSockets(false)
               && waitFor([this] { return socket()->isConnected() && notice()->isHidden(); });
    }

private slots:
    void initTestCase() { QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString())); }

    void init()
    {
        QVERIFY(m_harness.reset(true));
        // Attempts a second or two apart: the channel comes back soon after it is let through.
        SocketIO::setDefaultBackoff(ReconnectBackoff::Times{500, 1000, 2000, 60000});
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return form()->currentProjectId() >= 0; }));
        if (form()->currentProjectId() != kWebsite)
            QVERIFY(clickProject(kWebsite));
        QVERIFY(idle());
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
        m_service.refuseSockets(0);
        m_service.dropSockets(false);
        SocketIO::setDefaultBackoff(ReconnectBackoff::Times());
    }
    void cleanupTestCase() { m_harness.stop(); }

    // The whole road of a ticket with the channel away: a click opens it with its discussion, a
    // comment and a reply go out and show, a new ticket is created and opens. Nothing says the
    // server cannot be reached; the notice says live updates are paused, why, and when the next
    // try is.
    void ticketRoadWhileChannelAway_data()
    {
        QTest::addColumn<Away>("away");
        QTest::addColumn<QString>("why");
        QTest::newRow("refused at the upgrade") << Away::Refused << "the service refused this session's live channel";
        QTest::newRow("a busy service") << Away::Busy << "the service is busy";
        QTest::newRow("dropped by a proxy") << Away::Dropped << "the live channel is not connected";
    }
    void ticketRoadWhileChannelAway()
    {
        QFETCH(Away, away);
        QFETCH(QString, why);
        const int logFrom = logSize();
        NoticeWatch watch(notice());
        QVERIFY(keepChannelAway(away));
        QSignalSpy editorStatus(form()->commentEditor(), &BaseEditor::statusShowed);
        TicketCreator* creator = Globals::instance().ticketCreator();
        QSignalSpy creatorStatus(creator, &BaseEditor::statusShowed);

        // A click on a card opens the ticket with its discussion.
        QVERIFY(m_service.clearRequests());
        QVERIFY(clickTicket(kLanding));
        QVERIFY2(waitFor([this] { return onDiscussion(kLanding); }),
                 qPrintable(QStringLiteral("ticket %1, page %2").arg(form()->currentTicketId()).arg(ui().ticketsStackedWidget->currentIndex())));
        QCOMPARE(commentIds(), serviceCommentIds(1));
        QCOMPARE(ui().number->text(), QString("1"));
        QVERIFY(!socket()->isConnected());

        // A comment, typed and sent with the button.
        CommentEditor* editor = ui().commentEditor;
        QTest::mouseClick(editor->textEdit()->viewport(), Qt::LeftButton);
        QTest::keyClicks(editor->textEdit(), "Written while live updates are paused");
        QTest::mouseClick(editor->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([this] { return requests("/v2/comments/create", "POST").size() == 1; }));
        QList<int> stored = serviceCommentIds(1);
        const int commented = stored.last();
        QVERIFY(waitFor([this, commented] { return commentIds().contains(commented); }));
        QVERIFY(waitFor([editor] { return editor->textEdit()->toPlainText().isEmpty() && !editor->isSending(); }));
        QVERIFY(WindowHarness::shot(window(), QStringLiteral("livechannel-away-discussion-%1").arg(QTest::currentDataTag()).replace(' ', '-')));

        // A reply to the first comment.
        CommentItem first;
        for (const CommentItem& item : form()->commentsModel()->rows()) {
            if (item.comment && item.comment->id() == commentIds().first()) {
                first = item;
                break;
            }
        }
        QVERIFY(first.comment);
        auto* delegate = static_cast<CommentItemCacheDelegate*>(ui().commentsView->itemDelegate());
        emit delegate->commentReply(first);
        QVERIFY(waitFor([editor] { return editor->isReplyMode(); }));
        QTest::keyClicks(editor->textEdit(), "Answered while paused");
        QTest::mouseClick(editor->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([this] { return requests("/v2/comments/reply", "POST").size() == 1; }));
        const QJsonObject reply = requests("/v2/comments/reply", "POST").first();
        QCOMPARE(reply.value("query").toObject().value("id_comment").toString(), QString::number(first.comment->id()));
        QVERIFY(waitFor([this] { return commentIds().size() == serviceCommentIds(1).size(); }));
        const QList<int> shown = commentIds();
        const QList<int> atService = serviceCommentIds(1);
        QCOMPARE(QSet<int>(shown.begin(), shown.end()), QSet<int>(atService.begin(), atService.end()));
        QVERIFY(waitFor([editor] { return !editor->isReplyMode() && !editor->isSending(); }));

        // A new ticket, created from the form above the list, opens.
        QVERIFY(clickProject(kMobile));
        QVERIFY(waitFor([this] { return ui().ticketsStackedWidget->currentWidget() == ui().ticketsListPage; }));
        QVERIFY(idle());
        if (!creator->isVisible())
            creator->showStandalone();
        creator->raise();
        QVERIFY(waitFor([creator] { return creator->isVisible(); }));
        QCOMPARE(creator->projectId(), kMobile);
        creator->nameEdit()->setText("Made while paused");
        QTest::mouseClick(creator->textEdit()->viewport(), Qt::LeftButton);
        QTest::keyClicks(creator->textEdit(), "A ticket made without the live channel.");
        QTest::mouseClick(creator->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([this] { return requests("/v2/issues", "POST").size() == 1; }));
        int created = -1;
        QVERIFY(waitFor([this, &created] {
            QUrlQuery query;
            query.addQueryItem("per-page", "100");
            query.addQueryItem("filters[id_project]", QString::number(kMobile));
            for (const QJsonValue& issue : m_service.api("GET", "/issues", {}, query).object().value("issues").toArray()) {
                if (issue.toObject().value("name").toString() == "Made while paused")
                    created = issue.toObject().value("id").toInt();
            }
            return created > 0;
        }));
        QVERIFY2(waitFor([this, created] { return onDiscussion(created); }),
                 qPrintable(QStringLiteral("ticket %1 shown").arg(form()->currentTicketId())));
        QVERIFY(!socket()->isConnected());

        // Nothing said the server could not be reached; the channel's state was said all along.
        for (const QVariantList& status : editorStatus + creatorStatus)
            QVERIFY2(!status.first().toString().contains("No connection"), qPrintable(status.first().toString()));
        const QString log = logSince(logFrom);
        QVERIFY2(!log.contains("is not opened"), qPrintable(log));
        QVERIFY(notice()->isVisible());
        QVERIFY2(notice()->text().contains(QRegularExpression("(Next try in \\d+ s\\.|Trying again now\\.)")),
                 qPrintable(notice()->text()));
        for (const QString& text : watch.shownTexts)
            QVERIFY2(text.startsWith("Live updates are paused: " + why), qPrintable(text));
        QVERIFY(WindowHarness::shot(window(), QStringLiteral("livechannel-away-created-%1").arg(QTest::currentDataTag()).replace(' ', '-')));

        QVERIFY(letChannelBack());
    }

    // What the service told while the channel was away comes once it is back: another member's
    // comment in the open discussion, the unread counts of the tickets and projects, and the
    // tickets list.
    void missedNewsFetchedOnReturn_data()
    {
        QTest::addColumn<Away>("away");
        QTest::newRow("refused") << Away::Refused;
        QTest::newRow("dropped") << Away::Dropped;
    }
    void missedNewsFetchedOnReturn()
    {
        QFETCH(Away, away);
        QVERIFY(clickTicket(kLanding));
        QVERIFY(waitFor([this] { return onDiscussion(kLanding); }));
        QVERIFY(idle());
        const int otherUnread = shownTicketUnread(kSecond);
        QVERIFY(keepChannelAway(away));

        // Told to nobody: the window's channel is away.
        const int inOpen = m_service.postCommentAs(kMira, kLanding, "<div>Posted while the channel was away</div>");
        QVERIFY(inOpen > 0);
        const int inOther = m_service.postCommentAs(kMira, kSecond, "<div>And in the other ticket</div>");
        QVERIFY(inOther > 0);
        // A refused channel has the window ask for the projects' counts at each refusal; the
        // comments and the list come only with the channel.
        const int projectUnread = serviceProjectUnread(kWebsite);
        QVERIFY(!commentIds().contains(inOpen));

        QVERIFY(letChannelBack());
        QVERIFY2(waitFor([this, inOpen] { return commentIds().contains(inOpen); }),
                 qPrintable(QStringLiteral("discussion of %1 comments").arg(commentIds().size())));
        QVERIFY(waitFor([this] { return onDiscussion(kLanding); }));
        QVERIFY2(waitFor([this, projectUnread] { return shownProjectUnread(kWebsite) == projectUnread; }),
                 qPrintable(QStringLiteral("%1 shown, %2 at the service").arg(shownProjectUnread(kWebsite)).arg(projectUnread)));
        QVERIFY2(waitFor([this, otherUnread] { return shownTicketUnread(kSecond) > otherUnread; }),
                 qPrintable(QStringLiteral("ticket %1: %2 unread shown").arg(kSecond).arg(shownTicketUnread(kSecond))));
        QCOMPARE(commentIds(), serviceCommentIds(1));
        QVERIFY(WindowHarness::shot(window(), QStringLiteral("livechannel-news-back-%1").arg(QTest::currentDataTag())));
    }

    // The ticket shown is read again when the channel is back: its header, the composer's chips
    // and the task bar show what another member changed meanwhile, whether the ticket stays in
    // the list, left it (resolved while the list shows the open ones) or was opened from the
    // task bar in another project. A name the user is typing stays.
    void shownTicketReadAgainOnReturn_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("ticketId");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("status");
        QTest::newRow("listed") << "click" << kLanding << 1 << QString();
        QTest::newRow("resolved, gone from the list") << "click" << kLanding << 1 << "resolved";
        QTest::newRow("from the task bar, another project") << "taskbar" << kClosed << 3 << QString();
        QTest::newRow("while the user renames it") << "rename" << kLanding << 1 << QString();
    }
    void shownTicketReadAgainOnReturn()
    {
        QFETCH(QString, road);
        QFETCH(int, ticketId);
        QFETCH(int, number);
        QFETCH(QString, status);
        if (road == "taskbar")
            emit form()->currentTaskBar()->searchTicket(number);
        else
            QVERIFY(clickTicket(ticketId));
        QVERIFY(waitFor([this, ticketId] { return onDiscussion(ticketId); }));
        QVERIFY(idle());
        const Ticket* before = Globals::instance().ticket(ticketId);
        QVERIFY(before);
        const bool starred = before->isStarred();
        const int level = before->priorityLevel();
        const bool miraWatched = !before->watchersExclude().contains(kMira);
        const QString statusBefore = before->status().toUpper();
        QCOMPARE(ui().number->text(), QString::number(number));
        CommentEditorChips* chips = form()->commentEditor()->chips();
        const int watchers = chips->watcherCount();
        QCOMPARE(chips->statusLabel()->text(), statusBefore);
        TicketNameEditCompleter* name = ui().ticketNameLabel;
        if (road == "rename") {
            QTest::mouseClick(name, Qt::LeftButton);
            QVERIFY(waitFor([name] { return name->hasFocus(); }));
            name->selectAll();
            QTest::keyClicks(name, "Typed by the user");
        }
        QVERIFY(keepChannelAway(Away::Dropped));

        // Another member changes the ticket: told to nobody, the window's channel is away.
        const QString mira = m_service.tokenFor(kMira);
        const QString renamed = QStringLiteral("Renamed by Mira while the channel was away");
        QCOMPARE(m_service.apiCall("PUT", QStringLiteral("/issues/%1").arg(ticketId),
                                   QJsonDocument(QJsonObject{{"id", QString::number(ticketId)}, {"name", renamed}, {"is_bug", 1}}),
                                   mira),
                 200);
        QCOMPARE(m_service.apiCall("PUT", QStringLiteral("/issues/priority?id=%1").arg(ticketId),
                                   QJsonDocument(QJsonObject{{"priority_weight", 27}}), mira),
                 200);
        QCOMPARE(m_service.apiCall("PUT", QStringLiteral("/issues/starred?id=%1").arg(ticketId),
                                   QJsonDocument(QJsonObject{{"is_starred", !starred}}), mira),
                 200);
        const QString dueOn = QStringLiteral("2031-03-07 00:00:00");
        QCOMPARE(m_service.apiCall("PUT", QStringLiteral("/issues/assign?id=%1").arg(ticketId),
                                   QJsonDocument(QJsonObject{{"id_assigned_user", kOwner}}), mira),
                 200);
        QCOMPARE(m_service.apiCall("PUT", QStringLiteral("/issues/due-on?id=%1").arg(ticketId),
                                   QJsonDocument(QJsonObject{{"dta_due_on", dueOn}}), mira),
                 200);
        QCOMPARE(m_service.apiCall("PUT", QStringLiteral("/issues/change-block-due-on?id=%1").arg(ticketId),
                                   QJsonDocument(QJsonObject{{"is_block_due_on", true}}), mira),
                 200);
        QCOMPARE(m_service.apiCall("PUT", QStringLiteral("/issues/watchers?id=%1").arg(ticketId),
                                   QJsonDocument(QJsonObject{{miraWatched ? "id_watchers_exclude_add" : "id_watchers_exclude_del",
                                                              QJsonArray{kMira}}}),
                                   mira),
                 200);
        if (!status.isEmpty()) {
            QCOMPARE(m_service.apiCall("PUT", QStringLiteral("/issues/status?id=%1").arg(ticketId),
                                       QJsonDocument(QJsonObject{{"status", status}}), mira),
                     200);
        }
        QVERIFY(idle());
        QCOMPARE(form()->priorityRow(), 8 - level);

        QVERIFY(m_service.clearRequests());
        QVERIFY(letChannelBack());
        // Level 6 (weight 27): the sixth row from the bottom of eight.
        QVERIFY2(waitFor([this] { return form()->priorityRow() == 2; }),
                 qPrintable(QStringLiteral("priority row %1").arg(form()->priorityRow())));
        QVERIFY(waitFor([this] { return !form()->ticketsApi()->isBusy() && !form()->isRefreshPending(); }) && idle());
        QVERIFY(onDiscussion(ticketId));
        QCOMPARE(ui().number->text(), QString::number(number));
        QCOMPARE(ui().star->text(), starred ? QString(QChar(0xE814)) : QString(QChar(0xE811)));
        if (road == "rename") {
            // What the user typed is theirs to send; the name they started from is the new one.
            QCOMPARE(name->text(), QString("Typed by the user"));
            QVERIFY(name->hasFocus());
            QCOMPARE(name->savedText(), renamed);
        } else {
            QCOMPARE(name->text(), renamed);
        }
        QCOMPARE(Globals::instance().ticket(ticketId) != nullptr, status.isEmpty());
        // The chips and the task bar follow the ticket read again, listed or not.
        QCOMPARE(chips->statusLabel()->text(), status.isEmpty() ? statusBefore : status.toUpper());
        QCOMPARE(chips->assignedUserId(), kOwner);
        QCOMPARE(chips->dueOnLabel()->text(), CommentEditorChips::dueOnText(dueOn));
        // A date, locked.
        QCOMPARE(chips->blockVariant(), 3);
        QVERIFY2(chips->watcherCount() == watchers + (miraWatched ? -1 : 1),
                 qPrintable(QStringLiteral("%1 watchers, %2 before").arg(chips->watcherCount()).arg(watchers)));
        QVERIFY2(form()->currentTaskBar()->form().taskLabel->text().endsWith(renamed),
                 qPrintable(form()->currentTaskBar()->form().taskLabel->text()));
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '-').remove(',');
        QVERIFY(WindowHarness::shot(ui().commentsControlBarWidget, QStringLiteral("livechannel-header-back-%1").arg(tag)));
        QVERIFY(WindowHarness::shot(form()->commentEditor(), QStringLiteral("livechannel-chips-back-%1").arg(tag)));
        QVERIFY(WindowHarness::shot(form()->currentTaskBar(), QStringLiteral("livechannel-taskbar-back-%1").arg(tag)));
    }

    // The notice shows whenever the channel is down for more than a moment, with when it tries
    // again: during a long pause after a connection that was up, and while an attempt hangs.
    void noticeWhileChannelWaits_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("a long pause after a loss") << "pause";
        QTest::newRow("an attempt that hangs") << "hang";
    }
    void noticeWhileChannelWaits()
    {
        QFETCH(QString, how);
        m_harness.close();
        // A connection that did not hold long enough to start the pauses afresh, whose next
        // attempt waits longer than a moment.
        SocketIO::setDefaultBackoff(how == "pause" ? ReconnectBackoff::Times{8000, 8000, 8000, 3600000}
                                                   : ReconnectBackoff::Times{300, 1000, 2000, 3600000});
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(notice()->isHidden());
        NoticeWatch watch(notice());
        const QString first = m_service.sockets().at(0).toObject().value("id").toString();

        // An attempt that hangs: something takes the connection and never answers.
        QTcpServer silent;
        QList<QTcpSocket*> held;
        if (how == "hang") {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            connect(&silent, &QTcpServer::newConnection, this, [&silent, &held] {
                while (QTcpSocket* connection = silent.nextPendingConnection())
                    held.append(connection);
            });
            setSocketUrl(QStringLiteral("wss://127.0.0.1:%1").arg(silent.serverPort()));
        }
        const auto restore = qScopeGuard([this] { setSocketUrl(m_service.socketUrl()); });
        QSignalSpy scheduled(socket(), &SocketIO::reconnectScheduled);
        QCOMPARE(m_service.disconnectSockets(), 1);
        QVERIFY(waitFor([&scheduled] { return scheduled.count() > 0; }));
        QVERIFY(scheduled.first().at(1).toBool());

        if (how == "pause") {
            // Said while the pause runs, with the seconds left.
            QVERIFY(waitFor([this] { return notice()->isVisible() || socket()->isConnected(); }));
            QVERIFY2(notice()->isVisible() && socket()->isReconnectPending(),
                     qPrintable(QStringLiteral("notice shown %1, reconnect pending %2").arg(notice()->isVisible()).arg(socket()->isReconnectPending())));
            const QRegularExpressionMatch next = QRegularExpression("Next try in (\\d+) s\\.").match(notice()->text());
            QVERIFY2(next.hasMatch(), qPrintable(notice()->text()));
            QVERIFY2(next.captured(1).toInt() >= 1 && next.captured(1).toInt() <= 8, qPrintable(notice()->text()));
        } else {
            // The attempt reached the silent end and waits there: said, and that it is trying.
            QVERIFY(waitFor([&held] { return !held.isEmpty(); }));
            QVERIFY(waitFor([this] { return notice()->isVisible(); }));
            QVERIFY(!socket()->isConnected());
            QVERIFY2(notice()->text().contains("Trying again now."), qPrintable(notice()->text()));
        }
        QVERIFY2(notice()->text().startsWith("Live updates are paused: the live channel is not connected"),
                 qPrintable(notice()->text()));
        QVERIFY(WindowHarness::shot(window(), QStringLiteral("livechannel-waits-%1").arg(how)));

        // Back: the attempt that hung ends, the next one reaches the service.
        setSocketUrl(m_service.socketUrl());
        for (QTcpSocket* connection : held)
            connection->abort();
        QVERIFY(waitFor([this, &first] {
            const QJsonArray live = m_service.sockets();
            return socket()->isConnected() && live.size() == 1 && live.at(0).toObject().value("id").toString() != first;
        }));
        QVERIFY(waitFor([this] { return notice()->isHidden(); }));
        QVERIFY(!watch.shownTexts.isEmpty());
    }

    // The refresh button brings the projects' unread counts and the tickets' along with the
    // lists, also while the channel is away, and also when the start-up data it asks for fails;
    // the projects keep their pictures.
    void refreshBringsUnreadCounts_data()
    {
        QTest::addColumn<Away>("away");
        QTest::addColumn<bool>("initFails");
        QTest::newRow("dropped") << Away::Dropped << false;
        QTest::newRow("busy") << Away::Busy << false;
        QTest::newRow("dropped, the start-up data failing") << Away::Dropped << true;
    }
    void refreshBringsUnreadCounts()
    {
        QFETCH(Away, away);
        QFETCH(bool, initFails);
        QVERIFY(keepChannelAway(away));
        SyncButton* sync = ui().syncLabel;
        QVERIFY(waitFor([this, sync] { return sync->isEnabled() && !sync->isAnimating(); }) && idle());
        const int before = shownProjectUnread(kWebsite);
        QVERIFY(m_service.postCommentAs(kMira, kSecond, "<div>Counted while the channel was away</div>") > 0);
        const int atService = serviceProjectUnread(kWebsite);
        QVERIFY(atService > before);
        const int ticketBefore = shownTicketUnread(kSecond);

        QVERIFY(m_service.clearRequests());
        if (initFails)
            QVERIFY(m_service.queueReply("GET", "/v2/auth/init", 500, QJsonObject{{"message", "down"}}));
        QTest::mouseClick(sync, Qt::LeftButton);
        QVERIFY2(waitFor([this, atService] { return shownProjectUnread(kWebsite) == atService; }),
                 qPrintable(QStringLiteral("%1 shown, %2 at the service").arg(shownProjectUnread(kWebsite)).arg(atService)));
        QVERIFY2(waitFor([this, ticketBefore] { return shownTicketUnread(kSecond) > ticketBefore; }),
                 qPrintable(QStringLiteral("ticket %1: %2 unread shown").arg(kSecond).arg(shownTicketUnread(kSecond))));
        QVERIFY(idle());
        QVERIFY(!m_service.requests("/v2/events/counts-by-project-unread").isEmpty());
        // The projects loaded again keep their pictures.
        if (!initFails)
            QVERIFY(!m_service.requests("/v2/projects").isEmpty());
        QVERIFY(waitFor([] {
            const Project* project = Globals::instance().project(kWebsite);
            return project && !project->logoPixmap().isNull();
        }));
        QVERIFY(WindowHarness::shot(window(), QStringLiteral("livechannel-refresh-counts-%1").arg(QTest::currentDataTag()).replace(' ', '-').remove(',')));
        QVERIFY(letChannelBack());
    }
};

TOVI_TEST_MAIN(TestLiveChannelDown)
#include "tst_livechanneldown.moc"
