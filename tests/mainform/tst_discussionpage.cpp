#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"
#include "../gallery/GalleryTestSupport.h"

#include "api/AppInitAPI.h"
#include "api/BaseAPI.h"
#include "api/CommentReadAPI.h"
#include "api/CommentsAPI.h"
#include "api/ProjectsAPI.h"
#include "api/SocketIO.h"
#include "api/TicketsAPI.h"
#include "api/UnreadTicketCommentsAPI.h"
#include "api/CommentCreateAttachmentAPI.h"
#include "comments/AttachWidget.h"
#include "comments/CommentEditor.h"
#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentTextEdit.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "comments/DiscussionLoadNotice.h"
#include "comments/SafeTextDocument.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "mainform/MainForm.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketCreator.h"
#include "mainform/TicketItemDelegate.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "recording/RecordAudioBase.h"
#include "shell/MainWindow.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBox.h"
#include "widgets/FontelloButton.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSet>
#include <QTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QUrlQuery>

using tovi::test::waitFor;

namespace {

// Demo data: company "tovi-demo", its owner the demo user (1) and the member Mira (2); tickets
// 101 (number 1) and 102 (number 2) of project 11, 103 and 104 (number 60) of project 12.
constexpr int kTicketA = 101;
constexpr int kTicketB = 102;

// Receives the links the program hands to the desktop.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QStringList urls;
public slots:
    void open(const QUrl& url) { urls.append(url.toString()); }
};

} // namespace

