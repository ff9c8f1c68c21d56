#include "ComposerFixture.h"
#include "ComposerTestSupport.h"
#include "XTestInput.h"
#include "GalleryTestSupport.h"

#include "comments/CommentEditorChips.h"
#include "core/Options.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "entities/UsersCache.h"
#include "mainform/Calendar.h"
#include "mainform/CalendarWidget.h"
#include "mainform/DigitLabel.h"
#include "mainform/MessageWindow.h"
#include "mainform/PropertyLabel.h"
#include "widgets/ClickableLabel.h"
#include "widgets/CustomQListView.h"
#include "widgets/DropCustom.h"
#include "widgets/DropWatchers.h"

#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTextDocumentFragment>

namespace {

// A busy machine shows, plays and answers in its own time: the waits follow what the widgets
// and the service say for up to a minute.
constexpr int kWaitMs = 60000;

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = kWaitMs)
{
    return tovi::test::waitDeleting(condition, timeoutMs);
}

QString dta(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

} // namespace

// The ticket's property chips under the composer against the local service, clicked with real
// input under a window manager: what they show, what they send, replies that come late, and
// failures.
class TestComposerChips : public QObject
{
    Q_OBJECT
    tovi::test::ComposerFixture m_fx;
    XTestInput m_input;
    CommentEditor* m_editor = nullptr;
    CommentEditorChips* m_chips = nullptr;

    void setOwner(bool owner)
    {
        User* user = Globals::instance().options()->user();
        user->fromJson(QJsonObject{{"id", 1}, {"name", "Demo"}, {"role", owner ? "owner" : "member"}});
    }

    // Changes the listed ticket as the service would have sent it.
    void changeTicket(int id, const QJsonObject& changes)
    {
        bool ok = false;
        const QJsonDocument reply = m_fx.service.api("GET", QStringLiteral("/issues"), {},
                                                     QUrlQuery(QStringLiteral("per-page=100")), &ok);
        for (const QJsonValue& value : reply.object().value("issues").toArray()) {
            QJsonObject json = value.toObject();
            if (json.value("id").toInt() != id)
                continue;
            for (auto it = changes.begin(); it != changes.end(); ++it)
                json.insert(it.key(), it.value());
            Globals::instance().ticket(id)->fromJson(json);
        }
    }

    // Opens the ticket, or refreshes the chips from it when it is open already.
    void open(int id)
    {
        if (m_editor->ticketId() == id)
            emit m_editor->ticketChanged(id);
        m_editor->setTicketId(id);
        QVERIFY(waitFor([&] { return !m_editor->isTicketIdSet(); }));
    }

    void click(QWidget* widget, const QPoint& at = QPoint(-1, -1))
    {
        // Chips change width with their texts: the row lays out again first.
        QTest::qWait(100);
        m_editor->propertyControlsWidget()->layout()->activate();
        QCoreApplication::processEvents();
        const QPoint local = at.x() < 0 ? widget->rect().center() : at;
        QWidget* under = QApplication::widgetAt(widget->mapToGlobal(local));
        if (under != widget && !widget->isAncestorOf(under))
            qWarning() << "click meant for" << widget << "lands on" << under << widget->geometry();
        m_input.clickAt(widget->mapToGlobal(local));
        m_input.sync();
    }

    void clickRow(DropBase* popup, int row)
    {
        CustomQListView* view = popup->view();
        QVERIFY(waitFor([&] { return view->isVisible(); }));
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        click(view->viewport(), rect.center());
    }

    // A day of next month in the open calendar, which takes it whatever today is: this month's
    // cell at a fixed place may be a past day, which the calendar refuses.
    ClickableLabel* laterDay(int row, int column)
    {
        CalendarWidget* calendar = m_chips->dueOnCalendar();
        const QString month = calendar->titleLabel()->text();
        click(calendar->nextLabel());
        if (!waitFor([&] { return calendar->titleLabel()->text() != month; }))
            return nullptr;
        ClickableLabel* cell = calendar->calendar()->cellAt(row, column);
        return cell && cell->isEnabled() ? cell : nullptr;
    }

