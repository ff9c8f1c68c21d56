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
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/PropertyLabel.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "timetracking/CurrentTaskBar.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBox.h"
#include "widgets/ComboBoxWatchersModel.h"
#include "widgets/CustomQListView.h"
#include "widgets/DropCustom.h"
#include "widgets/DropWatchers.h"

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
// in the discussion and never posted twice.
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
    void cleanup() { m_harness.close(); }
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
        QVERIFY(m_service.queueReply("POST", "/v2/comments/create", 504, QStringLiteral("<html><body>504</body></html>")));
        QSignalSpy cleared(editor(), &BaseEditor::statusCleared);
        editor()->textEdit()->setPlainText(text);
        editor()->onSend();
        const QString notStored =
            QStringLiteral("The comment was not stored: the service's gateway answered with error 504. Send it again.");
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
};

TOVI_TEST_MAIN(TestOpenTicket)
#include "tst_openticket.moc"