// The discussion page against the service: entering a ticket shows its discussion, leaving
// restores the list; the live channel's comments; the header's property changes; and the
// mends: replies act only for the ticket they were asked for, entering without the channel
// changes nothing, a draft stays with its ticket, links open only for web and mail schemes.
class TestDiscussionPage : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    LinkCatcher m_links;
    QTemporaryDir m_files;

    // A file of the temporary folder: a picture for ".png", else the bytes of `content`.
    QString file(const QString& name, const QByteArray& content = "file")
    {
        const QString path = m_files.filePath(name);
        if (name.endsWith(".png")) {
            QImage image(48, 32, QImage::Format_RGB32);
            image.fill(QColor(0x38, 0x6a, 0xb3));
            image.save(path, "PNG");
        } else {
            QFile out(path);
            out.open(QIODevice::WriteOnly);
            out.write(content);
        }
        return path;
    }
    // The composer's uploads, listed and inline, have all ended.
    static bool uploadsEnded(BaseEditor* editor)
    {
        return waitFor([editor] {
            return editor->uploadCount() == 0 && editor->textEdit()->pendingUploads() == 0 && editor->sendBlocker().isEmpty();
        });
    }
    // The body of the last ticket create the service received.
    QJsonObject lastCreateBody()
    {
        QJsonObject body;
        for (const QJsonValue& request : m_service.requests("/v2/issues")) {
            if (request.toObject().value("method").toString() == "POST")
                body = request.toObject().value("json").toObject();
        }
        return body;
    }
    // A row of the open discussion shows a picture.
    bool discussionShowsPicture()
    {
        QAbstractItemModel* model = ui().commentsView->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 0).data(Qt::UserRole).value<CommentItem>().type == CommentItem::ImageRow)
                return true;
        }
        return false;
    }

    // The discussion page under its header, as drawn: the list's viewport with what floats
    // over it (the scroll bar left out).
    QImage pageUnderHeader()
    {
        QWidget* page = ui().ticketCommentsPage;
        QWidget* viewport = ui().commentsView->viewport();
        QRect area(viewport->mapTo(page, QPoint(0, 0)), viewport->size());
        area.setTop(ui().commentsControlBarWidget->geometry().bottom() + 1);
        return page->grab(area).toImage();
    }

    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    bool onDiscussion() { return ui().ticketsStackedWidget->currentWidget() == ui().ticketCommentsPage; }

    // Every request of the form has ended and gone.
    bool idle()
    {
        return waitFor([this] {
            WindowHarness::flushDeletes();
            for (BaseAPI* api : form()->findChildren<BaseAPI*>()) {
                if (api->isBusy() || api->queuedCalls() > 0)
                    return false;
            }
            return !m_harness.window()->appInitApi()->isBusy() && !form()->isRefreshPending();
        });
    }
    bool entered(int ticketId)
    {
        form()->onEnterTicketComments(ticketId);
        return waitFor([this, ticketId] {
            return onDiscussion() && form()->currentTicketId() == ticketId && !form()->commentsApi()->isBusy();
        }) && idle();
    }
    QSet<int> shownCommentIssues()
    {
        QSet<int> issues;
        for (int i = 0; i < form()->comments()->count(); ++i)
            issues.insert(static_cast<Comment*>(form()->comments()->at(i))->idIssue());
        return issues;
    }
    QList<int> commentIds()
    {
        QList<int> ids;
        for (int i = 0; i < form()->comments()->count(); ++i)
            ids.append(form()->comments()->idAt(i));
        return ids;
    }
    int requestCount(const QString& path, const QString& method)
    {
        int count = 0;
        for (const QJsonValue& request : m_service.requests(path))
            count += request.toObject().value("method").toString() == method;
        return count;
    }
    // The signed-in user as a member of the company, not its owner.
    static void makeMember(User* user)
    {
        QVariantMap map = user->toVariant().toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (it.value().toString() == "owner")
                it.value() = "coder";
        }
        user->fromVariant(map);
    }
    CommentItemCacheDelegate* rowsDelegate()
    {
        return static_cast<CommentItemCacheDelegate*>(ui().commentsView->itemDelegate());
    }
    // How many comments of the ticket numbered `number` the service holds with this text.
    int storedCopies(int number, const QString& text)
    {
        bool read = false;
        const QJsonArray comments = m_service.api("GET", "/comments/index", {}, QUrlQuery{{"number", QString::number(number)}}, &read)
                                        .object()
                                        .value("comments")
                                        .toArray();
        if (!read)
            return -1;
        int copies = 0;
        for (const QJsonValue& comment : comments)
            copies += comment.toObject().value("text").toString().contains(text);
        return copies;
    }
    // A lost answer: `loss` is a status ("504", "502", "503", "408": a front's page; "500": the
    // service's own error), "time-out" or "closed" (the
    // connection closed without an answer), or a 200 that is not the service's answer ("200
    // page": a front's HTML, "200 empty", "200 broken": malformed JSON, "200 no comment": JSON
    // without the comment); after the service acted when `handled`.
    bool loseAnswer(const QString& path, const QString& loss, bool handled)
    {
        const QMap<QString, QJsonValue> bodies{
            {"200 page", QStringLiteral("<!DOCTYPE html><html><body><h1>Welcome</h1></body></html>")},
            {"200 empty", QStringLiteral("")},
            {"200 broken", QStringLiteral("{\"success\": true, \"comment\": {\"id\": ")},
            {"200 no comment", QJsonObject{{"success", true}}},
            {"500", QJsonObject{{"name", "Internal Server Error"}, {"message", "Database is down"}, {"code", 0}, {"status", 500}}}};
        return m_service.queueLostAnswer("POST", path, loss, handled, 4 * kShortTimeoutMs,
                                         bodies.value(loss, QJsonValue(QJsonValue::Undefined)));
    }
    static constexpr int kShortTimeoutMs = 1500;
    // Sends what the composer holds; for a time-out, the comment's request alone (built by the
    // send) waits kShortTimeoutMs, what follows it the usual time.
    static void sendWithLoss(CommentEditor* editor, const QString& loss)
    {
        const int timeout = BaseAPI::defaultTimeoutMs();
        if (loss == "time-out")
            BaseAPI::setDefaultTimeoutMs(kShortTimeoutMs);
        editor->onSend();
        BaseAPI::setDefaultTimeoutMs(timeout);
        QVERIFY(editor->isSending());
    }

    // Posts a comment as Mira, as her client would: the demo user hears of it on the channel.
    int postAsMira(int ticketId, const QString& text)
    {
        QJsonDocument reply;
        const int status = m_service.apiCall("POST", QStringLiteral("/comments/create?id_issue=%1").arg(ticketId),
                                             QJsonDocument(QJsonObject{{"text", text}}), m_service.tokenFor(2), &reply);
        return status == 200 ? reply.object().value("comment").toObject().value("id").toInt() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString()));
        for (const char* scheme : {"http", "https", "mailto", "file", "javascript", "ftp", "tovi"})
            QDesktopServices::setUrlHandler(scheme, &m_links, "open");
    }

    void init()
    {
        QVERIFY(m_harness.reset(true));
        CacheStorage::instance().init();
        QSqlQuery(CacheStorage::instance().database).exec(QStringLiteral("DELETE FROM cache"));
        CacheStorage::instance().close();
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return Globals::instance().ticket(kTicketA) && Globals::instance().ticket(kTicketB); }));
        QVERIFY(idle());
        m_links.urls.clear();
    }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // A click on a ticket row opens its discussion with the header of the ticket; leaving goes
    // back to the list.
    void enterAndLeave()
    {
        emit form()->ticketsDelegate()->enterTicket(kTicketB);
        QVERIFY(waitFor([this] { return onDiscussion(); }));
        QVERIFY(idle());
        QCOMPARE(form()->currentTicketId(), kTicketB);
        QCOMPARE(commentIds(), (QList<int>{1004, 1005, 1006}));
        QCOMPARE(ui().number->text(), QString("2"));
        QCOMPARE(ui().ticketNameLabel->text(), Globals::instance().ticket(kTicketB)->name());
        QVERIFY(ui().tag->isVisibleTo(ui().commentsControlBarWidget));
        QCOMPARE(form()->priorityRow(), 8 - Globals::instance().ticket(kTicketB)->priorityLevel());
        QCOMPARE(ui().commentEditor->ticketId(), kTicketB);
        QVERIFY(ui().tag->isEnabled());
        QVERIFY(!ui().ticketNameLabel->isReadOnly());
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "discussion-header-owner").isNull());

        form()->onLeaveTicketComments();
        QCOMPARE(ui().ticketsStackedWidget->currentWidget(), ui().ticketsListPage);
        QCOMPARE(form()->currentTicketId(), -1);
    }

    // A and then B while A's discussion is on its way: B's header and B's comments, A's reply is
    // never shown, and the composer posts to B.
    void secondEntryWins()
    {
        QVERIFY(m_service.queueReplyAfterHandling("GET", "/v2/comments/index", 200));
        QVERIFY(m_service.clearReplies());
        QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 200,
                                     QJsonObject{{"comments", QJsonArray{QJsonObject{
                                                      {"id", 7001}, {"id_issue", kTicketA}, {"text", "<p>late A</p>"},
                                                      {"type", "simple"}, {"depth", 1}}}}},
                                     {}, 800));
        const int asked = requestCount("/v2/comments/index", "GET");
        form()->onEnterTicketComments(kTicketA);
        // On its way: the service holds A's request (and answers it late). Entered at once, B
        // could go out first, on a busy machine, and take the late answer meant for A.
        QVERIFY(waitFor([this, asked] { return requestCount("/v2/comments/index", "GET") > asked; }));
        form()->onEnterTicketComments(kTicketB);
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() == kTicketB; }));
        QVERIFY(idle());
        QTest::qWait(900);
        QVERIFY(idle());
        QCOMPARE(ui().number->text(), QString("2"));
        QCOMPARE(shownCommentIssues(), QSet<int>{kTicketB});
        QCOMPARE(ui().commentEditor->ticketId(), kTicketB);
    }

    // Without the live channel a click opens the ticket all the same: the discussion comes over
    // the requests, and header, rows and composer are the ticket's.
    void channelDownOpensTicket()
    {
        QVERIFY(entered(kTicketA));
        SocketIO* socket = Globals::instance().socket();
        socket->disconnect();
        QVERIFY(!socket->isConnected());
        m_service.clearRequests();
        form()->onEnterTicketComments(kTicketB);
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() == kTicketB; }));
        QVERIFY(idle());
        QCOMPARE(ui().number->text(), QString("2"));
        QCOMPARE(shownCommentIssues(), QSet<int>{kTicketB});
        QCOMPARE(ui().commentEditor->ticketId(), kTicketB);
        QCOMPARE(requestCount("/v2/comments/index", "GET"), 1);
        socket->connect();
        QVERIFY(waitFor([socket] { return socket->isConnected(); }));
    }

    // A discussion that fails to load says so on the ticket's page, in plain words, with a way
    // to try again: a 500 of the service (its message quoted as the composer quotes it, also
    // when it is plain text; a page of markup not), a 200 that is not JSON, a 200 without a list
    // of comments. No other ticket's comments show, nor an empty discussion; the composer (which
    // would write to the ticket shown before) waits; Try again loads the discussion.
    void loadFailureSaysSo_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("reason");
        QTest::newRow("500") << 500
                             << QJsonValue(QJsonObject{{"name", "Internal Server Error"},
                                                       {"message", "Database is down"},
                                                       {"code", 0},
                                                       {"status", 500}})
                             << QString("The service answered “Database is down” (error 500).");
        QTest::newRow("500, plain text") << 500 << QJsonValue(QStringLiteral("Database is down\r\n"))
                                         << QString("The service answered “Database is down” (error 500).");
        const QString maintenance = QStringLiteral("Down for maintenance until 18:00 UTC. ");
        QTest::newRow("503, long plain text")
            << 503 << QJsonValue(maintenance.repeated(40))
            << QStringLiteral("The service answered “%1…” (error 503).").arg(maintenance.repeated(6).left(200));
        QTest::newRow("500, page") << 500
                                   << QJsonValue(QStringLiteral("<html><head><title>500 Internal Server Error</title></head>"
                                                                "<body><h1>Internal Server Error</h1></body></html>"))
                                   << QString("The service had a problem (error 500).");
        QTest::newRow("not JSON") << 200 << QJsonValue(QStringLiteral("<html><body>Maintenance</body></html>"))
                                  << QString("The service's answer could not be read.");
        QTest::newRow("no comments") << 200 << QJsonValue(QJsonObject{{"items", QJsonArray()}})
                                     << QString("The service's answer could not be read.");
        // Ticket A's own discussion, as the service gives it, for ticket B.
        bool read = false;
        const QJsonObject otherTickets =
            m_service.api("GET", "/comments/index", {}, QUrlQuery{{"number", "1"}}, &read).object();
        QVERIFY(read && !otherTickets.value("comments").toArray().isEmpty());
        QTest::newRow("another ticket's comments") << 200 << QJsonValue(otherTickets)
                                                   << QString("The service's answer holds another ticket's comments.");
    }
    void loadFailureSaysSo()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, reason);
        QVERIFY(entered(kTicketA));
        form()->onLeaveTicketComments();
        QVERIFY(waitFor([this] { return ui().ticketsStackedWidget->currentWidget() == ui().ticketsListPage; }));
        QVERIFY(idle());
        QVERIFY(m_service.queueReply("GET", "/v2/comments/index", status, body));
        // The ticket's row clicked.
        emit form()->ticketsDelegate()->enterTicket(kTicketB);
        auto* notice = ui().ticketCommentsPage->findChild<QFrame*>("discussionLoadNotice");
        QVERIFY(notice);
        QVERIFY(waitFor([notice] { return notice->isVisible(); }));
        QVERIFY(idle());
        QVERIFY(onDiscussion());
        QCOMPARE(form()->currentTicketId(), kTicketB);
        QCOMPARE(ui().number->text(), QString("2"));
        QCOMPARE(notice->findChild<QLabel*>("discussionLoadTitle")->text(), QString("The discussion could not be loaded."));
        QCOMPARE(notice->findChild<QLabel*>("discussionLoadReason")->text(), reason);
        QCOMPARE(form()->comments()->count(), 0);
        QVERIFY(!ui().commentEditor->isVisible());
        // Keys go to Try again, not to the ticket's name.
        auto* retry = notice->findChild<QPushButton*>("discussionRetryButton");
        QVERIFY(retry && retry->isVisible() && retry->isEnabled());
        QVERIFY(!ui().ticketNameLabel->hasFocus());
        QVERIFY(!ui().ticketNameLabel->hasSelectedText());
        // Under the header, on the page.
        QVERIFY(notice->geometry().top() >= ui().commentsControlBarWidget->geometry().bottom());
        QVERIFY(ui().ticketCommentsPage->rect().contains(notice->geometry()));
        QVERIFY(!tovi::test::savePicture(m_harness.window(), QStringLiteral("discussion-load-failed-%1").arg(QTest::currentDataTag()))
                     .isNull());

        const int asked = requestCount("/v2/comments/index", "GET");
        QTest::mouseClick(retry, Qt::LeftButton);
        QVERIFY(waitFor([&] { return !notice->isVisible() && !form()->commentsApi()->isBusy(); }));
        QVERIFY(idle());
        QCOMPARE(requestCount("/v2/comments/index", "GET"), asked + 1);
        QVERIFY(onDiscussion());
        QCOMPARE(commentIds(), (QList<int>{1004, 1005, 1006}));
        QVERIFY(ui().commentEditor->isVisible());
        QCOMPARE(ui().commentEditor->ticketId(), kTicketB);
    }

    // The page a failed load leaves is the same whatever the page showed before: the ticket's
    // header and the notice, no rows of an earlier load under it, no composer (nor its empty
    // card) below it.
    void failurePageSameWhateverShownBefore_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("its own discussion, left for the list") << "left";
        QTest::newRow("another ticket's discussion") << "other";
        QTest::newRow("its discussion, reloaded") << "reload";
    }
    void failurePageSameWhateverShownBefore()
    {
        QFETCH(QString, before);
        const QJsonObject serverError{{"name", "Internal Server Error"}, {"message", "boom"}, {"status", 500}};
        auto* notice = form()->discussionLoadNotice();
        auto* retry = notice->retryButton();
        const auto failed = [&] {
            return waitFor([&] { return notice->isVisible() && retry->isVisible() && retry->isEnabled(); }) && idle();
        };
        // A first load that fails: the page as it must look.
        QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 500, serverError));
        emit form()->ticketsDelegate()->enterTicket(kTicketB);
        QVERIFY(failed());
        const QImage first = pageUnderHeader();
        QVERIFY(first.save(QStringLiteral(TOVI_BINARY_DIR "/discussion-failed-first-%1.png").arg(before)));
        // Loaded on the next try, it is shown.
        retry->click();
        QVERIFY(waitFor([&] { return !notice->isVisible() && commentIds() == QList<int>{1004, 1005, 1006}; }));
        QVERIFY(idle());
        QVERIFY(ui().commentEditor->isVisible());

        if (before == "left") {
            form()->onLeaveTicketComments();
            QVERIFY(idle());
            QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 500, serverError));
            emit form()->ticketsDelegate()->enterTicket(kTicketB);
        } else if (before == "other") {
            QVERIFY(entered(kTicketA));
            QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 500, serverError));
            emit form()->ticketsDelegate()->enterTicket(kTicketB);
        } else {
            QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 500, serverError));
            emit form()->commentsModel()->invalidate();
        }
        QVERIFY(failed());
        QVERIFY(onDiscussion());
        QCOMPARE(form()->currentTicketId(), kTicketB);
        QCOMPARE(ui().number->text(), QString("2"));
        QCOMPARE(notice->findChild<QLabel*>("discussionLoadTitle")->text(), QString("The discussion could not be loaded."));
        QCOMPARE(notice->reason(), QString("The service answered “boom” (error 500)."));
        QCOMPARE(form()->comments()->count(), 0);
        QCOMPARE(form()->commentsModel()->rowCount(), 0);
        QVERIFY(!ui().commentEditor->isVisible());
        QVERIFY(retry->hasFocus());
        const QImage again = pageUnderHeader();
        QVERIFY(again.save(QStringLiteral(TOVI_BINARY_DIR "/discussion-failed-after-%1.png").arg(before)));
        QVERIFY2(again == first, "the page differs from a first load's failure: see the two pictures");

        // Tried again, the discussion is back with the composer.
        retry->click();
        QVERIFY(waitFor([&] { return !notice->isVisible() && commentIds() == QList<int>{1004, 1005, 1006}; }));
        QVERIFY(idle());
        QVERIFY(ui().commentEditor->isVisible());
        QCOMPARE(ui().commentEditor->ticketId(), kTicketB);
    }

    // While a ticket's discussion loads, the page is that ticket's alone: its header, a notice
    // that the discussion is loading, no rows of the ticket shown before and no composer; the
    // composer's text is the ticket's own draft, the other ticket keeps its own.
    void loadingPageBelongsToItsTicket_data()
    {
        QTest::addColumn<bool>("fromDiscussion");
        QTest::newRow("from another ticket's discussion") << true;
        QTest::newRow("from the list") << false;
    }
    void loadingPageBelongsToItsTicket()
    {
        QFETCH(bool, fromDiscussion);
        CommentEditor* editor = form()->commentEditor();
        QVERIFY(entered(kTicketB));
        editor->textEdit()->setFocus();
        QTest::keyClicks(editor->textEdit(), "draft of B");
        if (!fromDiscussion) {
            form()->onLeaveTicketComments();
            QVERIFY(idle());
        }
        // The service holds the discussion's answer for longer than the test looks: the ask
        // ends when B is entered again.
        CommentsAPI* api = form()->commentsApi();
        const int timeout = api->timeoutMs();
        const auto restore = qScopeGuard([api, timeout] { api->setTimeoutMs(timeout); });
        api->setTimeoutMs(120000);
        QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 200, QJsonObject{{"comments", QJsonArray()}}, {},
                                     120000));
        const int asked = requestCount("/v2/comments/index", "GET");
        form()->onEnterTicketComments(kTicketA);
        QVERIFY(waitFor([&] { return requestCount("/v2/comments/index", "GET") > asked; }));
        QVERIFY(api->isBusy());

        QVERIFY(onDiscussion());
        QCOMPARE(form()->currentTicketId(), kTicketA);
        QCOMPARE(ui().number->text(), QString("1"));
        auto* notice = form()->discussionLoadNotice();
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->findChild<QLabel*>("discussionLoadTitle")->text(), QString("Loading the discussion…"));
        QVERIFY(!notice->retryButton()->isVisible());
        QVERIFY(notice->geometry().top() >= ui().commentsControlBarWidget->geometry().bottom());
        QCOMPARE(form()->comments()->count(), 0);
        QCOMPARE(form()->commentsModel()->rowCount(), 0);
        QVERIFY(!editor->isVisible());
        QVERIFY(editor->textEdit()->toPlainText().isEmpty());
        QVERIFY(editor->hasDraft(kTicketB));
        QVERIFY(!ui().ticketNameLabel->hasFocus());
        QVERIFY(!tovi::test::savePicture(m_harness.window(), QStringLiteral("discussion-loading-%1")
                                                                 .arg(fromDiscussion ? "after-discussion" : "after-list"))
                     .isNull());

        // Back to B: A's ask goes, B's discussion and draft come back.
        QVERIFY(entered(kTicketB));
        QVERIFY(!notice->isVisible());
        QCOMPARE(commentIds(), (QList<int>{1004, 1005, 1006}));
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->textEdit()->toPlainText(), QString("draft of B"));
    }

    // "Show more" under a long comment: the line where the new part begins stands at the top of
    // the list (also for a reader at the end of the list), and the notice gives the size of the
    // text the reader will see, not of its markup.
    void moreOpensWhereTheNewPartBegins()
    {
        // Six thousand phrases, each in its own formatting: more text than the composer takes,
        // and more than three times as much markup.
        QString html = QStringLiteral("<div data-uid=\"long\">");
        for (int paragraph = 0; paragraph < 300; ++paragraph) {
            html += QStringLiteral("<p>");
            for (int phrase = 0; phrase < 20; ++phrase)
                html += QStringLiteral("<span style=\"color: #2b2b2b\"><b>lorem p%1w%2</b></span> ")
                            .arg(paragraph, 3, 10, QLatin1Char('0'))
                            .arg(phrase, 2, 10, QLatin1Char('0'));
            html += QStringLiteral("</p>");
        }
        html += QStringLiteral("</div>");
        const qint64 textChars = QTextDocumentFragment::fromHtml(html).toPlainText().size();
        QVERIFY(m_service.postCommentAs(2, kTicketA, html) > 0);
        QVERIFY(entered(kTicketA));
        CommentsView* view = ui().commentsView;
        CommentsModel* model = form()->commentsModel();
        // Read, laid out and measured: the rows stand where they stay.
        const auto settled = [this, view, model] {
            if (!waitFor([model] { return model->readingCount() == 0; }))
                return false;
            view->doItemsLayout();
            return waitFor([this] { return rowsDelegate()->estimatedCount() == 0; }) && idle();
        };
        QVERIFY(settled());
        const auto noticeRow = [model] {
            for (int row = 0; row < model->rowCount(); ++row) {
                if (model->rows().at(row).opensMore)
                    return row;
            }
            return -1;
        };
        const int notice = noticeRow();
        QVERIFY(notice > 0);
        // Opened at its end: the notice is in view.
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(model->index(notice))));

        // The size said: the text's, in KB.
        const QString said = SafeTextDocument::plainText(model->rows().at(notice).html);
        const QRegularExpressionMatch size = QRegularExpression("\\((\\d+) KB in all\\)").match(said);
        QVERIFY2(size.hasMatch(), qPrintable(said));
        QVERIFY2(qAbs(size.captured(1).toLongLong() - textChars / 1024) <= 1,
                 qPrintable(QStringLiteral("%1, the text %2 characters, the markup %3").arg(said).arg(textChars).arg(html.size())));

        // The last phrase the comment shows.
        const QRegularExpression mark(QStringLiteral("p\\d{3}w\\d\\d"));
        int last = -1;
        for (int row = 0; row < notice; ++row) {
            const CommentItem& item = model->rows().at(row);
            if (item.type != CommentItem::HtmlRow || item.comment != model->rows().at(notice).comment)
                continue;
            for (auto it = mark.globalMatch(SafeTextDocument::plainText(item.html)); it.hasNext();) {
                const QString found = it.next().captured();
                last = found.mid(1, 3).toInt() * 20 + found.mid(5).toInt();
            }
        }
        QVERIFY(last > 0);
        const QRect content = CommentRowGeometry(view->visualRect(model->index(notice)), notice, model->rowCount(),
                                                 model->rows().at(notice).comment->depth())
                                  .contentRect;
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "discussion-more-before").isNull());
        QSignalSpy rebuilt(model, &CommentsModel::parsingFinished);
        QTest::mouseMove(view->viewport(), content.topLeft() + QPoint(20, 20));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, content.topLeft() + QPoint(20, 20));
        QVERIFY(rebuilt.wait(10000));
        QVERIFY(settled());
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "discussion-more-after").isNull());
        // The line at the top holds the last phrase shown before or the one after it.
        const QString top = tovi::test::discussionLineAt(view, 2);
        QStringList near;
        for (int phrase : {last, last + 1})
            near << QStringLiteral("p%1w%2")
                        .arg(phrase / 20, 3, 10, QLatin1Char('0'))
                        .arg(phrase % 20, 2, 10, QLatin1Char('0'));
        QVERIFY2(top.contains(near.at(0)) || top.contains(near.at(1)),
                 qPrintable(QStringLiteral("the new part begins after %1; the top line: %2").arg(near.at(0), top)));
    }

    // Another member's comment shows once at the end of the open discussion; the unread counts
    // are asked again. The same comment announced again (the composer and the channel) is not
    // added twice, and a comment of another ticket is not added at all.
    void liveCommentOnce()
    {
        QVERIFY(entered(kTicketA));
        const int before = form()->comments()->count();
        m_service.clearRequests();
        const int id = postAsMira(kTicketA, "<p>From Mira</p>");
        QVERIFY(id > 0);
        QVERIFY(waitFor([this, id] { return commentIds().contains(id); }));
        QVERIFY(idle());
        QCOMPARE(commentIds().count(id), 1);
        QCOMPARE(commentIds().last(), id);
        QCOMPARE(form()->comments()->count(), before + 1);
        QVERIFY(requestCount("/v2/issues/with-unread-events", "GET") >= 1);
        QVERIFY(waitFor([] { return Globals::instance().ticket(kTicketA)->unreadEvents() >= 1; }));

        // Announced again as the composer would after its own post.
        emit Globals::instance().socket()->newIssueCommentRequested(id, kTicketA, true);
        QVERIFY(idle());
        QCOMPARE(commentIds().count(id), 1);

        // Another ticket's comment while A is open.
        const int other = postAsMira(kTicketB, "<p>Elsewhere</p>");
        QVERIFY(other > 0);
        QVERIFY(waitFor([this] { return requestCount("/v2/issues/with-unread-events", "GET") >= 2; }));
        QVERIFY(idle());
        QVERIFY(!commentIds().contains(other));
        QCOMPARE(shownCommentIssues(), QSet<int>{kTicketA});
    }

    // Comments of the open ticket and of others in quick turns: each of the open ticket's shows.
    void liveCommentsInTurns()
    {
        QVERIFY(entered(kTicketA));
        QList<int> mine;
        for (int i = 0; i < 6; ++i) {
            const int id = postAsMira(i % 2 == 0 ? kTicketA : kTicketB, QStringLiteral("<p>Turn %1</p>").arg(i));
            QVERIFY(id > 0);
            if (i % 2 == 0)
                mine.append(id);
        }
        QVERIFY(waitFor([this, mine] {
            for (int id : mine) {
                if (!commentIds().contains(id))
                    return false;
            }
            return true;
        }));
    }

    // A fetched comment whose reply comes after the user went on to another ticket is dropped.
    void lateFetchedCommentDropped()
    {
        QVERIFY(entered(kTicketA));
        QVERIFY(m_service.queueReplyAfterHandling("GET", "/v2/comments/1001", 200));
        QVERIFY(m_service.clearReplies());
        QVERIFY(m_service.queueReply("GET", "/v2/comments/1001", 200,
                                     QJsonObject{{"comment", QJsonObject{{"id", 7777}, {"id_issue", kTicketA},
                                                                          {"text", "<p>late</p>"}, {"type", "simple"}}}},
                                     {}, 700));
        emit Globals::instance().socket()->newIssueCommentRequested(1001, kTicketA, true);
        QVERIFY(entered(kTicketB));
        QTest::qWait(800);
        QVERIFY(idle());
        QVERIFY(!commentIds().contains(7777));
        QCOMPARE(shownCommentIssues(), QSet<int>{kTicketB});
    }

    // Links of comments reach the desktop only for http, https and mailto.
    void linkSchemes()
    {
        QVERIFY(entered(kTicketA));
        for (const char* url : {"http://example.test/a", "https://example.test/b", "mailto:mira@tovi.test",
                                "file:///etc/passwd", "javascript:alert(1)", "ftp://example.test/c", "tovi://x"})
            emit rowsDelegate()->commentHyperlinkActivated(QString::fromLatin1(url));
        QCOMPARE(m_links.urls, (QStringList{"http://example.test/a", "https://example.test/b", "mailto:mira@tovi.test"}));
    }

    // A read mark goes to the service and the ticket counts one unread less; a failed one
    // leaves no request object behind.
    void readMarks()
    {
        QVERIFY(entered(kTicketA));
        auto* comment = static_cast<Comment*>(form()->comments()->byId(1001));
        QVERIFY(comment);
        Ticket* ticket = Globals::instance().ticket(kTicketA);
        ticket->setUnreadEvents(2);
        emit rowsDelegate()->commentRead(CommentItem(comment));
        QVERIFY(waitFor([ticket] { return ticket->unreadEvents() == 1; }));
        QVERIFY(comment->isRead());
        QVERIFY(m_service.queueReply("PUT", "/v2/events/read-by-comment", 500, QJsonObject{{"message", "down"}}));
        emit rowsDelegate()->commentRead(CommentItem(static_cast<Comment*>(form()->comments()->byId(1002))));
        QVERIFY(waitFor([this] { return requestCount("/v2/events/read-by-comment", "PUT") == 2; }));
        QVERIFY(waitFor([this] {
            WindowHarness::flushDeletes();
            return form()->findChildren<CommentReadAPI*>().isEmpty();
        }));
        QCOMPARE(ticket->unreadEvents(), 1);
    }

    // A row's reply button puts the composer in reply mode for that comment and section; the
    // reply goes to the service as one, and the composer leaves reply mode.
    void replyFromRow()
    {
        QVERIFY(entered(kTicketA));
        auto* comment = static_cast<Comment*>(form()->comments()->byId(1001));
        QVERIFY(comment);
        CommentItem item(comment);
        item.dataUid = QStringLiteral("c1001a");
        emit rowsDelegate()->commentReply(item);
        CommentEditor* editor = form()->commentEditor();
        QVERIFY(editor->isReplyMode());
        QCOMPARE(editor->replyCommentId(), 1001);
        QCOMPARE(editor->replyTicketId(), kTicketA);
        QCOMPARE(editor->replySectionUid(), QString("c1001a"));
        QCOMPARE(editor->replyAuthorLabel()->text(), comment->authorName());

        m_service.clearRequests();
        editor->textEdit()->setPlainText(QStringLiteral("Agreed."));
        editor->onSend();
        QVERIFY(waitFor([this] { return !m_service.requests("/v2/comments/reply").isEmpty(); }));
        const QJsonObject query =
            m_service.requests("/v2/comments/reply").first().toObject().value("query").toObject();
        QCOMPARE(query.value("id_comment").toString(), QString("1001"));
        QCOMPARE(query.value("uid_section").toString(), QString("c1001a"));
        QVERIFY(waitFor([editor] { return !editor->isReplyMode() && !editor->isSending(); }));
        QVERIFY(idle());
    }

    // Priority, star and bug reach the service and the header shows them.
    void headerChanges()
    {
        QVERIFY(entered(kTicketA));
        Ticket* ticket = Globals::instance().ticket(kTicketA);
        const bool starred = ticket->isStarred();
        QTest::mouseClick(ui().star, Qt::LeftButton);
        QVERIFY(waitFor([this] { return requestCount("/v2/issues/starred", "PUT") == 1; }));
        QVERIFY(idle());
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() == kTicketA; }));
        QCOMPARE(Globals::instance().ticket(kTicketA)->isStarred(), !starred);
        QCOMPARE(ui().star->text(), QString(QChar(!starred ? 0xE811 : 0xE814)));

        QTest::mouseClick(ui().bug, Qt::LeftButton);
        QVERIFY(waitFor([this] { return requestCount(QStringLiteral("/v2/issues/%1").arg(kTicketA), "PUT") == 1; }));
        QVERIFY(idle());

        // Alt+3 on the page: weight 24.
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_3, Qt::AltModifier);
        QVERIFY(waitFor([this] { return requestCount("/v2/issues/priority", "PUT") == 1; }));
        QVERIFY(idle());
        QCOMPARE(m_service.lastRequest("/v2/issues/priority").value("json").toObject().value("priority_weight").toInt(), 24);
        QCOMPARE(form()->priorityRow(), 5);
        QCOMPARE(Globals::instance().ticket(kTicketA)->priorityLevel(), 3);
        // Alt+9 and Ctrl+Alt+1 are not handled.
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_9, Qt::AltModifier);
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_1, Qt::AltModifier | Qt::ControlModifier);
        QVERIFY(idle());
        QCOMPARE(requestCount("/v2/issues/priority", "PUT"), 1);

        // The chip's click removes the tag.
        QVERIFY(ui().tag->isVisible());
        emit ui().tag->clicked();
        QVERIFY(waitFor([this] { return !ui().tag->isVisible(); }));
        QVERIFY(idle());
        QCOMPARE(m_service.lastRequest(QStringLiteral("/v2/issues/%1").arg(kTicketA)).value("json").toObject()
                     .value("id_category").toInt(), 0);
    }

    // Each ticket keeps its draft for the session: A's text, listed file and inline picture come
    // back with A after B (which shows its own, empty, composer); an upload still running when
    // the user leaves ends into the draft; a priority change while typing keeps the text; a sent
    // comment leaves no draft; a company switch drops them all.
    void draftsPerTicket()
    {
        QVERIFY(entered(kTicketA));
        CommentEditor* editor = form()->commentEditor();
        CommentTextEdit* edit = editor->textEdit();
        edit->setFocus();
        QTest::keyClicks(edit, "Half a thought on A");
        editor->attachFiles({file("notes.txt", "notes")}, false);
        editor->attachFiles({file("chart.png")}, false);
        QVERIFY(uploadsEnded(editor));
        QCOMPARE(editor->attachments().size(), 1);
        QCOMPARE(edit->attachWidgets().size(), 1);

        QVERIFY(entered(kTicketB));
        QVERIFY(edit->toPlainText().isEmpty());
        QVERIFY(editor->attachments().isEmpty());
        QVERIFY(edit->attachWidgets().isEmpty());
        QVERIFY(editor->attachmentsWidget()->isHidden());
        QVERIFY(editor->sendButton()->isEnabled());
        // B's own upload, slow: the user goes back to A while it runs.
        const QString base = m_service.baseUrl();
        const QJsonObject described{{"id", 9777}, {"file_name", "slow.txt"}, {"mime_type", "text/plain"},
                                    {"info", QJsonObject{{"file", QJsonObject{{"url", base + "/files/slow.txt"}}}}}};
        QVERIFY(m_service.queueReply("POST", "/v2/comments/create-attachments", 200,
                                     QJsonObject{{"success", true}, {"comment_files", QJsonArray{described}}}, {}, 1500));
        QTest::keyClicks(edit, "B waits");
        editor->attachFiles({file("slow.txt", "slow")}, false);
        QCOMPARE(editor->uploadCount(), 1);
        const QPointer<CommentCreateAttachmentAPI> slow = editor->attachments().first().api;

        QVERIFY(entered(kTicketA));
        QVERIFY2(edit->toPlainText().startsWith("Half a thought on A"), qPrintable(edit->toPlainText()));
        QCOMPARE(editor->attachments().size(), 1);
        QCOMPARE(editor->attachments().first().fileName, QString("notes.txt"));
        QVERIFY(editor->attachments().first().isUploaded());
        QVERIFY(editor->attachmentsWidget()->isVisible());
        QCOMPARE(edit->attachWidgets().size(), 1);
        QVERIFY(waitFor([edit] { return edit->attachWidgets().first()->isVisible(); }));
        QCOMPARE(editor->uploadCount(), 0);
        QVERIFY(editor->sendButton()->isEnabled());
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "composer-draft-restored").isNull());
        QVERIFY(waitFor([&slow] { return !slow; }));

        QVERIFY(entered(kTicketB));
        QCOMPARE(edit->toPlainText(), QString("B waits"));
        QCOMPARE(editor->attachments().size(), 1);
        QVERIFY(editor->attachments().first().isUploaded());
        QCOMPARE(editor->attachments().first().id, 9777);
        QCOMPARE(editor->uploadCount(), 0);
        QVERIFY(editor->sendButton()->isEnabled());

        // A priority change while typing: the ticket is entered again, the text stays.
        QVERIFY(entered(kTicketA));
        edit->moveCursor(QTextCursor::End);
        QTest::keyClicks(edit, ", and more");
        m_service.clearRequests();
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_3, Qt::AltModifier);
        QVERIFY(waitFor([this] { return requestCount("/v2/issues/priority", "PUT") == 1; }));
        QVERIFY(idle());
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() == kTicketA; }));
        QVERIFY2(edit->toPlainText().contains("Half a thought on A") && edit->toPlainText().contains(", and more"),
                 qPrintable(edit->toPlainText()));
        QCOMPARE(editor->attachments().size(), 1);

        // Sent: A's comment has its text and both files; A's composer is then empty for good.
        editor->onSend();
        QVERIFY(waitFor([this] { return requestCount("/v2/comments/create", "POST") == 1; }));
        QVERIFY(waitFor([editor] { return !editor->isSending(); }));
        QVERIFY(idle());
        const QString sent = m_service.lastRequest("/v2/comments/create").value("json").toObject().value("text").toString();
        QVERIFY2(sent.contains("Half a thought on A") && sent.contains("notes.txt") && sent.contains("bu-image"),
                 qPrintable(sent));
        QVERIFY(edit->toPlainText().isEmpty());
        QVERIFY(!editor->hasDraft(kTicketA));
        QVERIFY(entered(kTicketB));
        QVERIFY(entered(kTicketA));
        QVERIFY(edit->toPlainText().isEmpty());
        QVERIFY(editor->attachments().isEmpty());
        QVERIFY(edit->attachWidgets().isEmpty());

        // Another company: no draft survives.
        QVERIFY(editor->hasDraft(kTicketB));
        form()->onLeaveTicketComments();
        EntityCollection* companies = Globals::instance().companies();
        int other = -1;
        for (int i = 0; i < companies->count(); ++i) {
            if (companies->idAt(i) != companies->currentId())
                other = companies->idAt(i);
        }
        QVERIFY(other != -1);
        form()->setCurrentCompanyInGui(other);
        QVERIFY(!editor->hasDraft(kTicketB));
    }

    // A comment on its way when the user goes to another ticket: if it fails, its ticket keeps
    // it as an editable draft; once it is sent, no draft of it is left.
    void draftSendOnItsWay()
    {
        CommentEditor* editor = form()->commentEditor();
        CommentTextEdit* edit = editor->textEdit();
        for (const int status : {400, 200}) {
            QVERIFY(entered(kTicketB));
            edit->setFocus();
            QTest::keyClicks(edit, "On its way");
            const QJsonObject reply = status == 200
                ? QJsonObject{{"comment", QJsonObject{{"id", 7777}, {"id_issue", kTicketB}, {"text", "<div>On its way</div>"}}}}
                : QJsonObject{{"message", "refused"}};
            QVERIFY(m_service.queueReply("POST", "/v2/comments/create", status, reply, {}, 1000));
            QSignalSpy shown(editor, &BaseEditor::statusShowed);
            editor->onSend();
            QVERIFY(editor->isSending());
            QVERIFY(entered(kTicketA));
            QVERIFY(!editor->isSending());
            QVERIFY(!edit->isReadOnly());
            QVERIFY(editor->hasDraft(kTicketB));
            if (status == 200) {
                QVERIFY(waitFor([editor] { return !editor->hasDraft(kTicketB); }));
            } else {
                QVERIFY(waitFor([&shown] {
                    return !shown.isEmpty() && shown.last().first().toString()
                                                   == "The comment was not sent: the service answered “refused” (error 400).";
                }));
                QVERIFY(editor->hasDraft(kTicketB));
            }
            QVERIFY(entered(kTicketB));
            QCOMPARE(edit->toPlainText(), status == 200 ? QString() : QString("On its way"));
            QVERIFY(!editor->isSending());
            QVERIFY(!edit->isReadOnly());
            editor->saveDraft(-1);
        }
    }

    // A comment whose answer was lost after the service stored it counts as sent: the discussion
    // is read, the comment shows there once, the composer is empty, and nothing is posted twice.
    // A 200 that does not hold the comment (a front's page, malformed JSON) is such an answer.
    void lostAnswerFoundInDiscussion_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::addColumn<bool>("reply");
        QTest::newRow("504") << "504" << false;
        QTest::newRow("502") << "502" << false;
        QTest::newRow("time-out") << "time-out" << false;
        QTest::newRow("connection closed") << "closed" << false;
        QTest::newRow("reply, 504") << "504" << true;
        QTest::newRow("408") << "408" << false;
        QTest::newRow("500 with the service's own error") << "500" << false;
        QTest::newRow("503") << "503" << false;
        QTest::newRow("reply, 503") << "503" << true;
        QTest::newRow("200, a front's page") << "200 page" << false;
        QTest::newRow("200, empty") << "200 empty" << false;
        QTest::newRow("200, malformed JSON") << "200 broken" << false;
        QTest::newRow("200, without the comment") << "200 no comment" << false;
        QTest::newRow("reply, 200, a front's page") << "200 page" << true;
        QTest::newRow("reply, 200, without the comment") << "200 no comment" << true;
    }
    void lostAnswerFoundInDiscussion()
    {
        QFETCH(QString, loss);
        QFETCH(bool, reply);
        QVERIFY(entered(kTicketB));
        CommentEditor* editor = form()->commentEditor();
        if (reply) {
            auto* comment = static_cast<Comment*>(form()->comments()->byId(1005));
            QVERIFY(comment);
            emit rowsDelegate()->commentReply(CommentItem(comment));
            QVERIFY(editor->isReplyMode());
        }
        const QString path = reply ? QStringLiteral("/v2/comments/reply") : QStringLiteral("/v2/comments/create");
        const QString text = QStringLiteral("Stored before the answer was lost");
        QVERIFY(loseAnswer(path, loss, true));
        m_service.clearRequests();
        QSignalSpy shown(editor, &BaseEditor::statusShowed);
        editor->textEdit()->setPlainText(text);
        sendWithLoss(editor, loss);
        QVERIFY(waitFor([editor] { return !editor->isSending(); }));
        QVERIFY(idle());
        QCOMPARE(requestCount(path, "POST"), 1);
        QVERIFY(requestCount("/v2/comments/index", "GET") >= 1);
        QVERIFY(editor->textEdit()->toPlainText().isEmpty());
        QVERIFY(!editor->isReplyMode());
        QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.last().first().toString()));
        QCOMPARE(storedCopies(2, text), 1);
        // Shown in the discussion, once.
        int rows = 0;
        for (int i = 0; i < form()->comments()->count(); ++i)
            rows += static_cast<Comment*>(form()->comments()->at(i))->text().contains(text);
        QCOMPARE(rows, 1);
        // Nothing is left to send again.
        editor->onSend();
        QVERIFY(idle());
        QCOMPARE(requestCount(path, "POST"), 1);
    }

    // A failed send says what happened, and keeps the comment to be sent again: the service's
    // own error; a lost answer after which the discussion does not hold the comment (also when
    // it holds the same words sent earlier); a lost answer whose discussion cannot be read; a 200
    // that does not hold the comment, which the service may not have stored.
    void failedSendSaysWhy_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::addColumn<bool>("sentBefore");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("message");
        const QString notYet = QStringLiteral("The comment may have been stored: %1, and the send may still reach "
                                              "the service. The discussion does not show it yet: look at it before "
                                              "sending it again.");
        QTest::newRow("400 with its own error")
            << "400" << false << false << "The comment was not sent: the service answered “Text is not allowed” (error 400).";
        QTest::newRow("500 with its own error, not stored")
            << "500" << false << false
            << "The comment was not stored: the service answered “Database is down” (error 500). Send it again.";
        QTest::newRow("502, not stored")
            << "502" << false << false
            << "The comment was not stored: the service's gateway answered with error 502. Send it again.";
        QTest::newRow("502, not stored, the same words stored before")
            << "502" << true << false
            << "The comment was not stored: the service's gateway answered with error 502. Send it again.";
        QTest::newRow("504, not stored yet")
            << "504" << false << false << notYet.arg("the service's gateway answered with error 504");
        QTest::newRow("504, not stored yet, the same words stored before")
            << "504" << true << false << notYet.arg("the service's gateway answered with error 504");
        QTest::newRow("time-out, not stored yet")
            << "time-out" << false << false << notYet.arg("the service did not answer in time");
        QTest::newRow("504, the discussion unreadable")
            << "504" << false << true
            << "The comment may have been stored: the service's gateway answered with error 504, and the discussion "
               "could not be read. Look at the discussion before sending it again.";
        QTest::newRow("200, a front's page, not stored")
            << "200 page" << false << false
            << "The comment was not stored: the service's answer does not hold the comment. Send it again.";
        QTest::newRow("200, empty, not stored")
            << "200 empty" << false << false
            << "The comment was not stored: the service's answer does not hold the comment. Send it again.";
        QTest::newRow("200, malformed JSON, not stored")
            << "200 broken" << false << false
            << "The comment was not stored: the service's answer does not hold the comment. Send it again.";
        QTest::newRow("200, without the comment, not stored")
            << "200 no comment" << true << false
            << "The comment was not stored: the service's answer does not hold the comment. Send it again.";
        QTest::newRow("200, a front's page, the discussion unreadable")
            << "200 page" << false << true
            << "The comment may have been stored: the service's answer does not hold the comment, and the "
               "discussion could not be read. Look at the discussion before sending it again.";
    }
    void failedSendSaysWhy()
    {
        QFETCH(QString, loss);
        QFETCH(bool, sentBefore);
        QFETCH(bool, unreadable);
        QFETCH(QString, message);
        QVERIFY(entered(kTicketB));
        CommentEditor* editor = form()->commentEditor();
        const QString text = QStringLiteral("Words of their own");
        if (sentBefore) {
            editor->textEdit()->setPlainText(text);
            editor->onSend();
            QVERIFY(waitFor([this, editor, &text] {
                return !editor->isSending() && storedCopies(2, text) == 1 && form()->comments()->count() == 4;
            }));
            QVERIFY(idle());
        }
        const QString path = QStringLiteral("/v2/comments/create");
        if (loss == "400") {
            QVERIFY(m_service.queueReply("POST", path, 400,
                                         QJsonObject{{"name", "Bad Request"},
                                                     {"message", "Text is not allowed"},
                                                     {"code", 0},
                                                     {"status", 400}}));
        } else {
            QVERIFY(loseAnswer(path, loss, false));
        }
        if (unreadable)
            QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 500, QJsonObject{{"message", "also down"}}));
        m_service.clearRequests();
        QSignalSpy shown(editor, &BaseEditor::statusShowed);
        editor->textEdit()->setPlainText(text);
        sendWithLoss(editor, loss);
        QVERIFY(waitFor([editor] { return !editor->isSending(); }));
        QVERIFY(idle());
        QCOMPARE(requestCount(path, "POST"), 1);
        QCOMPARE(requestCount("/v2/comments/index", "GET"), loss == "400" ? 0 : 1);
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.last().first().toString(), message);
        QVERIFY(!tovi::test::savePicture(m_harness.window(), QStringLiteral("comment-send-failed-%1").arg(QTest::currentDataTag()))
                     .isNull());
        QCOMPARE(editor->textEdit()->toPlainText(), text);
        QCOMPARE(storedCopies(2, text), sentBefore ? 1 : 0);
        // Sent again, it is stored once.
        editor->onSend();
        QVERIFY(waitFor([editor] { return !editor->isSending() && editor->textEdit()->toPlainText().isEmpty(); }));
        QVERIFY(idle());
        QCOMPARE(storedCopies(2, text), sentBefore ? 2 : 1);
    }

    // A slow front holds the comment, the composer gives up on it (its own time-out, a
    // connection closed, the front's 504) and reads the discussion before the service has it;
    // the front passes it on after that. The composer says it may have been stored and keeps it;
    // the discussion read again (by itself, or at the next send) finds it: one comment in the end.
    void slowFrontStoresItLater_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::addColumn<QString>("lost");
        QTest::newRow("time-out") << "time-out" << "the service did not answer in time";
        QTest::newRow("connection closed") << "closed" << "the connection was lost before the service answered";
        QTest::newRow("504") << "504" << "the service's gateway answered with error 504";
    }
    void slowFrontStoresItLater()
    {
        QFETCH(QString, loss);
        QFETCH(QString, lost);
        QVERIFY(entered(kTicketB));
        CommentEditor* editor = form()->commentEditor();
        const QString path = QStringLiteral("/v2/comments/create");
        const QString text = QStringLiteral("Held by a slow front");
        QVERIFY(m_service.queueHeldByFront("POST", path, loss));
        m_service.clearRequests();
        QSignalSpy shown(editor, &BaseEditor::statusShowed);
        editor->textEdit()->setPlainText(text);
        sendWithLoss(editor, loss);
        QVERIFY(waitFor([editor] { return !editor->isSending(); }));
        QVERIFY(requestCount("/v2/comments/index", "GET") >= 1);
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.last().first().toString(),
                 QString("The comment may have been stored: %1, and the send may still reach the service. The "
                         "discussion does not show it yet: look at it before sending it again.")
                     .arg(lost));
        QCOMPARE(editor->textEdit()->toPlainText(), text);
        QCOMPARE(storedCopies(2, text), 0);
        if (loss == "time-out")
            QVERIFY(!tovi::test::savePicture(m_harness.window(), "comment-send-not-there-yet").isNull());

        // The front passes the comment on; the composer's next read finds it.
        QCOMPARE(m_service.passOnHeld("POST", path), 1);
        QVERIFY(waitFor([this, &text] { return storedCopies(2, text) == 1; }));
        editor->onSend();
        QVERIFY(waitFor([editor] { return !editor->isSending() && editor->textEdit()->toPlainText().isEmpty(); }));
        QVERIFY(idle());
        QCOMPARE(shown.last().first().toString(), QString("The comment was stored after all: it shows in the discussion."));
        QCOMPARE(requestCount(path, "POST"), 1);
        QCOMPARE(storedCopies(2, text), 1);
        QVERIFY(waitFor([this, &text] {
            int rows = 0;
            for (int i = 0; i < form()->comments()->count(); ++i)
                rows += static_cast<Comment*>(form()->comments()->at(i))->text().contains(text);
            return rows == 1;
        }));
    }

    // Replies that come after the user went on to another ticket leave that ticket's page
    // alone: no re-entry of the old ticket, no header of it, no star on the new one.
    void repliesAfterSwitch()
    {
        QVERIFY(entered(kTicketA));
        QVERIFY(m_service.queueReply("PUT", "/v2/issues/starred", 200,
                                     QJsonObject{{"issue", QJsonObject{{"id", kTicketA}, {"is_starred", true}}}}, {}, 600));
        QVERIFY(m_service.queueReply("PUT", QStringLiteral("/v2/issues/%1").arg(kTicketA), 200,
                                     QJsonObject{{"issue", QJsonObject{{"id", kTicketA}, {"name", "Renamed A"}}}}, {}, 600));
        const bool bStarred = Globals::instance().ticket(kTicketB)->isStarred();
        QTest::mouseClick(ui().star, Qt::LeftButton);
        ui().ticketNameLabel->setText("Renamed A");
        emit ui().ticketNameLabel->editingFinished();
        QVERIFY(entered(kTicketB));
        QTest::qWait(700);
        QVERIFY(idle());
        QCOMPARE(form()->currentTicketId(), kTicketB);
        QCOMPARE(ui().number->text(), QString("2"));
        QCOMPARE(ui().star->text(), QString(QChar(bStarred ? 0xE811 : 0xE814)));
        QCOMPARE(shownCommentIssues(), QSet<int>{kTicketB});
    }

    // The bug reply of a ticket that is not the current task's leaves the task's bug flag.
    void bugReplyOnlyForCurrentTask()
    {
        QVERIFY(entered(kTicketA));
        QVERIFY(m_service.queueReply("PUT", QStringLiteral("/v2/issues/%1").arg(kTicketA), 200,
                                     QJsonObject{{"issue", QJsonObject{{"id", kTicketA}, {"is_bug", true}}}}, {}, 600));
        QTest::mouseClick(ui().bug, Qt::LeftButton);
        QVERIFY(entered(kTicketB));
        Task* task = form()->currentTaskBar()->currentTask();
        QVERIFY(task);
        QCOMPARE(task->ticketId(), kTicketB);
        const bool bug = task->isBug();
        QTest::qWait(700);
        QVERIFY(idle());
        QCOMPARE(form()->currentTaskBar()->currentTask()->isBug(), bug);
    }

    // A discussion reply holding another ticket's comments (a service that answers a number
    // with another ticket's discussion) is not shown under this ticket's header, where a reply
    // would go to the other ticket; the next ask shows the ticket's own.
    void otherTicketsDiscussionNotShown()
    {
        QVERIFY(entered(kTicketA));
        QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 200,
                                     QJsonObject{{"comments", QJsonArray{QJsonObject{
                                                      {"id", 1001}, {"id_issue", kTicketA}, {"type", "simple"},
                                                      {"depth", 1}, {"text", "<div data-uid=\"x\">A's</div>"}}}}}));
        form()->onEnterTicketComments(kTicketB);
        QVERIFY(waitFor([this] { return requestCount("/v2/comments/index", "GET") >= 1 && !form()->commentsApi()->isBusy(); }));
        QVERIFY(idle());
        QCOMPARE(form()->currentTicketId(), kTicketB);
        QCOMPARE(ui().number->text(), QString("2"));
        QVERIFY(!shownCommentIssues().contains(kTicketA));
        QVERIFY(entered(kTicketB));
        QCOMPARE(shownCommentIssues(), QSet<int>{kTicketB});
    }

    // The task bar asks for the task's ticket by its number: a number that names another ticket
    // here (the task is another company's) opens nothing.
    void taskNumberOfAnotherTicket()
    {
        Ticket elsewhere;
        elsewhere.fromJson(QJsonObject{{"id", 9901}, {"id_project", 11}, {"number", 2}, {"name", "Elsewhere"}});
        form()->currentTaskBar()->setTicket(&elsewhere);
        Task* task = form()->currentTaskBar()->currentTask();
        QVERIFY(task);
        QCOMPARE(task->ticketId(), 9901);
        QCOMPARE(task->ticketNum(), 2);
        m_service.clearRequests();
        emit form()->currentTaskBar()->searchTicket(2);
        QVERIFY(waitFor([this] { return requestCount("/v2/issues/view", "GET") == 1; }));
        QVERIFY(idle());
        QTest::qWait(300);
        QVERIFY(idle());
        QVERIFY(!onDiscussion());
        QCOMPARE(form()->pendingTicketId(), -1);
        QCOMPARE(ui().messageLabel->text(), QString("Ticket with number 2 does not exist."));
    }

    // A ticket entered while another project is chosen switches the project first: its draft
    // comes back and stays (tickets of two projects).
    void draftThroughProjectSwitch()
    {
        QVERIFY(entered(kTicketA));
        CommentTextEdit* edit = form()->commentEditor()->textEdit();
        edit->setFocus();
        QTest::keyClicks(edit, "Draft of A");
        // "Mobile app" chosen in the projects list: the discussion is left, and A comes back as
        // the current-task bar hands a ticket over, since Mobile app's list does not hold it.
        Ticket ticketA;
        ticketA.fromVariant(Globals::instance().ticket(kTicketA)->toVariant());
        form()->setCurrentProjectInGui(12);
        QVERIFY(!onDiscussion());
        form()->onEnterTicketComments(&ticketA);
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() == kTicketA; }));
        QVERIFY(idle());
        QCOMPARE(form()->currentProjectId(), 11);
        QCOMPARE(edit->toPlainText(), QString("Draft of A"));
        QCOMPARE(form()->commentEditor()->ticketId(), kTicketA);
    }

    // A ticket sought in another project with the status filter switched for it: the project is
    // picked before the switch, so the ticket opens, and leaving puts the user's filter back.
    void foundInAnotherProject()
    {
        QVERIFY(entered(kTicketA));
        QCOMPARE(ui().ticketFilter->currentIndex(), 1);
        QJsonDocument reply;
        QCOMPARE(m_service.apiCall("GET", "/issues/view?number=3", {}, LocalService::demoToken(), &reply), 200);
        auto* closed = new Ticket(form());
        closed->fromJson(reply.object().value("issue").toObject());
        QCOMPARE(closed->id(), 103);
        QVERIFY(!closed->isOpen());
        form()->findPagesByTicket(closed);
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() == 103; }, 20000));
        QVERIFY(idle());
        QCOMPARE(form()->currentProjectId(), 12);
        QCOMPARE(ui().ticketFilter->currentIndex(), 2);
        form()->onLeaveTicketComments();
        QCOMPARE(ui().ticketFilter->currentIndex(), 1);
    }

    // Double Escape leaves the page; one Escape shows the hint only.
    void doubleEscape()
    {
        QVERIFY(entered(kTicketA));
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_Escape);
        QVERIFY(onDiscussion());
        QVERIFY(form()->findChild<QLabel*>("commentEditorStatusFrame")->isVisible());
        QTest::qWait(800);
        QVERIFY(!form()->findChild<QLabel*>("commentEditorStatusFrame")->isVisible());
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_Escape);
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_Escape);
        QCOMPARE(ui().ticketsStackedWidget->currentWidget(), ui().ticketsListPage);
    }

    // A voice message the sound server keeps from starting: the composer says so where it says
    // everything about voice messages, above it on the page.
    void soundRecordingUnavailable()
    {
        QVERIFY(entered(kTicketA));
        auto* status = form()->findChild<QLabel*>("commentEditorStatusFrame");
        emit form()->commentEditor()->recorder()->soundUnavailable();
        QVERIFY(status->isVisible());
        QCOMPARE(status->findChild<QLabel*>()->text(),
                 QString("Sound recording is not available: the sound server does not answer."));
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "discussion-sound-recording-unavailable").isNull());
    }

    // ---- Section stars, a rename, the status filter on leaving, the instant screenshot and
    // the categories page's double Escape, as the form drives them against the service ----

    // The ticket's star follows its sections: starring the only starred section of an unstarred
    // ticket stars it, unstarring that section unstars it again; the header shows each.
    void sectionStarMovesTicketStar()
    {
        QVERIFY(entered(kTicketA));
        // A starts starred with no starred section: its own star goes first.
        QVERIFY(Globals::instance().ticket(kTicketA)->isStarred());
        QCOMPARE(form()->starredCount(), 0);
        QTest::mouseClick(ui().star, Qt::LeftButton);
        QVERIFY(waitFor([] { return !Globals::instance().ticket(kTicketA)->isStarred(); }));
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() == kTicketA; }));
        QVERIFY(idle());
        m_service.clearRequests();

        auto* comment = static_cast<Comment*>(form()->comments()->byId(1001));
        QVERIFY(comment);
        CommentItem item(comment);
        item.dataUid = QStringLiteral("c1001a");
        emit rowsDelegate()->commentStar(item);
        QVERIFY(waitFor([] { return Globals::instance().ticket(kTicketA)->isStarred(); }));
        QVERIFY(idle());
        const QJsonObject section = m_service.lastRequest("/v2/comments/starred-section");
        QCOMPARE(section.value("query").toObject().value("id").toString(), QString("1001"));
        QCOMPARE(section.value("json").toObject().value("uid_section").toString(), QString("c1001a"));
        QCOMPARE(section.value("json").toObject().value("is_starred").toBool(), true);
        QCOMPARE(m_service.lastRequest("/v2/issues/starred").value("json").toObject().value("is_starred").toBool(), true);
        QCOMPARE(form()->starredCount(), 1);
        QVERIFY(static_cast<Comment*>(form()->comments()->byId(1001))->isSectionStarred("c1001a"));
        QCOMPARE(ui().star->text(), QString(QChar(0xE811)));

        comment = static_cast<Comment*>(form()->comments()->byId(1001));
        CommentItem again(comment);
        again.dataUid = QStringLiteral("c1001a");
        emit rowsDelegate()->commentStar(again);
        QVERIFY(waitFor([] { return !Globals::instance().ticket(kTicketA)->isStarred(); }));
        QVERIFY(idle());
        QCOMPARE(m_service.lastRequest("/v2/comments/starred-section").value("json").toObject().value("is_starred").toBool(),
                 false);
        QCOMPARE(m_service.lastRequest("/v2/issues/starred").value("json").toObject().value("is_starred").toBool(), false);
        QCOMPARE(requestCount("/v2/issues/starred", "PUT"), 2);
        QCOMPARE(form()->starredCount(), 0);
        QCOMPARE(ui().star->text(), QString(QChar(0xE814)));
    }

    // A name typed in the header reaches the service and shows on the page and in the list;
    // a change of letter case only sends nothing.
    void renameFromHeader()
    {
        QVERIFY(entered(kTicketA));
        TicketNameEditCompleter* name = ui().ticketNameLabel;
        const QString before = name->text();
        m_service.clearRequests();
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, before.toUpper());
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(idle());
        QCOMPARE(requestCount(QStringLiteral("/v2/issues/%1").arg(kTicketA), "PUT"), 0);

        name->selectAll();
        QTest::keyClicks(name, "Landing page,   second  layout ");
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(waitFor([this] { return requestCount(QStringLiteral("/v2/issues/%1").arg(kTicketA), "PUT") == 1; }));
        QVERIFY(idle());
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() == kTicketA; }));
        const QString renamed = QStringLiteral("Landing page, second layout");
        QCOMPARE(m_service.lastRequest(QStringLiteral("/v2/issues/%1").arg(kTicketA)).value("json").toObject()
                     .value("name").toString(), renamed);
        QCOMPARE(Globals::instance().ticket(kTicketA)->name(), renamed);
        QVERIFY(waitFor([name, renamed] { return name->text() == renamed; }));
        QCOMPARE(name->savedText(), renamed);
    }

    // A number search that switched "Closed" to "Open" for its ticket gives "Closed" back when
    // the ticket is left.
    void statusFilterRestoredOnLeaving()
    {
        // A is open: the search for its number finds it under "Open".
        QVERIFY(Globals::instance().ticket(kTicketA)->isOpen());
        const int number = Globals::instance().ticket(kTicketA)->number();
        ui().ticketFilter->setCurrentIndex(2);
        form()->onFiltersChanged();
        QVERIFY(idle());
        emit form()->currentTaskBar()->searchTicket(number);
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() == kTicketA; }));
        QVERIFY(idle());
        QCOMPARE(ui().ticketFilter->currentIndex(), 1);
        form()->onLeaveTicketComments();
        QCOMPARE(ui().ticketsStackedWidget->currentWidget(), ui().ticketsListPage);
        QCOMPARE(ui().ticketFilter->currentIndex(), 2);
        QVERIFY(idle());
        // Leaving again from the list changes nothing.
        ui().ticketFilter->setCurrentIndex(1);
        form()->onFiltersChanged();
        form()->onLeaveTicketComments();
        QCOMPARE(ui().ticketFilter->currentIndex(), 1);
    }

    // The channel asks for a screenshot while the timer runs: one instant screenshot goes to
    // the service and its id back on the channel.
    void instantScreenshot()
    {
        QSettings settings;
        settings.beginGroup(LocalService::demoEmail());
        settings.setValue("agreeToScreenshot", true);
        settings.endGroup();
        QVERIFY(entered(kTicketA));
        form()->startStopTimer();
        QVERIFY(form()->timeManager()->isRunning());
        QVERIFY(m_service.emitEvent("instant_screen_request", QJsonObject{}) > 0);
        int screenId = -1;
        QVERIFY(waitFor([this, &screenId] {
            for (const QJsonValue& socket : m_service.sockets()) {
                for (const QJsonValue& event : socket.toObject().value("events").toArray()) {
                    if (event.toObject().value("event").toString() == "instant_screen_done") {
                        const QJsonObject payload = event.toObject().value("args").toArray().first().toObject();
                        screenId = payload.value("data").toObject().value("id_screen").toInt();
                        return true;
                    }
                }
            }
            return false;
        }, 20000));
        QJsonDocument reply;
        QCOMPARE(m_service.apiCall("GET", QStringLiteral("/timers-screens/view?id=%1").arg(screenId), QJsonDocument(),
                                   LocalService::demoToken(), &reply),
                 200);
        QVERIFY2(reply.object().value("screen").toObject().value("is_instant").toBool(), reply.toJson().constData());
        form()->startStopTimer();
        QVERIFY(waitFor([this] { return !form()->timeManager()->isRunning(); }));
    }

    // Escape twice within 750 ms on the categories page goes back: to the open ticket when
    // there is one, else to the list. Escapes further apart stay.
    void categoriesDoubleEscape()
    {
        QVERIFY(entered(kTicketA));
        form()->onManageCategories();
        QWidget* page = ui().manageCategoriesPage;
        QCOMPARE(ui().ticketsStackedWidget->currentWidget(), page);
        QTest::keyClick(page, Qt::Key_Escape);
        QTest::qWait(800);
        QTest::keyClick(page, Qt::Key_Escape);
        QCOMPARE(ui().ticketsStackedWidget->currentWidget(), page);
        QTest::qWait(800);
        QTest::keyClick(page, Qt::Key_Escape);
        QTest::keyClick(page, Qt::Key_Escape);
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() == kTicketA; }));
        QVERIFY(idle());

        form()->onLeaveTicketComments();
        QVERIFY(idle());
        form()->onManageCategories();
        QTest::keyClick(page, Qt::Key_Escape);
        QTest::keyClick(page, Qt::Key_Escape);
        QCOMPARE(ui().ticketsStackedWidget->currentWidget(), ui().ticketsListPage);
        QCOMPARE(form()->currentTicketId(), -1);
    }

    // Double Escape again right after entering a ticket anew: the hint of the last leaving is
    // gone with the page, so the keys leave again. A typing notice shown during a hint stays
    // after the hint's time.
    void doubleEscapeAgainAtOnce()
    {
        QVERIFY(entered(kTicketA));
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_Escape);
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_Escape);
        QCOMPARE(ui().ticketsStackedWidget->currentWidget(), ui().ticketsListPage);
        QVERIFY(entered(kTicketB));
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_Escape);
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_Escape);
        QCOMPARE(ui().ticketsStackedWidget->currentWidget(), ui().ticketsListPage);

        QVERIFY(entered(kTicketA));
        QTest::qWait(800);
        QTest::keyClick(ui().ticketCommentsPage, Qt::Key_Escape);
        auto* status = form()->findChild<QLabel*>("commentEditorStatusFrame");
        QVERIFY(status->isVisible());
        emit form()->commentEditor()->statusShowed(QStringLiteral("Mira Kovacs is typing..."));
        QTest::qWait(800);
        QVERIFY(status->isVisible());
        QCOMPARE(status->findChild<QLabel*>()->text(), QString("Mira Kovacs is typing..."));
        QVERIFY(onDiscussion());
    }

    // Rows of the main form: "No tickets found" for an empty list, one update bar however many
    // updates are found, the avatar badge counting failed hotkeys, the creator hidden for
    // members who are not owners when the form hides.
    void formRows()
    {
        QVERIFY(m_service.queueReply("GET", "/v2/issues", 200, QJsonObject{{"issues", QJsonArray{}}}));
        form()->updateTickets();
        QVERIFY(waitFor([this] { return ui().messageLabel->text() == "No tickets found"; }));
        form()->updateTickets();
        QVERIFY(waitFor([this] { return ui().messageLabel->text().isEmpty(); }));

        QSignalSpy founded(form(), &MainForm::updateFounded);
        form()->onUpdateFound();
        form()->onUpdateFound();
        QCOMPARE(founded.count(), 2);
        QCOMPARE(form()->findChildren<ClickableLabel*>("notificationBar").size(), 1);
        form()->onUpdateNotFound();
        WindowHarness::flushDeletes();
        QCOMPARE(form()->findChildren<ClickableLabel*>("notificationBar").size(), 0);

        // Each failed hotkey adds to the badge; it goes when none fails.
        Settings* settings = Globals::instance().settings();
        const QKeySequence kept = settings->showMainWindowSequence();
        const int failedBefore = settings->failedHotKeysCount();
        const QImage before = ui().avatarLabel->pixmap()->toImage();
        settings->setShowMainWindowSequence(QKeySequence(QString::fromUtf8("Ctrl+Alt+\u00e9")));
        QCOMPARE(settings->failedHotKeysCount(), failedBefore + 1);
        const QImage failed = ui().avatarLabel->pixmap()->toImage();
        QVERIFY(failed != before);
        QVERIFY(!tovi::test::savePicture(ui().avatarLabel, "mainform-avatar-badge").isNull());
        settings->setShowMainWindowSequence(kept);
        QCOMPARE(settings->failedHotKeysCount(), failedBefore);
        QCOMPARE(ui().avatarLabel->pixmap()->toImage(), before);

        // The creator stays for an owner when the form hides, and goes for a member.
        TicketCreator* creator = Globals::instance().ticketCreator();
        creator->show();
        form()->hide();
        QVERIFY(creator->isOffered());
        form()->show();
        User* user = Globals::instance().options()->user();
        makeMember(user);
        QVERIFY(!user->isOwner());
        form()->hide();
        QVERIFY(!creator->isOffered());
        form()->show();
    }

    // A member sees the chip, bug and priority disabled and a read-only name; the star works.
    void memberHeader()
    {
        User* user = Globals::instance().options()->user();
        makeMember(user);
        QVERIFY(entered(kTicketB));
        QVERIFY(!ui().tag->isEnabled());
        QVERIFY(!ui().bug->isEnabled());
        QVERIFY(!ui().priorityLabel->isEnabled());
        QVERIFY(ui().ticketNameLabel->isReadOnly());
        QVERIFY(ui().star->isEnabled());
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "discussion-header-member").isNull());
    }

    // The creator: one ticket per create however many clicks; the ticket opens with the filter
    // that hid it switched; a failed create keeps the form and its tag; without the live channel
    // the create goes out all the same.
    void creator()
    {
        form()->ui().ticketFilter->setCurrentIndex(2);
        form()->onFiltersChanged();
        QVERIFY(idle());
        TicketCreator* creator = Globals::instance().ticketCreator();
        creator->setProject(11);
        creator->setCategories(form()->categoryNames(), form()->categoryIds());
        creator->showStandalone();
        creator->raise();
        QVERIFY(!tovi::test::savePicture(creator, "ticket-creator-empty").isNull());
        QSignalSpy status(creator, &BaseEditor::statusShowed);

        // Without the live channel the create goes out all the same. A failed create keeps
        // subject, text and tag.
        SocketIO* socket = Globals::instance().socket();
        socket->disconnect();
        creator->nameEdit()->setText("Printed invoices");
        creator->descriptionEdit()->setPlainText("The totals are cut off.");
        creator->tagLabel()->setText("Design");
        creator->tagLabel()->show();
        QVERIFY(!tovi::test::savePicture(creator, "ticket-creator-chip").isNull());
        m_service.clearRequests();
        QVERIFY(m_service.queueReply("POST", "/v2/issues", 500, QJsonObject{{"message", "down"}}));
        QTest::mouseClick(creator->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([creator] { return !creator->isCreating(); }));
        QCOMPARE(requestCount("/v2/issues", "POST"), 1);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.last().first().toString(), QString("The ticket was not created: the service answered “down” (error 500)."));
        // A 200 that is not the service's answer (a front's page) does not say the ticket is not
        // there: the project's tickets are read first, and only then is it said not created.
        QVERIFY(m_service.queueReply("POST", "/v2/issues", 200, QStringLiteral("<html><body>Welcome</body></html>")));
        QTest::mouseClick(creator->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([creator] { return !creator->isCreating(); }));
        QCOMPARE(requestCount("/v2/issues", "POST"), 2);
        QCOMPARE(status.count(), 2);
        QCOMPARE(status.last().first().toString(),
                 QString("The ticket was not created: the service's answer does not hold the ticket."));
        socket->connect();
        QVERIFY(waitFor([socket] { return socket->isConnected(); }));
        QVERIFY2(creator->tagLabel()->isVisible(), qPrintable(QString("creator visible %1, label hidden %2, text %3").arg(creator->isVisible()).arg(creator->tagLabel()->isHidden()).arg(creator->tagLabel()->text())));
        QCOMPARE(creator->nameEdit()->text(), QString("Printed invoices"));
        QCOMPARE(creator->descriptionEdit()->toPlainText(), QString("The totals are cut off."));
        QVERIFY(!tovi::test::savePicture(creator, "ticket-creator-error").isNull());

        // A double click makes one ticket, in its tag, and its discussion opens with "Open".
        m_service.clearRequests();
        QTest::mouseClick(creator->sendButton(), Qt::LeftButton);
        QTest::mouseClick(creator->sendButton(), Qt::LeftButton);
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() > 0; }));
        QVERIFY(idle());
        QCOMPARE(requestCount("/v2/issues", "POST"), 1);
        const QJsonObject body = lastCreateBody();
        QCOMPARE(body.value("name").toString(), QString("Printed invoices"));
        QCOMPARE(body.value("id_category").toInt(), 1);
        Ticket* created = Globals::instance().ticket(form()->currentTicketId());
        QVERIFY(created);
        QCOMPARE(created->name(), QString("Printed invoices"));
        QCOMPARE(form()->ui().ticketFilter->currentIndex(), 1);
        QVERIFY(!creator->tagLabel()->isVisible());
        QVERIFY(creator->nameEdit()->text().isEmpty());
        QCOMPARE(ui().number->text(), QString::number(created->number()));
    }

    // The creator's attachments: Create while a picture uploads sends nothing and says why; a
    // picture chosen in the file dialog uploads to the service, goes with the ticket as its
    // first comment's, and the ticket's discussion opens showing it. The chip stays until the
    // ticket exists.
    void creatorAttachment()
    {
        TicketCreator* creator = Globals::instance().ticketCreator();
        // The project whose tags the form holds: the service refuses another project's tag.
        creator->setProject(11);
        creator->setCategories(form()->categoryNames(), form()->categoryIds());
        creator->showStandalone();
        creator->raise();
        QCOMPARE(creator->objectName(), QString("ticketCreator"));
        QCOMPARE(creator->findChild<QTextEdit*>("ticketCreatorText"), creator->descriptionEdit());
        QVERIFY(creator->findChild<QWidget*>("ticketCreatorName") == creator->nameEdit());
        QCOMPARE(creator->attachButton()->objectName(), QString("attachLabel"));
        QCOMPARE(creator->attachmentsWidget()->objectName(), QString("commentEditorAttachmentsWidget"));
        QSignalSpy status(creator, &BaseEditor::statusShowed);
        const QString kUpload = QStringLiteral("/v2/comments/create-attachments");

        // A picture whose upload takes its time: no create meanwhile, and the form says why.
        const QString base = m_service.baseUrl();
        const QJsonObject described{{"id", 9778}, {"file_name", "slow.png"}, {"mime_type", "image/png"}, {"is_image", true},
                                    {"info", QJsonObject{{"file", QJsonObject{{"url", base + "/files/slow.png"}}},
                                                         {"medium", QJsonObject{{"url", base + "/files/slow.png"}}}}}};
        QVERIFY(m_service.queueReply("POST", kUpload, 200,
                                     QJsonObject{{"success", true}, {"comment_files", QJsonArray{described}}}, {}, 3000));
        creator->nameEdit()->setText("Empty chart");
        creator->descriptionEdit()->setFocus();
        QTest::keyClicks(creator->descriptionEdit(), "The chart shows nothing:");
        {
            tovi::test::DialogAnswerer answer(file("slow.png"));
            QTest::mouseClick(creator->attachButton(), Qt::LeftButton);
            QVERIFY(waitFor([&answer] { return answer.fileDialogs() == 1; }));
        }
        QVERIFY(waitFor([this, kUpload] { return !m_service.requests(kUpload).isEmpty(); }));
        QVERIFY(creator->isUploading());
        m_service.clearRequests();
        QTest::mouseClick(creator->sendButton(), Qt::LeftButton);
        QVERIFY(!creator->isCreating());
        QCOMPARE(status.last().first().toString(), QString("Wait for the upload to finish."));
        QVERIFY(creator->statusLabel()->isVisible());
        QVERIFY(!tovi::test::savePicture(creator, "ticket-creator-uploading").isNull());
        QTest::qWait(200);
        QCOMPARE(requestCount("/v2/issues", "POST"), 0);
        QVERIFY(waitFor([creator] { return !creator->isUploading(); }));
        // That picture is not the service's: the form starts again.
        creator->clearData();
        QVERIFY(creator->statusLabel()->isHidden());

        // A real picture, chosen in the dialog.
        creator->nameEdit()->setText("Empty chart");
        creator->descriptionEdit()->setFocus();
        QTest::keyClicks(creator->descriptionEdit(), "The chart shows nothing:");
        m_service.clearRequests();
        {
            tovi::test::DialogAnswerer answer(file("chart.png"));
            QTest::mouseClick(creator->attachButton(), Qt::LeftButton);
            QVERIFY(waitFor([&answer] { return answer.fileDialogs() == 1; }));
        }
        QVERIFY(waitFor([this, kUpload] { return m_service.requests(kUpload).size() == 1; }));
        QVERIFY(waitFor([creator] { return !creator->isUploading(); }, 30000));
        QVERIFY(creator->sendButton()->isEnabled());
        creator->tagLabel()->setText("Design");
        creator->tagLabel()->show();
        QTest::qWait(100);
        QVERIFY(!tovi::test::savePicture(creator, "ticket-creator-attachment").isNull());
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "mainform-list-creator-attachment").isNull());

        QTest::mouseClick(creator->sendButton(), Qt::LeftButton);
        QVERIFY(creator->isCreating());
        QVERIFY(creator->tagLabel()->isVisible());
        QVERIFY(waitFor([this] { return onDiscussion() && form()->currentTicketId() > 0; }, 15000));
        QVERIFY(idle());
        QCOMPARE(requestCount("/v2/issues", "POST"), 1);
        const QJsonObject body = lastCreateBody();
        const QString firstComment = body.value("comment").toObject().value("text").toString();
        QVERIFY2(firstComment.contains("The chart shows nothing:") && firstComment.contains("bu-image"),
                 qPrintable(firstComment));
        Ticket* created = Globals::instance().ticket(form()->currentTicketId());
        QVERIFY(created);
        QCOMPARE(created->name(), QString("Empty chart"));
        QVERIFY(!creator->tagLabel()->isVisible());
        QVERIFY(creator->descriptionEdit()->toPlainText().isEmpty());

        // The service keeps the upload with the first comment, and the discussion shows it.
        QJsonDocument reply;
        QCOMPARE(m_service.apiCall("GET", QStringLiteral("/comments/index?per-page=1000&page=1&number=%1").arg(created->number()),
                                   QJsonDocument(), LocalService::demoToken(), &reply),
                 200);
        const QJsonArray comments = reply.object().value("comments").toArray();
        QCOMPARE(comments.size(), 1);
        const QJsonArray files = comments.first().toObject().value("comment_files").toArray();
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().toObject().value("is_image").toBool());
        QVERIFY(waitFor([this] { return discussionShowsPicture(); }));
        QTest::qWait(300);
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "ticket-creator-created-discussion").isNull());
    }
};

TOVI_TEST_MAIN(TestDiscussionPage)
#include "tst_discussionpage.moc"
