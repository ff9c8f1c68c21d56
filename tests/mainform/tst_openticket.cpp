#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/AppInitAPI.h"
#include "api/BaseAPI.h"
#include "api/CommentsAPI.h"
#include "api/TicketsAPI.h"
#include "comments/CommentEditor.h"
#include "comments/CommentEditorChips.h"
#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentTextEdit.h"
#include "comments/CommentsView.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/TrayActions.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/PropertyLabel.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/Ui_MainForm.h"
#include "shell/LoginForm.h"
#include "shell/MainWindow.h"
#include "shell/Ui_LoginForm.h"
#include "timetracking/CurrentTaskBar.h"
#include "widgets/ButtonLabel.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBox.h"
#include "widgets/ComboBoxWatchersModel.h"
#include "widgets/CustomQListView.h"
#include "widgets/DropCustom.h"
#include "widgets/DropWatchers.h"
#include "widgets/HoveringListView.h"
#include "widgets/LineEditNote.h"

#include <QAction>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QUrlQuery>

using tovi::test::waitFor;

namespace {

// Demo data: tickets 101 (number 1) and 102 (number 2) of project 11 ("Website") are on the
// list's first page; the "Support desk" (project 14) numbers its tickets from 4, ticket 1400 + i
// being number 3 + i.
constexpr int kTicketA = 101;
constexpr int kTicketB = 102;
// Ticket number 31, on the list's second page until a comment makes it the newest of its kind.
constexpr int kFarNumber = 31;
constexpr int kFarTicket = 1428;

} // namespace