    QJsonObject lastBody(const QString& path) { return m_fx.service.lastRequest(path).value("json").toObject(); }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Ticket*>();
        QVERIFY(m_input.isOpen());
        QVERIFY(m_fx.start());
    }

    void cleanupTestCase() { m_fx.stop(); }

    void init()
    {
        QVERIFY(m_fx.reset());
        setOwner(true);
        m_editor = m_fx.editor;
        m_chips = m_editor->chips();
        m_fx.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_fx.window.get()));
    }

    void cleanup()
    {
        m_fx.window.reset();
        QVERIFY(tovi::test::waitRequestsEnded());
    }

    void refresh_data()
    {
        QTest::addColumn<QJsonObject>("ticket");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<QString>("assign");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("dueOn");
        QTest::addColumn<bool>("red");
        QTest::addColumn<bool>("lock");
        QTest::addColumn<bool>("blockShown");
        QTest::addColumn<QStringList>("menu");
        const QDate today = QDate::currentDate();
        const QString yesterday = dta(today.addDays(-1));
        const QString dayText = QStringLiteral("DUE ON: %1 %2").arg(today.addDays(-1).day())
                                    .arg(QLocale(QStringLiteral("en_US")).monthName(today.addDays(-1).month(), QLocale::ShortFormat).toUpper());
        QTest::newRow("assigned, open, overdue, owner")
            << QJsonObject{{"id_assigned_user", 2}, {"status", "open"}, {"dta_due_on", yesterday}, {"is_block_due_on", false}}
            << true << "ASSIGNED TO" << "OPEN" << dayText << true << false << true
            << QStringList{"Reset deadline", "Block changes"};
        QTest::newRow("nobody, resolved")
            << QJsonObject{{"id_assigned_user", QJsonValue()}, {"status", "resolved"}, {"dta_due_on", QJsonValue()}}
            << true << "ASSIGN" << "RESOLVED" << "DUE ON" << false << false << false << QStringList{"Block changes"};
        QTest::newRow("blocked without date, member")
            << QJsonObject{{"status", "open"}, {"dta_due_on", QJsonValue()}, {"is_block_due_on", true}}
            << false << "ASSIGNED TO" << "OPEN" << "DUE ON" << false << true << false << QStringList{"Enable changes"};
        QTest::newRow("due today is not overdue")
            << QJsonObject{{"status", "OPEN"}, {"dta_due_on", dta(today)}, {"is_block_due_on", true}}
            << true << "ASSIGNED TO" << "OPEN" << QString() << false << true << true
            << QStringList{"Reset deadline", "Enable changes"};
    }

    void refresh()
    {
        QFETCH(QJsonObject, ticket);
        QFETCH(bool, owner);
        setOwner(owner);
        changeTicket(101, ticket);
        open(101);
        QTEST(m_chips->assignLabel()->text(), "assign");
        QTEST(m_chips->statusLabel()->text(), "status");
        QFETCH(QString, dueOn);
        if (!dueOn.isEmpty())
            QCOMPARE(m_chips->dueOnLabel()->text(), dueOn);
        QFETCH(bool, red);
        QCOMPARE(m_chips->dueOnLabel()->currentColor() == QColor("#bb381d"), red);
        QTEST(m_chips->dueOnLabel()->digitLabel()->isVisibleTo(m_chips->dueOnLabel()), "lock");
        QTEST(m_chips->blockLabel()->isVisibleTo(m_editor), "blockShown");
        QTEST(m_chips->blockMenu(), "menu");
        const int users = Globals::instance().usersCache()->usersByProject().size();
        QVERIFY(users > 0);
        QCOMPARE(m_chips->watcherCount(), users);
        // Chips change width with their texts: the row as it is laid out before the next paint.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tovi::test::savePicture(m_editor->propertyControlsWidget(), QStringLiteral("composer-chips-%1").arg(QTest::currentDataTag()).replace(' ', '-').replace(',', ""));
    }

    // Clicks between setting a ticket and its first refresh open nothing, except the calendar.
    void clicksHeldBack()
    {
        // Project 11's users are the ones loaded; project 12's come late, so ticket 103 stays
        // "set, not found by the chips" for a while.
        open(101);
        changeTicket(103, {{"status", "open"}});
        bool ok = false;
        const QJsonDocument users = m_fx.service.api("GET", QStringLiteral("/users/by-project"), {},
                                                     QUrlQuery(QStringLiteral("id=12&per-page=1000")), &ok);
        QVERIFY(ok);
        QVERIFY(m_fx.service.queueReply("GET", "/v2/users/by-project", 200,
                                        users.isArray() ? QJsonValue(users.array()) : QJsonValue(users.object()), {}, 5000));
        m_editor->setTicketId(103);
        QVERIFY(m_editor->isTicketIdSet());
        click(m_chips->assignLabel());
        click(m_chips->statusLabel());
        click(m_chips->watchersLabel());
        QTest::qWait(150);
        QVERIFY(m_editor->isTicketIdSet());
        QVERIFY(!m_chips->assignPopup());
        QVERIFY(!m_chips->statusPopup());
        QVERIFY(!m_chips->watchersPopup());
        // The calendar is not held back.
        m_chips->showDueOnCalendar();
        QVERIFY(m_chips->dueOnCalendar());
        m_chips->showDueOnCalendar();
        QVERIFY(waitFor([&] { return !m_chips->dueOnCalendar(); }));
        // Once the chips found the ticket, the same click opens.
        QVERIFY(waitFor([&] { return !m_editor->isTicketIdSet(); }));
        click(m_chips->statusLabel());
        QVERIFY(waitFor([&] { return m_chips->statusPopup() && m_chips->statusPopup()->isVisible(); }));
    }

    // Picking an assignee by real clicks: one PUT, the chip and the listed ticket follow.
    void assign()
    {
        changeTicket(101, {{"id_assigned_user", QJsonValue()}, {"status", "open"}});
        open(101);
        QCOMPARE(m_chips->assignLabel()->text(), QString("ASSIGN"));
        click(m_chips->assignLabel());
        QVERIFY(waitFor([&] { return m_chips->assignPopup() && m_chips->assignPopup()->isVisible(); }));
        tovi::test::savePicture(m_chips->assignPopup(), "composer-popup-assign");
        const QList<int> users = Globals::instance().usersCache()->usersByProject();
        clickRow(m_chips->assignPopup(), 0);
        QVERIFY(waitFor([&] { return m_chips->assignLabel()->text() == "ASSIGNED TO"; }));
        QCOMPARE(lastBody("/v2/issues/assign").value("id_assigned_user").toInt(), users.first());
        QCOMPARE(Globals::instance().ticket(101)->idAssignedUser(), users.first());
        QVERIFY(m_chips->isAssigned());
        QVERIFY(waitFor([&] { return !m_chips->assignPopup(); }));
        // A second click opens, a third closes.
        click(m_chips->assignLabel());
        QVERIFY(waitFor([&] { return m_chips->assignPopup() && m_chips->assignPopup()->isVisible(); }));
        QCOMPARE(m_chips->assignPopup()->view()->model()->rowCount(), users.size() + 1);
        click(m_chips->assignLabel());
        QVERIFY(waitFor([&] { return !m_chips->assignPopup(); }));
    }

    // An assignee the client has not met yet: the chip says who it is once the user arrives
    // from the service, not only at the ticket's next refresh. Without an avatar, the initials.
    void assigneeArrivesAfterTheTicket()
    {
        UsersCache* users = Globals::instance().usersCache();
        QVERIFY2(!users->contains(3), "an earlier case met user 3 already");
        changeTicket(101, {{"id_assigned_user", 3}, {"status", "open"}});
        open(101);
        PropertyLabel* chip = m_chips->assignLabel();
        QCOMPARE(chip->text(), QString("ASSIGNED TO"));
        QVERIFY(m_chips->isAssigned());
        QVERIFY(waitFor([&] { return users->user(3) && users->user(3)->name() == "Jonas Berg"; }));
        QVERIFY(waitFor([&] { return chip->iconLabel()->isVisibleTo(chip); }));
        QCOMPARE(QTextDocumentFragment::fromHtml(chip->iconLabel()->toolTip()).toPlainText(), QString("Jonas Berg"));
        const QImage icon = chip->iconLabel()->pixmap(Qt::ReturnByValue).toImage();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixelColor(icon.width() / 2, icon.height() / 5), QColor("#b22222"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tovi::test::savePicture(m_editor->propertyControlsWidget(), "composer-chips-assignee-arrived");

        // Reassigned to nobody: the picture goes with the name.
        changeTicket(101, {{"id_assigned_user", QJsonValue()}});
        open(101);
        QCOMPARE(chip->text(), QString("ASSIGN"));
        QVERIFY(!chip->iconLabel()->isVisibleTo(chip));
    }

    // A reply that arrives after another ticket was opened updates its own ticket only.
    void lateReplies()
    {
        changeTicket(101, {{"id_assigned_user", QJsonValue()}, {"status", "open"}, {"dta_due_on", QJsonValue()}});
        changeTicket(102, {{"id_assigned_user", 1}, {"status", "open"}});
        open(101);
        QVERIFY(m_fx.service.queueReply("PUT", "/v2/issues/assign", 200,
                                        QJsonObject{{"issue", QJsonObject{{"id", 101}, {"id_assigned_user", 2}}}}, {}, 800));
        QVERIFY(m_fx.service.queueReply("PUT", "/v2/issues/status", 200,
                                        QJsonObject{{"issue", QJsonObject{{"id", 101}, {"status", "closed"}}}}, {}, 800));
        QSignalSpy statusChanged(m_editor, &CommentEditor::statusChanged);
        click(m_chips->assignLabel());
        QVERIFY(waitFor([&] { return m_chips->assignPopup() && m_chips->assignPopup()->isVisible(); }));
        clickRow(m_chips->assignPopup(), 0);
        click(m_chips->statusLabel());
        QVERIFY(waitFor([&] { return m_chips->statusPopup() && m_chips->statusPopup()->isVisible(); }));
        clickRow(m_chips->statusPopup(), 2);
        QVERIFY(waitFor([&] { return m_fx.service.requests("/v2/issues/status").size() == 1; }));
        open(102);
        QVERIFY(waitFor([&] { return Globals::instance().ticket(101)->idAssignedUser() == 2; }));
        QVERIFY(waitFor([&] { return Globals::instance().ticket(101)->status() == "closed"; }));
        QTest::qWait(100);
        QCOMPARE(m_chips->assignedUserId(), 1);
        QCOMPARE(m_chips->statusLabel()->text(), QString("OPEN"));
        QCOMPARE(statusChanged.count(), 0);
        QVERIFY(m_chips->dueOnLabel()->isVisibleTo(m_editor));
    }

    void status()
    {
        changeTicket(101, {{"status", "open"}});
        open(101);
        QSignalSpy statusChanged(m_editor, &CommentEditor::statusChanged);
        click(m_chips->statusLabel());
        QVERIFY(waitFor([&] { return m_chips->statusPopup() && m_chips->statusPopup()->isVisible(); }));
        tovi::test::savePicture(m_chips->statusPopup(), "composer-popup-status");
        // The present status only closes the popup.
        clickRow(m_chips->statusPopup(), 0);
        QVERIFY(waitFor([&] { return !m_chips->statusPopup(); }));
        QCOMPARE(m_fx.service.requests("/v2/issues/status").size(), 0);
        click(m_chips->statusLabel());
        QVERIFY(waitFor([&] { return m_chips->statusPopup() && m_chips->statusPopup()->isVisible(); }));
        clickRow(m_chips->statusPopup(), 2);
        QVERIFY(waitFor([&] { return statusChanged.count() == 1; }));
        QCOMPARE(lastBody("/v2/issues/status").value("status").toString(), QString("closed"));
        QCOMPARE(m_chips->statusLabel()->text(), QString("CLOSED"));
        auto* copy = statusChanged.first().at(0).value<Ticket*>();
        QVERIFY(copy);
        QCOMPARE(copy->id(), 101);
        delete copy;
        QVERIFY(!m_chips->dueOnLabel()->isVisibleTo(m_editor));
        QVERIFY(!m_chips->blockLabel()->isVisibleTo(m_editor));
    }

    // Failed changes show their message above the chip.
    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("chip");
        QTest::newRow("assign") << "/v2/issues/assign" << 0;
        QTest::newRow("status") << "/v2/issues/status" << 1;
        QTest::newRow("watchers") << "/v2/issues/watchers" << 2;
        QTest::newRow("lock") << "/v2/issues/change-block-due-on" << 3;
    }

    void failures()
    {
        QFETCH(QString, path);
        QFETCH(int, chip);
        changeTicket(101, {{"status", "open"}, {"id_assigned_user", 2}, {"dta_due_on", QJsonValue()}, {"is_block_due_on", false}});
        open(101);
        const QString before = m_chips->assignLabel()->text();
        const int watchers = m_chips->watcherCount();
        QVERIFY(m_fx.service.queueReply("PUT", path, 500, QJsonObject{{"message", "down"}}));
        PropertyLabel* labels[] = {m_chips->assignLabel(), m_chips->statusLabel(), m_chips->watchersLabel(),
                                   m_chips->blockLabel()};
        click(labels[chip]);
        DropBase* popup = nullptr;
        QVERIFY(waitFor([&] {
            popup = chip == 0 ? static_cast<DropBase*>(m_chips->assignPopup())
                    : chip == 1 ? static_cast<DropBase*>(m_chips->statusPopup())
                    : chip == 2 ? static_cast<DropBase*>(m_chips->watchersPopup())
                                : static_cast<DropBase*>(m_chips->blockPopup());
            return popup && popup->isVisible();
        }));
        if (chip == 2)
            tovi::test::savePicture(popup, "composer-popup-watchers");
        if (chip == 3)
            tovi::test::savePicture(popup, "composer-popup-block");
        clickRow(popup, chip == 1 ? 2 : chip == 2 ? 1 : 0);
        QVERIFY(waitFor([&] { return m_chips->messageWindow() && m_chips->messageWindow()->isVisible(); }));
        MessageWindow* message = m_chips->messageWindow();
        const QPoint chipTop = labels[chip]->globalTopLeft();
        QCOMPARE(message->geometry().bottom() + 1, chipTop.y());
        if (chip == 2)
            QCOMPARE(message->message(), QString("Server error"));
        tovi::test::savePicture(message, QStringLiteral("composer-message-%1").arg(QTest::currentDataTag()));
        QCOMPARE(m_chips->assignLabel()->text(), before);
        QCOMPARE(m_chips->watcherCount(), watchers);
        QVERIFY(waitFor([&] { return !m_chips->watchersPopup(); }));
    }

    // A watchers change that fails after the user moved on to another ticket is logged only: its
    // message does not show over the other ticket's chips.
    void watchersFailureForTicketLeft()
    {
        changeTicket(101, {{"status", "open"}, {"watchersExclude", QJsonArray()}});
        changeTicket(102, {{"status", "open"}});
        open(101);
        QVERIFY(m_fx.service.queueReply("PUT", "/v2/issues/watchers", 500, QJsonObject{{"message", "down"}}, {}, 1500));
        click(m_chips->watchersLabel());
        QVERIFY(waitFor([&] { return m_chips->watchersPopup() && m_chips->watchersPopup()->isVisible(); }));
        clickRow(m_chips->watchersPopup(), 1);
        QVERIFY(waitFor([&] { return m_fx.service.requests("/v2/issues/watchers").size() == 1; }));
        open(102);
        tovi::test::LogCapture log;
        const auto shown = [&] { return m_chips->messageWindow() && m_chips->messageWindow()->isVisible(); };
        QVERIFY(waitFor([&] { return shown() || log.contains("a watchers change failed for ticket 101"); }));
        QTest::qWait(100);
        QVERIFY(!shown());
        QVERIFY(waitFor([&] { return !m_chips->watchersPopup(); }));
    }

    // "Nobody", the last row while the ticket has an assignee, unassigns it.
    void unassignThroughNobody()
    {
        changeTicket(101, {{"id_assigned_user", 2}, {"status", "open"}});
        open(101);
        QCOMPARE(m_chips->assignLabel()->text(), QString("ASSIGNED TO"));
        click(m_chips->assignLabel());
        QVERIFY(waitFor([&] { return m_chips->assignPopup() && m_chips->assignPopup()->isVisible(); }));
        const int rows = m_chips->assignPopup()->view()->model()->rowCount();
        QCOMPARE(rows, Globals::instance().usersCache()->usersByProject().size() + 1);
        clickRow(m_chips->assignPopup(), rows - 1);
        QVERIFY(waitFor([&] { return m_chips->assignLabel()->text() == "ASSIGN"; }));
        QCOMPARE(lastBody("/v2/issues/assign").value("id_assigned_user").toInt(-1), 0);
        QVERIFY(!m_chips->isAssigned());
        QVERIFY(!m_chips->assignLabel()->iconLabel()->isVisibleTo(m_chips->assignLabel()));
    }

    // A user taken off the watchers is put back (the exclusion's removal), and a failure of
    // that says "Connect error" above the chip.
    void watcherAddedBack()
    {
        changeTicket(101, {{"status", "open"}, {"watchersExclude", QJsonArray()}});
        open(101);
        const int all = m_chips->watcherCount();
        const int user = Globals::instance().usersCache()->usersByProject().first();
        changeTicket(101, {{"watchersExclude", QJsonArray{QJsonObject{{"id_user", user}}}}});
        open(101);
        QCOMPARE(m_chips->watcherCount(), all - 1);
        QVERIFY(m_fx.service.queueReply("PUT", "/v2/issues/watchers", 500, QJsonObject{{"message", "down"}}));
        click(m_chips->watchersLabel());
        QVERIFY(waitFor([&] { return m_chips->watchersPopup() && m_chips->watchersPopup()->isVisible(); }));
        clickRow(m_chips->watchersPopup(), 1);
        QVERIFY(waitFor([&] { return m_chips->messageWindow() && m_chips->messageWindow()->isVisible(); }));
        QCOMPARE(m_chips->messageWindow()->message(), QString("Connect error"));
        QCOMPARE(lastBody("/v2/issues/watchers").value("id_watchers_exclude_del").toArray(), QJsonArray{user});
        QCOMPARE(m_chips->watcherCount(), all - 1);
        m_chips->messageWindow()->close();
        QVERIFY(waitFor([&] { return !m_chips->watchersPopup(); }));

        // Tried again, it goes through.
        click(m_chips->watchersLabel());
        QVERIFY(waitFor([&] { return m_chips->watchersPopup() && m_chips->watchersPopup()->isVisible(); }));
        clickRow(m_chips->watchersPopup(), 1);
        QVERIFY(waitFor([&] { return m_chips->watcherCount() == all; }));
        QVERIFY(Globals::instance().ticket(101)->watchersExclude().isEmpty());
    }

    // A blocked ticket with a due date: "Enable changes" unblocks it and keeps the date;
    // "Reset deadline" drops the date and keeps it blocked.
    void blockedWithDate_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("menuAfter");
        QTest::addColumn<bool>("lockAfter");
        QTest::newRow("enable changes") << 1 << "/v2/issues/change-block-due-on"
                                        << QStringList{"Reset deadline", "Block changes"} << false;
        QTest::newRow("reset deadline") << 0 << "/v2/issues/due-on" << QStringList{"Enable changes"} << true;
    }
    void blockedWithDate()
    {
        QFETCH(int, row);
        QFETCH(QString, path);
        changeTicket(101, {{"status", "open"}, {"dta_due_on", "2030-03-07 00:00:00"}, {"is_block_due_on", true}});
        open(101);
        QCOMPARE(m_chips->blockMenu(), (QStringList{"Reset deadline", "Enable changes"}));
        click(m_chips->blockLabel());
        QVERIFY(waitFor([&] { return m_chips->blockPopup() && m_chips->blockPopup()->isVisible(); }));
        clickRow(m_chips->blockPopup(), row);
        QVERIFY(waitFor([&] { return m_fx.service.requests(path).size() == 1; }));
        QFETCH(QStringList, menuAfter);
        QVERIFY(waitFor([&] { return m_chips->blockMenu() == menuAfter; }));
        QFETCH(bool, lockAfter);
        QCOMPARE(m_chips->dueOnLabel()->digitLabel()->isVisibleTo(m_chips->dueOnLabel()), lockAfter);
        if (row == 1) {
            QCOMPARE(lastBody(path).value("is_block_due_on").toBool(true), false);
            QCOMPARE(m_chips->dueOnLabel()->text(), QString("DUE ON: 7 MAR"));
        } else {
            QVERIFY(lastBody(path).value("dta_due_on").isNull());
            QCOMPARE(m_chips->dueOnLabel()->text(), QString("DUE ON"));
        }
    }

    // Due-date and lock replies that come after another ticket was opened change their own
    // ticket, not the chips of the ticket now open.
    void lateDueAndLockReplies()
    {
        changeTicket(101, {{"status", "open"}, {"id_assigned_user", 2}, {"dta_due_on", QJsonValue()}, {"is_block_due_on", false}});
        changeTicket(102, {{"status", "open"}, {"dta_due_on", "2030-03-07 00:00:00"}, {"is_block_due_on", false}});
        open(101);
        QVERIFY(m_fx.service.queueReply("PUT", "/v2/issues/change-block-due-on", 200,
                                        QJsonObject{{"issue", QJsonObject{{"id", 101}, {"is_block_due_on", true}}}}, {}, 1500));
        click(m_chips->blockLabel());
        QVERIFY(waitFor([&] { return m_chips->blockPopup() && m_chips->blockPopup()->isVisible(); }));
        clickRow(m_chips->blockPopup(), 0);
        QVERIFY(waitFor([&] { return m_fx.service.requests("/v2/issues/change-block-due-on").size() == 1; }));
        QVERIFY(m_fx.service.queueReply("PUT", "/v2/issues/due-on", 200,
                                        QJsonObject{{"issue", QJsonObject{{"id", 101}, {"dta_due_on", "2031-01-02 00:00:00"}}}}, {}, 1500));
        click(m_chips->dueOnLabel());
        QVERIFY(waitFor([&] { return m_chips->dueOnCalendar() && m_chips->dueOnCalendar()->isVisible(); }));
        ClickableLabel* day = laterDay(3, 3);
        QVERIFY(day);
        click(day);
        QVERIFY(waitFor([&] { return m_fx.service.requests("/v2/issues/due-on").size() == 1; }));
        open(102);
        const QString shown = m_chips->dueOnLabel()->text();
        QCOMPARE(shown, QString("DUE ON: 7 MAR"));
        QVERIFY(waitFor([&] { return Globals::instance().ticket(101)->isBlockDueOn(); }));
        QVERIFY(waitFor([&] { return Globals::instance().ticket(101)->dtaDueOn() == "2031-01-02 00:00:00"; }));
        QTest::qWait(100);
        QCOMPARE(m_chips->dueOnLabel()->text(), shown);
        QVERIFY(!m_chips->dueOnLabel()->digitLabel()->isVisibleTo(m_chips->dueOnLabel()));
        QCOMPARE(m_chips->blockMenu(), (QStringList{"Reset deadline", "Block changes"}));
    }

    // The calendar: no assignee, only the message; assigned, the day at midnight.
    void dueDate()
    {
        changeTicket(101, {{"status", "open"}, {"id_assigned_user", QJsonValue()}, {"dta_due_on", QJsonValue()}, {"is_block_due_on", false}});
        open(101);
        click(m_chips->dueOnLabel());
        QVERIFY(waitFor([&] { return m_chips->dueOnCalendar() && m_chips->dueOnCalendar()->isVisible(); }));
        CalendarWidget* calendar = m_chips->dueOnCalendar();
        QCOMPARE(calendar->geometry().bottom() + 1, m_chips->dueOnLabel()->globalTopLeft().y());
        tovi::test::savePicture(calendar, "composer-calendar");
        ClickableLabel* cell = laterDay(3, 3);
        QVERIFY(cell);
        click(cell);
        QVERIFY(waitFor([&] { return m_chips->messageWindow() && m_chips->messageWindow()->isVisible(); }));
        QCOMPARE(m_chips->messageWindow()->message(), QString("This ticket has not been assigned to anyone yet"));
        QCOMPARE(m_fx.service.requests("/v2/issues/due-on").size(), 0);
        tovi::test::savePicture(m_chips->messageWindow(), "composer-message-unassigned");
        m_chips->messageWindow()->close();

        changeTicket(101, {{"id_assigned_user", 2}});
        open(101);
        QVERIFY(m_chips->isAssigned());
        click(m_chips->dueOnLabel());
        QVERIFY(waitFor([&] { return m_chips->dueOnCalendar() && m_chips->dueOnCalendar()->isVisible(); }));
        QSignalSpy picked(m_chips->dueOnCalendar(), &CalendarWidget::clicked);
        ClickableLabel* day = laterDay(3, 3);
        QVERIFY(day);
        click(day);
        QVERIFY(waitFor([&] { return picked.count() == 1; }));
        const QDate date = picked.first().at(0).toDate();
        QVERIFY(waitFor([&] { return m_fx.service.requests("/v2/issues/due-on").size() == 1; }));
        QCOMPARE(lastBody("/v2/issues/due-on").value("dta_due_on").toString(), dta(date));
        QVERIFY(waitFor([&] { return m_chips->dueOnLabel()->text().startsWith("DUE ON: "); }));
        QCOMPARE(Globals::instance().ticket(101)->dtaDueOn(), dta(date));
        // The menu learns of the new date at the next refresh, from the ticket the reply updated.
        emit m_editor->ticketChanged(101);
        QCOMPARE(m_chips->blockMenu(), (QStringList{"Reset deadline", "Block changes"}));

        // A refused date keeps the chip as it was and says so above it.
        if (m_chips->messageWindow())
            m_chips->messageWindow()->close();
        const QString shown = m_chips->dueOnLabel()->text();
        QVERIFY(m_fx.service.queueReply("PUT", "/v2/issues/due-on", 500, QJsonObject{{"message", "down"}}));
        click(m_chips->dueOnLabel());
        QVERIFY(waitFor([&] { return m_chips->dueOnCalendar() && m_chips->dueOnCalendar()->isVisible(); }));
        ClickableLabel* another = laterDay(4, 4);
        QVERIFY(another);
        click(another);
        QVERIFY(waitFor([&] { return m_fx.service.requests("/v2/issues/due-on").size() == 2; }));
        QVERIFY(waitFor([&] { return m_chips->messageWindow() && m_chips->messageWindow()->isVisible(); }));
        QCOMPARE(m_chips->messageWindow()->geometry().bottom() + 1, m_chips->dueOnLabel()->globalTopLeft().y());
        QCOMPARE(m_chips->dueOnLabel()->text(), shown);
        QCOMPARE(Globals::instance().ticket(101)->dtaDueOn(), dta(date));
        m_chips->messageWindow()->close();
    }

    void resetDeadline()
    {
        changeTicket(101, {{"status", "open"}, {"dta_due_on", "2030-03-07 00:00:00"}, {"is_block_due_on", false}});
        open(101);
        QCOMPARE(m_chips->dueOnLabel()->text(), QString("DUE ON: 7 MAR"));
        click(m_chips->blockLabel());
        QVERIFY(waitFor([&] { return m_chips->blockPopup() && m_chips->blockPopup()->isVisible(); }));
        clickRow(m_chips->blockPopup(), 0);
        QVERIFY(waitFor([&] { return m_chips->dueOnLabel()->text() == "DUE ON"; }));
        QVERIFY(lastBody("/v2/issues/due-on").value("dta_due_on").isNull());
        QCOMPARE(m_chips->blockMenu(), QStringList{"Block changes"});
        click(m_chips->blockLabel());
        QVERIFY(waitFor([&] { return m_chips->blockPopup() && m_chips->blockPopup()->isVisible(); }));
        clickRow(m_chips->blockPopup(), 0);
        QVERIFY(waitFor([&] { return m_chips->blockMenu() == QStringList{"Enable changes"}; }));
        QCOMPARE(lastBody("/v2/issues/change-block-due-on").value("is_block_due_on").toBool(), true);
        QVERIFY(m_chips->dueOnLabel()->digitLabel()->isVisibleTo(m_chips->dueOnLabel()));
        QVERIFY(Globals::instance().ticket(101)->isBlockDueOn());
    }

    // The status reply updates the listed ticket, which the chips read when the ticket is opened
    // again: its due date, lock and watchers stay with it, or follow the reply when another
    // member changed them after the list was read.
    void statusKeepsDueLockAndWatchers_data()
    {
        QTest::addColumn<bool>("changedMeanwhile");
        QTest::newRow("kept") << false;
        QTest::newRow("changed meanwhile") << true;
    }

    void statusKeepsDueLockAndWatchers()
    {
        QFETCH(bool, changedMeanwhile);
        const QString dueOn = QStringLiteral("2030-03-07 00:00:00");
        auto put = [this](const QString& path, const QJsonObject& body) {
            return m_fx.service.apiCall("PUT", path + QStringLiteral("?id=101"), QJsonDocument(body));
        };
        QCOMPARE(put("/issues/status", {{"status", "resolved"}}), 200);
        QCOMPARE(put("/issues/due-on", {{"dta_due_on", changedMeanwhile ? "2030-01-02 00:00:00" : dueOn}}), 200);
        QCOMPARE(put("/issues/watchers", {{"id_watchers_exclude_add", QJsonArray{2}}}), 200);
        if (changedMeanwhile)
            changeTicket(101, {});
        QCOMPARE(put("/issues/due-on", {{"dta_due_on", dueOn}}), 200);
        QCOMPARE(put("/issues/change-block-due-on", {{"is_block_due_on", true}}), 200);
        if (!changedMeanwhile)
            changeTicket(101, {});
        open(101);
        QCOMPARE(m_chips->statusLabel()->text(), QString("RESOLVED"));
        const int watchers = m_chips->watcherCount();
        QSignalSpy statusChanged(m_editor, &CommentEditor::statusChanged);
        click(m_chips->statusLabel());
        QVERIFY(waitFor([&] { return m_chips->statusPopup() && m_chips->statusPopup()->isVisible(); }));
        clickRow(m_chips->statusPopup(), 0);
        QVERIFY(waitFor([&] { return statusChanged.count() == 1; }));
        delete statusChanged.first().at(0).value<Ticket*>();
        const Ticket* listed = Globals::instance().ticket(101);
        QCOMPARE(listed->status(), QString("open"));
        QCOMPARE(listed->dtaDueOn(), dueOn);
        QVERIFY(listed->isBlockDueOn());
        QCOMPARE(listed->watchersExclude(), QList<int>{2});
        open(102);
        open(101);
        QCOMPARE(m_chips->statusLabel()->text(), QString("OPEN"));
        QCOMPARE(m_chips->dueOnLabel()->text(), QString("DUE ON: 7 MAR"));
        QVERIFY(m_chips->dueOnLabel()->digitLabel()->isVisibleTo(m_chips->dueOnLabel()));
        QCOMPARE(m_chips->blockMenu(), (QStringList{"Reset deadline", "Enable changes"}));
        QCOMPARE(m_chips->watcherCount(), watchers);
        m_editor->propertyControlsWidget()->layout()->activate();
        QVERIFY(!tovi::test::savePicture(m_editor->propertyControlsWidget(),
                                           QStringLiteral("composer-chips-after-status-%1")
                                               .arg(QTest::currentDataTag())
                                               .replace(' ', '-'))
                     .isNull());
    }

    void watchers()
    {
        changeTicket(101, {{"status", "open"}, {"watchers_exclude", QJsonArray()}});
        open(101);
        const int all = m_chips->watcherCount();
        click(m_chips->watchersLabel());
        QVERIFY(waitFor([&] { return m_chips->watchersPopup() && m_chips->watchersPopup()->isVisible(); }));
        clickRow(m_chips->watchersPopup(), 1);
        QVERIFY(waitFor([&] { return m_chips->watcherCount() == all - 1; }));
        QCOMPARE(lastBody("/v2/issues/watchers").value("id_watchers_exclude_add").toArray().size(), 1);
        QCOMPARE(Globals::instance().ticket(101)->watchersExclude().size(), 1);
        QVERIFY(m_chips->watchersPopup());
        QVERIFY(!m_chips->watchersPopup()->isBusy());
    }
};

TOVI_TEST_MAIN(TestComposerChips)
#include "tst_composerchips.moc"
