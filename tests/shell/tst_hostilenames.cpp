#include "DiscussionDriver.h"
#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/TicketsAPI.h"
#include "comments/CommentEditor.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/TicketCard.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/TimeManager.h"
#include "shell/MainWindow.h"
#include "widgets/HoveringListView.h"
#include "widgets/UiMetrics.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStackedWidget>

using tovi::test::waitFor;

namespace {

constexpr int kProject = 11;

} // namespace

// A ticket and a member whose names are built to hurt, from the local service, in the real
// window: the ticket's card opens its discussion like any other card.
class TestHostileNames : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    DiscussionDriver m_driver{m_harness};
    int m_ticketId = -1;
    int m_memberId = -1;

    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    bool shot(const QString& name) { return WindowHarness::shot(m_harness.window(), "hostilenames-" + name); }

    QModelIndex ticketRow(int ticketId)
    {
        TicketsModel* model = form()->ticketsModel();
        for (int i = 0; i < model->rowCount(); ++i) {
            auto* ticket = model->index(i).data(TicketsModel::TicketRole).value<Ticket*>();
            if (ticket && ticket->id() == ticketId)
                return model->index(i);
        }
        return QModelIndex();
    }

    bool onList()
    {
        return ui().ticketsStackedWidget->currentWidget() == ui().ticketsListPage;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_driver.isOpen());
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
        QVERIFY(m_harness.reset(true));
        bool ok = false;
        m_memberId = m_service.control("POST", "/users", QJsonDocument(QJsonObject{{"company", "tovi-demo"}, {"count", 1}}),
                                       {}, &ok)
                         .object().value("ids").toArray().at(0).toInt();
        QVERIFY(ok && m_memberId > 0);
        m_service.control("PATCH", QStringLiteral("/users/%1").arg(m_memberId),
                          QJsonDocument(QJsonObject{{"name", tovi::test::hostileMemberName()}}), {}, &ok);
        QVERIFY(ok);
        m_ticketId = m_service.control("POST", "/tickets", QJsonDocument(QJsonObject{{"id_project", kProject}, {"count", 1}}),
                                       {}, &ok)
                         .object().value("ids").toArray().at(0).toInt();
        QVERIFY(ok && m_ticketId > 0);
        // Written by the member, assigned to them, described with the same name.
        m_service.control("PATCH", QStringLiteral("/tickets/%1").arg(m_ticketId),
                          QJsonDocument(QJsonObject{{"name", tovi::test::hostileTicketName()},
                                                    {"description", tovi::test::hostileTicketName()},
                                                    {"id_user", m_memberId},
                                                    {"id_assigned_user", m_memberId},
                                                    {"priority_weight", 29},
                                                    {"dta_create", "2024-06-01 08:00:00"},
                                                    {"dta_last_event", "2030-01-01 08:00:00"}}),
                          {}, &ok);
        QVERIFY(ok);
        QVERIFY(m_service.postCommentAs(m_memberId, m_ticketId, "<div>A comment of the member.</div>") > 0);

        // Tracking starts without the consent question.
        QSettings settings;
        settings.setValue(LocalService::demoEmail() + "/agreeToScreenshot", true);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return form()->currentProjectId() == kProject && ticketRow(m_ticketId).isValid(); }));
    }

    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase() { m_harness.stop(); }

    // A press on the card's title line and on its description opens the ticket, as it does on
    // any other card; once it is the ticket worked on, so does a press on its bottom line.
    void cardOpensItsTicket_data()
    {
        QTest::addColumn<QString>("part");
        QTest::newRow("title") << "name";
        QTest::newRow("description") << "description";
        QTest::newRow("bottom line, worked on") << "date";
    }
    void cardOpensItsTicket()
    {
        QFETCH(QString, part);
        if (part == QLatin1String("date")) {
            // The bottom line opens the ticket worked on while the timer runs: started on its page.
            QVERIFY(m_driver.isDiscussionShown(m_ticketId));
            m_driver.click(static_cast<QWidget*>(form()->currentTaskBar()->startButton()));
            QVERIFY(waitFor([this] { return form()->timeManager()->isRunning(); }));
            QVERIFY(Globals::instance().isTimerStarted());
        }
        // Back to the list by the project's row: the page's double Escape is for the page's tests.
        if (!onList())
            QVERIFY(m_driver.openProject(kProject, m_ticketId) && waitFor([this] { return onList(); }));
        HoveringListView* view = ui().ticketsListView;
        QRect rect;
        QVERIFY(waitFor([&] {
            const QModelIndex row = ticketRow(m_ticketId);
            if (!row.isValid() || form()->ticketsApi()->isBusy() || view->isScrolling())
                return false;
            rect = view->visualRect(row);
            if (view->viewport()->rect().contains(rect))
                return true;
            view->scrollTo(row);
            return false;
        }));
        QCoreApplication::processEvents();
        QVERIFY(shot("list"));

        // Where the card shows the part: its labels laid out as they were drawn.
        TicketCard card(TicketCard::measure());
        TicketCard::Look look;
        look.rowHeight = rect.height();
        QWidget* content = card.layOut(*Globals::instance().ticket(m_ticketId), look);
        auto* label = content->findChild<QLabel*>(part);
        QVERIFY(label && !label->isHidden());
        const int left = rect.center().x() - (TicketCard::contentWidth() - 1) / 2 + UiMetrics::size(20);
        const QPoint at(left + std::min(label->geometry().center().x(), UiMetrics::size(200)),
                        rect.top() + TicketCard::verticalMargin() + label->geometry().center().y());
        QVERIFY2(rect.contains(at), qPrintable(QStringLiteral("%1,%2 outside the card").arg(at.x()).arg(at.y())));
        m_driver.click(view->viewport(), at);
        QVERIFY(waitFor([this] { return m_driver.isDiscussionShown(m_ticketId); }));
        QVERIFY(m_driver.settled(m_ticketId));
        QVERIFY(shot("discussion-" + part));
    }

    // The member's typing notice shows one short line under the discussion.
    void typingNoticeIsOneLine()
    {
        QVERIFY(m_driver.isDiscussionShown(m_ticketId) || m_driver.openTicket(m_ticketId));
        CommentEditor* editor = form()->commentEditor();
        QSignalSpy typed(editor, &BaseEditor::userTyped);
        const QJsonObject notice{{"type", "comment"},
                                 {"id_issue", m_ticketId},
                                 {"user", QJsonObject{{"id", m_memberId}, {"name", tovi::test::hostileMemberName()}}}};
        QVERIFY(m_service.emitEvent("typing", notice) > 0);
        QVERIFY(waitFor([&] { return !typed.isEmpty() && !editor->typingText().isEmpty(); }));
        const QString text = editor->typingText();
        // At most a line's characters, and the ends of the direction controls among them.
        QVERIFY2(text.size() <= 2 * kOneLineChars + 32, qPrintable(QString::number(text.size())));
        QVERIFY(text.endsWith(QStringLiteral("typing...")));
        QVERIFY(std::none_of(text.begin(), text.end(), [](QChar c) {
            return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                   || c.category() == QChar::Separator_Paragraph;
        }));
        QCoreApplication::processEvents();
        QVERIFY(shot("typing"));
    }
};

QTEST_MAIN(TestHostileNames)
#include "tst_hostilenames.moc"