// The open ticket stays whole, against the service through the real window: its header's and
// composer's changes work whatever page the list shows; a comment whose answer was lost is found
// in the discussion and never posted twice; a name typed in the header reaches the service or
// waits as the ticket's draft, whatever way the ticket is left; a refused rename says why and
// gives the name back.
class TestOpenTicket : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};

    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    bool onDiscussion() { return ui().ticketsStackedWidget->currentWidget() == ui().ticketCommentsPage; }
    CommentEditor* editor() { return form()->commentEditor(); }

    // Every request of the form has ended and gone.
    bool idle()
    {
        return waitFor([this] {
            WindowHarness::flushDeletes();
            for (BaseAPI* api : form()->findChildren<BaseAPI*>()) {
                if (api->isBusy() || api->queuedCalls() > 0)
                    return false;
            }
            return !m_harness.window()->appInitApi()->isBusy() && !form()->isRefreshPending() && !form()->pageFinder();
        });
    }
    bool entered(int ticketId)
    {
        form()->onEnterTicketComments(ticketId);
        return waitFor([this, ticketId] {
            return onDiscussion() && form()->currentTicketId() == ticketId && !form()->commentsApi()->isBusy()
                   && ui().commentEditor && ui().commentEditor->isVisible();
        }) && idle();
    }
    int requestCount(const QString& path, const QString& method) { return m_service.requests(path, method).size(); }
    QJsonObject lastBody(const QString& path) { return m_service.lastRequest(path).value("json").toObject(); }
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
    // Rows of the open discussion that show this text.
    int shownCopies(const QString& text)
    {
        int rows = 0;
        for (int i = 0; i < form()->comments()->count(); ++i)
            rows += static_cast<Comment*>(form()->comments()->at(i))->text().contains(text);
        return rows;
    }
    bool listed(int ticketId) { return Globals::instance().tickets()->indexOf(ticketId) != -1; }
    // The ticket's name as the service keeps it.
    QString serviceName(int ticketId)
    {
        bool ok = false;
        const QJsonArray issues =
            m_service.api("GET", "/issues", {}, QUrlQuery{{"per-page", "100"}}, &ok).object().value("issues").toArray();
        for (const QJsonValue& issue : issues) {
            if (issue.toObject().value("id").toInt() == ticketId)
                return issue.toObject().value("name").toString();
        }
        return {};
    }
    // The label under the header's name field, while it shows.
    QLabel* nameNotice()
    {
        for (QLabel* label : m_harness.window()->findChildren<QLabel*>("nameLimitNotice")) {
            if (label->isVisible() && ui().ticketCommentsPage->isAncestorOf(label))
                return label;
        }
        return nullptr;
    }
    QString standingStatus()
    {
        auto* label = ui().ticketCommentsPage->findChild<QLabel*>("commentEditorStatusFrame");
        if (!label || !label->isVisible())
            return {};
        const QList<QLabel*> texts = label->findChildren<QLabel*>();
        return texts.isEmpty() ? QString() : texts.first()->text();
    }

    // The road the user took: a number search opens ticket 31 from the list's second page, and a
    // comment sent to it makes it the newest of its kind, on the first page; the list, read again
    // on its second page, no longer holds it while its discussion stays open.
    bool openOffTheList()
    {
        if (form()->keywordSearchMode() == 0)
            form()->keywordSearchToggled();
        ui().keywordLineEdit->setText(QString::number(kFarNumber));
        emit ui().keywordLineEdit->returnPressed();
        if (!waitFor([this] {
                return onDiscussion() && form()->currentTicketId() == kFarTicket && ui().commentEditor
                       && ui().commentEditor->isVisible();
            })
            || !idle()) {
            qWarning() << "ticket" << kFarNumber << "did not open";
            return false;
        }
        if (form()->ticketsApi()->currentPage() != 2 || !listed(kFarTicket)) {
            qWarning() << "ticket" << kFarNumber << "opened from page" << form()->ticketsApi()->currentPage();
            return false;
        }
        editor()->textEdit()->setPlainText(QStringLiteral("Moves it to the first page"));
        editor()->onSend();
        if (!waitFor([this] { return !editor()->isSending() && editor()->textEdit()->toPlainText().isEmpty(); })
            || !waitFor([this] { return !listed(kFarTicket); }) || !idle()) {
            qWarning() << "the list still holds ticket" << kFarNumber << "on page" << form()->ticketsApi()->currentPage();
            return false;
        }
        return onDiscussion() && form()->currentTicketId() == kFarTicket && ui().number->text() == QString::number(kFarNumber);
    }

    // The window takes the keys (a sign-out's pages may have left none active).
    void activate()
    {
        m_harness.window()->activateWindow();
        if (!waitFor([this] { return QApplication::activeWindow() == m_harness.window(); }, 2000))
            QApplication::setActiveWindow(m_harness.window());
    }
    // Signs in again through the sign-in page, as the user would.
    bool signInAgain()
    {
        const Ui_LoginForm& login = m_harness.window()->loginForm()->ui();
        login.emailLineEdit->setText(LocalService::demoEmail());
        login.passwordLineEdit->setText(LocalService::demoPassword());
        QTest::mouseClick(login.loginButton, Qt::LeftButton);
        return m_harness.waitSignedIn() && waitFor([] { return Globals::instance().ticket(kTicketA) != nullptr; }) && idle();
    }
    bool clickProject(int projectId)
    {
        HoveringListView* view = ui().projectsListView;
        const QModelIndex index = m_harness.projectRow(projectId);
        if (!index.isValid())
            return false;
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
        return true;
    }
    // The header's name field, the name typed into it as the user types it, the field keeping
    // the focus.
    void typeName(const QString& name)
    {
        TicketNameEditCompleter* field = ui().ticketNameLabel;
        // The header stands over the discussion's first row: in sight, where the user clicks it.
        ui().commentsView->scrollToTop();
        QVERIFY(waitFor([this] { return ui().commentsControlBarWidget->y() >= 0; }));
        activate();
        field->setFocus(Qt::MouseFocusReason);
        QVERIFY(waitFor([field] { return field->hasFocus(); }));
        field->selectAll();
        QTest::keyClicks(field, name);
        QCOMPARE(field->text(), name);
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
        QVERIFY(waitFor([] { return Globals::instance().ticket(kTicketA) && Globals::instance().ticket(kTicketB); }));
        QVERIFY(idle());
    }
    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
    }
    void cleanupTestCase() { m_harness.stop(); }

    // Every change of the header and the composer's chips reaches the service for the open
    // ticket after the list let it go, and the page shows what the service answered.
    void changesOffTheList_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::newRow("star") << "star" << "/v2/issues/starred" << "is_starred";
        QTest::newRow("bug") << "bug" << "/v2/issues/1428" << "is_bug";
        QTest::newRow("priority") << "priority" << "/v2/issues/priority" << "priority_weight";
        QTest::newRow("category") << "category" << "/v2/issues/1428" << "id_category";
        QTest::newRow("name") << "name" << "/v2/issues/1428" << "name";
        QTest::newRow("status") << "status" << "/v2/issues/status" << "status";
        QTest::newRow("assignee") << "assignee" << "/v2/issues/assign" << "id_assigned_user";
        QTest::newRow("watchers") << "watchers" << "/v2/issues/watchers" << "";
        QTest::newRow("due date") << "due date" << "/v2/issues/due-on" << "dta_due_on";
        QTest::newRow("section star") << "section star" << "/v2/issues/starred" << "is_starred";
    }
    void changesOffTheList()
    {
        QFETCH(QString, change);
        QFETCH(QString, path);
        QFETCH(QString, key);
        QVERIFY(openOffTheList());
        CommentEditorChips* chips = editor()->chips();
        m_service.clearRequests();
        if (change == "star") {
            const QString before = ui().star->text();
            QTest::mouseClick(ui().star, Qt::LeftButton);
            QVERIFY(waitFor([this, before] { return ui().star->text() != before; }));
        } else if (change == "bug") {
            QTest::mouseClick(ui().bug, Qt::LeftButton);
        } else if (change == "priority") {
            QTest::keyClick(ui().ticketCommentsPage, Qt::Key_3, Qt::AltModifier);
        } else if (change == "category") {
            QVERIFY(ui().tag->isVisibleTo(ui().commentsControlBarWidget));
            QTest::mouseClick(ui().tag, Qt::LeftButton);
            QVERIFY(waitFor([this] { return ui().tag->isHidden(); }));
        } else if (change == "name") {
            typeName(QStringLiteral("Renamed while off the list"));
            QTest::keyClick(ui().ticketNameLabel, Qt::Key_Return);
            QVERIFY(waitFor([this] { return ui().ticketNameLabel->savedText() == "Renamed while off the list"; }));
        } else if (change == "status") {
            chips->createDropStatus();
            QVERIFY(waitFor([chips] { return chips->statusPopup() != nullptr; }));
            emit chips->statusPopup()->currentIndexChanged(2);
            QVERIFY(waitFor([chips] { return chips->statusLabel()->text() == "CLOSED"; }));
        } else if (change == "assignee") {
            chips->createDropAssign();
            QVERIFY(waitFor([chips] { return chips->assignPopup() != nullptr; }));
            emit chips->assignPopup()->currentIndexChanged(0);
            QVERIFY(waitFor([chips] { return chips->isAssigned(); }));
        } else if (change == "watchers") {
            const int before = chips->watcherCount();
            chips->createDropWatchers();
            QVERIFY(waitFor([chips] { return chips->watchersPopup() != nullptr; }));
            auto* model = qobject_cast<ComboBoxWatchersModel*>(chips->watchersPopup()->view()->model());
            QVERIFY(model);
            model->toggle(1);
            QVERIFY(waitFor([chips, before] { return chips->watcherCount() == before - 1; }));
        } else if (change == "due date") {
            // Only an assigned ticket takes a date: assigned first, off the list as well.
            chips->createDropAssign();
            QVERIFY(waitFor([chips] { return chips->assignPopup() != nullptr; }));
            emit chips->assignPopup()->currentIndexChanged(0);
            QVERIFY(waitFor([chips] { return chips->isAssigned(); }));
            chips->showDueOnCalendar();
            QVERIFY(waitFor([chips] { return chips->dueOnCalendar() != nullptr; }));
            emit chips->dueOnCalendar()->clicked(QDate(2031, 1, 2));
            QVERIFY(waitFor([chips] { return chips->dueOnLabel()->text() == "DUE ON: 2 JAN"; }));
        } else if (change == "section star") {
            // The first section of the discussion: the ticket's description.
            CommentItem item;
            QAbstractItemModel* rows = ui().commentsView->model();
            for (int row = 0; row < rows->rowCount() && item.dataUid.isEmpty(); ++row)
                item = rows->index(row, 0).data(Qt::UserRole).value<CommentItem>();
            QVERIFY(item.comment && !item.dataUid.isEmpty());
            emit static_cast<CommentItemCacheDelegate*>(ui().commentsView->itemDelegate())->commentStar(item);
            QVERIFY(waitFor([this] { return ui().star->text() == QString(QChar(0xE811)); }));
        }
        QVERIFY(waitFor([this, path] { return requestCount(path, "PUT") == 1; }));
        QVERIFY(idle());
        if (!key.isEmpty())
            QVERIFY2(lastBody(path).contains(key), qPrintable(QJsonDocument(lastBody(path)).toJson()));
        if (path.contains("?") || path.endsWith("starred") || path.endsWith("priority"))
            QCOMPARE(m_service.lastRequest(path).value("query").toObject().value("id").toString(), QString::number(kFarTicket));
        // Still its page, its header and its composer.
        QVERIFY(onDiscussion());
        QCOMPARE(form()->currentTicketId(), kFarTicket);
        QCOMPARE(ui().number->text(), QString::number(kFarNumber));
        QCOMPARE(editor()->ticketId(), kFarTicket);
        if (change == "star")
            QCOMPARE(ui().star->text(), QString(QChar(0xE811)));

        // The categories page and back by double Escape: the ticket's page again, as the service
        // left it.
        form()->onManageCategories();
        QVERIFY(waitFor([this] { return ui().ticketsStackedWidget->currentWidget() == ui().manageCategoriesPage; }));
        QTest::keyClick(ui().manageCategoriesPage, Qt::Key_Escape);
        QTest::keyClick(ui().manageCategoriesPage, Qt::Key_Escape);
        QVERIFY(waitFor([this] {
            return onDiscussion() && form()->currentTicketId() == kFarTicket && ui().commentEditor->isVisible();
        }));
        QVERIFY(idle());
        QCOMPARE(ui().number->text(), QString::number(kFarNumber));
        if (change == "star" || change == "section star")
            QCOMPARE(ui().star->text(), QString(QChar(0xE811)));
        else if (change == "name")
            QCOMPARE(ui().ticketNameLabel->text(), QString("Renamed while off the list"));
        else if (change == "category")
            QVERIFY(ui().tag->isHidden());
        else if (change == "status")
            QCOMPARE(chips->statusLabel()->text(), QString("CLOSED"));
    }

    // A comment the service stored but whose answer was lost, on a ticket the list does not
    // hold: the discussion is read, the comment shows once, the composer is empty, and Send posts
    // nothing more.
    void lostAnswerOffTheList()
    {
        QVERIFY(openOffTheList());
        const QString text = QStringLiteral("Stored while its answer was lost");
        const QString path = QStringLiteral("/v2/comments/create");
        QVERIFY(m_service.queueReplyAfterHandling("POST", path, 504, QStringLiteral("<html><body>504</body></html>")));
        m_service.clearRequests();
        QSignalSpy shown(editor(), &BaseEditor::statusShowed);
        editor()->textEdit()->setPlainText(text);
        editor()->onSend();
        QVERIFY(waitFor([this] { return !editor()->isSending(); }));
        QVERIFY(idle());
        QCOMPARE(requestCount(path, "POST"), 1);
        QVERIFY(requestCount("/v2/comments/index", "GET") >= 1);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.isEmpty() ? QString() : shown.last().first().toString()));
        QVERIFY(editor()->textEdit()->toPlainText().isEmpty());
        QVERIFY(waitFor([this, text] { return shownCopies(text) == 1; }));
        editor()->onSend();
        QVERIFY(idle());
        QCOMPARE(requestCount(path, "POST"), 1);
        QCOMPARE(storedCopies(kFarNumber, text), 1);
    }

    // A lost answer whose discussion cannot be read (refused, failing, another ticket's comments):
    // "may have been stored", never "not stored"; the notice stays until the user acts; before
    // the next Send goes the discussion is read again, and a comment stored after all shows and
    // is not posted again, one not stored is posted once.
    void unreadableAfterLostAnswer_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<bool>("stored");
        QTest::newRow("another ticket's comments, stored") << "foreign" << true;
        QTest::newRow("another ticket's comments, not stored") << "foreign" << false;
        QTest::newRow("refused, stored") << "500" << true;
        QTest::newRow("not JSON, stored") << "not JSON" << true;
        QTest::newRow("refused, not stored") << "500" << false;
    }
    void unreadableAfterLostAnswer()
    {
        QFETCH(QString, read);
        QFETCH(bool, stored);
        QVERIFY(entered(kTicketB));
        const QString text = QStringLiteral("Whether it was stored is not known");
        const QString path = QStringLiteral("/v2/comments/create");
        const QJsonValue page(QStringLiteral("<html><body>504</body></html>"));
        QVERIFY(stored ? m_service.queueReplyAfterHandling("POST", path, 504, page)
                       : m_service.queueReply("POST", path, 504, page));
        // Every read fails the same way until the user acts.
        bool ok = false;
        const QJsonObject otherTickets =
            m_service.api("GET", "/comments/index", {}, QUrlQuery{{"number", "1"}}, &ok).object();
        QVERIFY(ok);
        if (read == "foreign")
            QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 200, otherTickets, {}, 0, -1));
        else if (read == "500")
            QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 500, QJsonObject{{"message", "also down"}}, {}, 0, -1));
        else
            QVERIFY(m_service.queueReply("GET", "/v2/comments/index", 200, QStringLiteral("<html>Maintenance</html>"), {}, 0, -1));
        m_service.clearRequests();
        QSignalSpy shown(editor(), &BaseEditor::statusShowed);
        QSignalSpy cleared(editor(), &BaseEditor::statusCleared);
        editor()->textEdit()->setPlainText(text);
        editor()->onSend();
        QVERIFY(waitFor([this] { return !editor()->isSending(); }));
        QVERIFY(waitFor([&shown] { return !shown.isEmpty(); }));
        const QString unknown = QStringLiteral(
            "The comment may have been stored: the service's gateway answered with error 504, and the discussion could "
            "not be read. Look at the discussion before sending it again.");
        QCOMPARE(shown.last().first().toString(), unknown);
        QCOMPARE(editor()->textEdit()->toPlainText(), text);
        // It stays past the time a refusal shows for, while nothing tells more.
        QTest::qWait(BaseEditor::kStatusTimeoutMs + 1000);
        QCOMPARE(cleared.count(), 0);
        QCOMPARE(standingStatus(), unknown);
        for (const QVariantList& said : shown)
            QVERIFY2(!said.first().toString().startsWith("The comment was not stored"), qPrintable(said.first().toString()));
        QVERIFY(!tovi::test::savePicture(m_harness.window(), QStringLiteral("comment-notice-unknown-%1").arg(QTest::currentDataTag()))
                     .isNull());

        // The service answers again: Send reads the discussion first.
        QVERIFY(m_service.clearReplies());
        const int reads = requestCount("/v2/comments/index", "GET");
        editor()->onSend();
        QVERIFY(waitFor([this] { return !editor()->isSending() && editor()->textEdit()->toPlainText().isEmpty(); }));
        QVERIFY(idle());
        QVERIFY(requestCount("/v2/comments/index", "GET") > reads);
        QCOMPARE(requestCount(path, "POST"), stored ? 1 : 2);
        QCOMPARE(storedCopies(2, text), 1);
        QVERIFY(waitFor([this, text] { return shownCopies(text) == 1; }));
        if (stored)
            QVERIFY(!tovi::test::savePicture(m_harness.window(), QStringLiteral("comment-notice-stored-after-all-%1").arg(read))
                         .isNull());
    }

    // A lost answer whose check says the comment is not there: the notice asks to send it again
    // and stays until the user does.
    void notStoredNoticeStays()
    {
        QVERIFY(entered(kTicketB));
        const QString text = QStringLiteral("Not stored, said so until sent");
        QVERIFY(m_service.queueReply("POST", "/v2/comments/create", 502, QStringLiteral("<html><body>502</body></html>")));
        QSignalSpy cleared(editor(), &BaseEditor::statusCleared);
        editor()->textEdit()->setPlainText(text);
        editor()->onSend();
        const QString notStored =
            QStringLiteral("The comment was not stored: the service's gateway answered with error 502. Send it again.");
        QVERIFY(waitFor([this, notStored] { return standingStatus() == notStored; }));
        QTest::qWait(BaseEditor::kStatusTimeoutMs + 1000);
        QCOMPARE(standingStatus(), notStored);
        QCOMPARE(cleared.count(), 0);
        QVERIFY(!tovi::test::savePicture(m_harness.window(), "comment-notice-not-stored").isNull());
        editor()->onSend();
        QVERIFY(waitFor([this] { return !editor()->isSending() && editor()->textEdit()->toPlainText().isEmpty(); }));
        QVERIFY(idle());
        QVERIFY(standingStatus().isEmpty());
        QCOMPARE(storedCopies(2, text), 1);
    }

    // A name typed in the header and not sent by leaving the field: whatever way the user leaves
    // the ticket, it reaches the service, or it waits as the ticket's draft and the header shows
    // it, saying why, when the ticket is opened again.
    void typedNameNeverDropped_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("another ticket") << "another ticket" << "sent";
        QTest::newRow("another project's icon") << "project" << "sent";
        QTest::newRow("its own project's icon") << "own project" << "sent";
        QTest::newRow("a number search") << "search" << "sent";
        QTest::newRow("a filter") << "filter" << "kept";
        QTest::newRow("the categories page") << "categories" << "sent";
        QTest::newRow("double Escape") << "escape" << "sent";
        QTest::newRow("sign-out, the service refusing") << "sign-out" << "draft";
        QTest::newRow("quit, the service refusing") << "quit" << "draft";
        QTest::newRow("quit") << "quit" << "sent";
    }
    void typedNameNeverDropped()
    {
        QFETCH(QString, way);
        QFETCH(QString, outcome);
        QVERIFY(entered(kTicketA));
        const QString path = QStringLiteral("/v2/issues/%1").arg(kTicketA);
        const QString typed = QStringLiteral("Landing page layout, END201");
        typeName(typed);
        m_service.clearRequests();
        // A draft is what the service did not take.
        if (outcome == "draft")
            QVERIFY(m_service.queueReply("PUT", path, 500, QJsonObject{{"message", "Database is down"}}, {}, 0, -1));
        if (way == "another ticket") {
            form()->onEnterTicketComments(kTicketB);
        } else if (way == "project") {
            QVERIFY(clickProject(12));
        } else if (way == "own project") {
            if (form()->currentProjectId() != 11)
                QSKIP("the first project is not current");
            QVERIFY(clickProject(11));
        } else if (way == "search") {
            emit form()->currentTaskBar()->searchTicket(2);
        } else if (way == "filter") {
            ui().ticketFilter->setCurrentIndex(ui().ticketFilter->currentIndex() == 0 ? 1 : 0);
            form()->onFiltersChanged();
        } else if (way == "categories") {
            QVERIFY(waitFor([this] { return ui().editTags->isVisible(); }));
            QTest::mouseClick(ui().editTags, Qt::LeftButton);
            QVERIFY(waitFor([this] { return ui().ticketsStackedWidget->currentWidget() == ui().manageCategoriesPage; }));
        } else if (way == "escape") {
            QTest::keyClick(ui().ticketNameLabel, Qt::Key_Escape);
            QTest::keyClick(ui().ticketNameLabel, Qt::Key_Escape);
            QVERIFY(waitFor([this] { return ui().ticketsStackedWidget->currentWidget() == ui().ticketsListPage; }));
        } else if (way == "sign-out") {
            Globals::instance().trayActions()->logoutAction()->trigger();
            QVERIFY(m_harness.waitLoginPage());
            WindowHarness::flushDeletes();
        } else if (way == "quit") {
            m_harness.close();
        }

        if (outcome == "sent") {
            QVERIFY(waitFor([this, path] { return requestCount(path, "PUT") == 1; }));
            if (way == "quit") {
                // The next session finds the ticket renamed: nothing is left to say.
                QVERIFY(waitFor([this, typed] { return serviceName(kTicketA) == typed; }));
                m_harness.open();
                QVERIFY(m_harness.waitSignedIn());
                QVERIFY(waitFor([] { return Globals::instance().ticket(kTicketA) != nullptr; }));
            }
            QVERIFY(idle());
            QCOMPARE(lastBody(path).value("name").toString(), typed);
            QCOMPARE(serviceName(kTicketA), typed);
            // Opened again where the list holds it, it shows the name.
            if (listed(kTicketA)) {
                QVERIFY(entered(kTicketA));
                QCOMPARE(ui().ticketNameLabel->text(), typed);
                QVERIFY(!ui().ticketNameLabel->isTextChanged());
                QVERIFY(!nameNotice());
            }
            return;
        }
        if (outcome == "kept") {
            QVERIFY(idle());
            QVERIFY(onDiscussion());
            QCOMPARE(ui().ticketNameLabel->text(), typed);
            QTest::keyClick(ui().ticketNameLabel, Qt::Key_Return);
            QVERIFY(waitFor([this, path] { return requestCount(path, "PUT") == 1; }));
            QCOMPARE(lastBody(path).value("name").toString(), typed);
            return;
        }
        // A draft: the service did not take it; the next session shows it on the ticket, and Enter
        // sends it.
        if (way == "quit") {
            m_harness.open();
            QVERIFY(m_harness.waitSignedIn());
            QVERIFY(waitFor([] { return Globals::instance().ticket(kTicketA) != nullptr; }));
            QVERIFY(idle());
        } else {
            QVERIFY(signInAgain());
        }
        QCOMPARE(serviceName(kTicketA), QString("Landing page layout"));
        QVERIFY(m_service.clearReplies());
        m_service.clearRequests();
        QVERIFY(entered(kTicketA));
        TicketNameEditCompleter* field = ui().ticketNameLabel;
        QCOMPARE(field->text(), typed);
        QVERIFY(field->isTextChanged());
        QVERIFY(nameNotice());
        QCOMPARE(nameNotice()->text(), QString("This name was typed before the last sign-out or quit and is not saved yet. "
                                               "Press Enter to send it."));
        QVERIFY(!tovi::test::savePicture(m_harness.window(), QStringLiteral("name-draft-after-%1").arg(way)).isNull());
        ui().commentsView->scrollToTop();
        QVERIFY(waitFor([this] { return ui().commentsControlBarWidget->y() >= 0; }));
        activate();
        field->setFocus(Qt::MouseFocusReason);
        QVERIFY2(waitFor([field] { return field->hasFocus(); }),
                 qPrintable(QString("focus on %1, active %2")
                                .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none")
                                .arg(QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : "none")));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitFor([this, path] { return requestCount(path, "PUT") == 1; }));
        QVERIFY(idle());
        QCOMPARE(lastBody(path).value("name").toString(), typed);
        QVERIFY(waitFor([field, typed] { return field->savedText() == typed; }));
        QVERIFY(!nameNotice());
    }

    // A rename the service refuses, or that never reaches it, says why under the name, as a
    // comment's failure does, and gives the typed name back: Enter sends it again.
    void refusedRenameSaysWhy_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QJsonValue>("body");
        QTest::addColumn<QString>("reason");
        QTest::newRow("500 with its message")
            << 500 << QJsonValue(QJsonObject{{"name", "Internal Server Error"}, {"message", "Database is down"}, {"status", 500}})
            << "the service answered “Database is down” (error 500)";
        QTest::newRow("403 with its message") << 403 << QJsonValue(QJsonObject{{"message", "Only owners rename tickets"}})
                                              << "the service answered “Only owners rename tickets” (error 403)";
        QTest::newRow("200 without the ticket") << 200 << QJsonValue(QJsonObject{{"ok", true}})
                                                << "the service's answer does not hold the ticket";
        QTest::newRow("200, a front's page") << 200 << QJsonValue("<html><body>Welcome</body></html>")
                                             << "the service's answer does not hold the ticket";
        QTest::newRow("connection closed") << 0 << QJsonValue() << "the connection was lost before the service answered";
    }
    void refusedRenameSaysWhy()
    {
        QFETCH(int, status);
        QFETCH(QJsonValue, body);
        QFETCH(QString, reason);
        QVERIFY(entered(kTicketA));
        const QString path = QStringLiteral("/v2/issues/%1").arg(kTicketA);
        const QString before = ui().ticketNameLabel->text();
        if (status == 0)
            QVERIFY(m_service.queueDrop("PUT", path, 0, -1));
        else
            QVERIFY(m_service.queueReply("PUT", path, status, body));
        m_service.clearRequests();
        const QString typed = QStringLiteral("Landing page, third layout");
        typeName(typed);
        QTest::keyClick(ui().ticketNameLabel, Qt::Key_Return);
        QVERIFY(waitFor([this, path] { return requestCount(path, "PUT") >= 1; }));
        QVERIFY(idle());
        TicketNameEditCompleter* field = ui().ticketNameLabel;
        QVERIFY(waitFor([this] { return nameNotice() != nullptr; }));
        QCOMPARE(nameNotice()->text(), QStringLiteral("The name was not saved: %1. Press Enter to send it again.").arg(reason));
        QCOMPARE(field->text(), typed);
        QCOMPARE(field->savedText(), before);
        QCOMPARE(Globals::instance().ticket(kTicketA)->name(), before);
        // Under the header, inside the window, readable.
        QLabel* notice = nameNotice();
        const QRect header(ui().commentsControlBarWidget->mapTo(m_harness.window(), QPoint(0, 0)),
                           ui().commentsControlBarWidget->size());
        const QRect place(notice->mapTo(m_harness.window(), QPoint(0, 0)), notice->size());
        QVERIFY(!tovi::test::savePicture(m_harness.window(), QStringLiteral("rename-failed-%1").arg(QTest::currentDataTag()))
                     .isNull());
        QVERIFY(place.top() >= header.bottom() - 1);
        QVERIFY(m_harness.window()->rect().contains(place));
        // The discussion scrolled to its end takes the header out of sight: the notice stays in it.
        ui().commentsView->scrollToBottom();
        QVERIFY(waitFor([this] { return ui().commentsControlBarWidget->geometry().bottom() < 0; }));
        QVERIFY(nameNotice());
        QVERIFY(ui().ticketCommentsPage->rect().contains(nameNotice()->geometry()));
        QVERIFY(!tovi::test::savePicture(m_harness.window(), QStringLiteral("rename-failed-scrolled-%1").arg(QTest::currentDataTag()))
                     .isNull());
        ui().commentsView->scrollToTop();
        QVERIFY(waitFor([this] { return ui().commentsControlBarWidget->y() >= 0; }));

        // Sent again, it is saved.
        QVERIFY(m_service.clearReplies());
        m_service.clearRequests();
        QVERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(waitFor([this, path] { return requestCount(path, "PUT") == 1; }));
        QVERIFY(idle());
        QCOMPARE(lastBody(path).value("name").toString(), typed);
        QVERIFY(waitFor([field, typed] { return field->savedText() == typed && field->text() == typed; }));
        QVERIFY(!nameNotice());
    }

    // A refused rename of a ticket the user has left waits as that ticket's draft: the header says
    // why when the ticket is opened again.
    void refusedRenameOfATicketLeft()
    {
        QVERIFY(entered(kTicketA));
        const QString path = QStringLiteral("/v2/issues/%1").arg(kTicketA);
        QVERIFY(m_service.queueReply("PUT", path, 500, QJsonObject{{"message", "Database is down"}}, {}, 800));
        const QString typed = QStringLiteral("Renamed on the way out");
        typeName(typed);
        QVERIFY(entered(kTicketB));
        QVERIFY(waitFor([this, path] { return requestCount(path, "PUT") == 1; }));
        QVERIFY(idle());
        QVERIFY(!nameNotice());
        QCOMPARE(ui().ticketNameLabel->text(), Globals::instance().ticket(kTicketB)->name());
        QVERIFY(entered(kTicketA));
        QCOMPARE(ui().ticketNameLabel->text(), typed);
        QVERIFY(nameNotice());
        QCOMPARE(nameNotice()->text(), QString("The name was not saved: the service answered “Database is down” (error 500). "
                                               "Press Enter to send it again."));
        // Sent again, it is saved: nothing is left for the window's end to send.
        m_service.clearRequests();
        ui().commentsView->scrollToTop();
        QVERIFY(waitFor([this] { return ui().commentsControlBarWidget->y() >= 0; }));
        activate();
        ui().ticketNameLabel->setFocus(Qt::MouseFocusReason);
        QVERIFY(waitFor([this] { return ui().ticketNameLabel->hasFocus(); }));
        QTest::keyClick(ui().ticketNameLabel, Qt::Key_Return);
        QVERIFY(waitFor([this, typed] { return ui().ticketNameLabel->savedText() == typed; }));
        QCOMPARE(requestCount(path, "PUT"), 1);
        QVERIFY(!nameNotice());
    }

    // Left, the header's name is read from its start again, whatever its length.
    void nameFromItsStartWhenLeft()
    {
        const QString name = QStringLiteral("A name far longer than the header is wide, so that its end and its start "
                                            "cannot show together");
        m_harness.close();
        bool patched = false;
        m_service.control("PATCH", QStringLiteral("/tickets/%1").arg(kTicketA), QJsonDocument(QJsonObject{{"name", name}}),
                          {}, &patched);
        QVERIFY(patched);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([] { return Globals::instance().ticket(kTicketA) != nullptr; }));
        QVERIFY(idle());
        QVERIFY(entered(kTicketA));
        ui().commentsView->scrollToTop();
        QVERIFY(waitFor([this] { return ui().commentsControlBarWidget->y() >= 0; }));
        TicketNameEditCompleter* field = ui().ticketNameLabel;
        QCOMPARE(field->text(), name);
        m_service.clearRequests();
        activate();
        field->setFocus(Qt::MouseFocusReason);
        QVERIFY(waitFor([field] { return field->hasFocus(); }));
        QTest::keyClick(field, Qt::Key_End);
        QCOMPARE(field->cursorPosition(), int(name.size()));
        editor()->textEdit()->setFocus();
        QVERIFY(waitFor([field] { return !field->hasFocus(); }));
        QCOMPARE(field->cursorPosition(), 0);
        QVERIFY(idle());
        QCOMPARE(requestCount(QStringLiteral("/v2/issues/%1").arg(kTicketA), "PUT"), 0);
    }
};

TOVI_TEST_MAIN(TestOpenTicket)
#include "tst_openticket.moc"
