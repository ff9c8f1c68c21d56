#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"
#include "XTestInput.h"

#include "api/GetAPI.h"
#include "api/TicketsAPI.h"
#include "core/Globals.h"
#include "core/Logging.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "entities/EntityCollection.h"
#include "entities/EntityCollectionWithAll.h"
#include "entities/Project.h"
#include "entities/Ticket.h"
#include "gallery/ScreenshotsVideoForm.h"
#include "mainform/MainForm.h"
#include "mainform/ProjectsModel.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/LoginForm.h"
#include "shell/MainWindow.h"
#include "shell/SettingsForm.h"
#include "shell/Ui_LoginForm.h"
#include "shell/Ui_MainWindow.h"
#include "timetracking/Clock.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/ScreenshotAgreementForm.h"
#include "timetracking/Task.h"
#include "timetracking/TimeManager.h"
#include "widgets/ButtonLabel.h"
#include "widgets/ClickableLabel.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/HoveringListView.h"
#include "widgets/LineEditNote.h"
#include "widgets/UiMetrics.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QJsonArray>
#include <QSettings>
#include <QStackedWidget>
#include <QUrlQuery>

using tovi::test::waitFor;

// The road a user takes on the first day, on a real display against the local service, with
// input only from the synthetic devices: sign in (a wrong password first), pick a project, page
// through its tickets, pick a ticket, track time on it (consenting to screenshots) until the
// service has the start, activity and a screenshot, stop, and sign out. Every page and state
// leaves a picture in the build folder.
class TestMainRoad : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    XTestInput m_input;
    // The work timer runs on this clock: the minute to the first activity record and
    // screenshot passes in ticks, not in real time.
    ManualClock m_clock;

    MainWindow* window() { return m_harness.window(); }
    MainForm* form() { return m_harness.mainForm(); }
    QWidget* currentPage() { return window()->ui().stackedWidget->currentWidget(); }

    // Moves the pointer over a point of the widget and clicks there.
    void click(QWidget* widget, const QPoint& point, int button = 1)
    {
        m_input.moveTo(widget->mapToGlobal(point));
        m_input.sync();
        m_input.click(button);
        m_input.sync();
    }
    void click(QWidget* widget) { click(widget, widget->rect().center()); }
    bool typeInto(QLineEdit* field, const QString& text)
    {
        click(field);
        if (!waitFor([field] { return field->hasFocus(); }, 5000))
            return false;
        m_input.chord({Evdev::LeftCtrl, Evdev::A});
        m_input.key(Evdev::Backspace, true);
        m_input.key(Evdev::Backspace, false);
        if (!m_input.type(text))
            return false;
        m_input.sync();
        return waitFor([field, text] { return field->text() == text; }, 5000);
    }
    int requestCount(const QString& path) { return m_service.requests(path).size(); }
    bool waitRequest(const QString& path, int count = 1)
    {
        return waitFor([&] { return requestCount(path) >= count; }, 20000);
    }
    bool shot(QWidget* widget, const QString& name) { return WindowHarness::shot(widget, "mainroad-" + name); }

    // The row of a project in the projects column, by id.
    QModelIndex projectRow(int projectId)
    {
        QAbstractItemModel* model = form()->ui().projectsListView->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, 0);
            auto* project = index.data(ProjectsModel::ProjectRole).value<Project*>();
            if (project && project->id() == projectId)
                return index;
        }
        return QModelIndex();
    }

    // Wheels the tickets list until the paging row is in full view.
    bool scrollToPagingRow()
    {
        HoveringListView* view = form()->ui().ticketsListView;
        QScrollBar* bar = view->verticalScrollBar();
        TicketsModel* model = form()->ticketsModel();
        const QModelIndex paging = model->index(model->pagingRow());
        for (int step = 0; step < 100; ++step) {
            if (!view->isScrolling() && view->viewport()->rect().contains(view->visualRect(paging)))
                return true;
            const int before = bar->value();
            m_input.moveTo(view->viewport()->mapToGlobal(view->viewport()->rect().center()));
            m_input.click(5);
            m_input.sync();
            // A notch moves the list unless it is at its end already; either way the step is over
            // once the smooth-scroll flag has dropped again.
            waitFor([bar, before] { return bar->value() != before || bar->value() == bar->maximum(); }, 3000);
            waitFor([view] { return !view->isScrolling(); }, 3000);
        }
        return false;
    }
    // The next (or previous) button of the paging row, in viewport coordinates.
    QPoint pagingButton(bool next)
    {
        HoveringListView* view = form()->ui().ticketsListView;
        TicketsModel* model = form()->ticketsModel();
        const QRect row = view->visualRect(model->index(model->pagingRow()));
        const int width = UiMetrics::mainFormContentWidth;
        const int left = row.center().x() - (width - 1) / 2;
        const int right = left + width - 1;
        const int y = row.top() + row.height() / 2 + UiMetrics::size(20);
        const int x = next ? right - UiMetrics::size(50) : right - UiMetrics::size(150);
        return QPoint(x, y);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_harness.start(5000), qPrintable(m_harness.errorString()));
        QVERIFY(m_harness.reset(false));
        QSettings().remove(LocalService::demoEmail());
        // Screenshots every minute in the demo company.
        bool ok = false;
        m_service.control("POST", "/company-screens",
                          QJsonDocument(QJsonObject{{"uid", "tovi-demo"}, {"screens_interval", 60}}), {}, &ok);
        QVERIFY(ok);
        Clock::setInstance(&m_clock);
    }

    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase()
    {
        m_harness.stop();
        Clock::setInstance(nullptr);
    }

    void checkingThenSignInPage()
    {
        auto* checking = new MainWindow();
        checking->show();
        QVERIFY(waitFor([checking] { return checking->isVisible(); }));
        QCOMPARE(checking->ui().stackedWidget->currentWidget(), checking->ui().checkingAuthenticationPage);
        QVERIFY(shot(checking, "checking"));
        delete checking;
        WindowHarness::flushDeletes();

        m_harness.open();
        QVERIFY(m_harness.waitLoginPage());
        QVERIFY(waitFor([this] { return window()->isActiveWindow(); }));
        QVERIFY(shot(window(), "signin"));
    }

    void wrongPasswordIsNoted()
    {
        const Ui_LoginForm& ui = window()->loginForm()->ui();
        QVERIFY(typeInto(ui.emailLineEdit, LocalService::demoEmail()));
        QVERIFY(typeInto(ui.passwordLineEdit, "wrong-password"));
        m_input.key(Evdev::Enter, true);
        m_input.key(Evdev::Enter, false);
        QVERIFY(waitFor([&ui] { return !ui.passwordNoteLabel->text().isEmpty(); }));
        QCOMPARE(ui.passwordNoteLabel->text(), "Incorrect email or password.");
        QVERIFY(waitFor([&ui] { return ui.loginButton->isEnabled(); }));
        QCOMPARE(currentPage(), window()->loginForm());
        QVERIFY(shot(window(), "signin-notes"));
    }

    void demoPasswordShowsProjects()
    {
        const Ui_LoginForm& ui = window()->loginForm()->ui();
        QVERIFY(typeInto(ui.passwordLineEdit, LocalService::demoPassword()));
        click(ui.loginButton);
        QVERIFY(m_harness.waitSignedIn());
        QCOMPARE(Globals::instance().options()->companyUid(), "tovi-demo");

        // The demo company's projects with their logos and the unread count of the first.
        EntityCollection* projects = Globals::instance().projects();
        for (int id : {11, 12, 14})
            QVERIFY2(projects->byId(id), qPrintable(QString::number(id)));
        QVERIFY(waitFor([projects] {
            for (int id : {11, 12, 14}) {
                if (static_cast<Project*>(projects->byId(id))->logoPixmap().isNull())
                    return false;
            }
            return static_cast<Project*>(projects->byId(11))->eventsCount() == 1;
        }));
        QVERIFY(waitFor([this] { return projectRow(11).data(ProjectsModel::UnreadCountRole).toInt() == 1; }));
        // The first project is chosen for a user without a choice yet.
        QVERIFY(waitFor([this] { return form()->currentProjectId() == 11; }));
        QVERIFY(waitFor([this] { return !form()->ticketsApi()->isBusy(); }));
        QVERIFY(shot(window(), "mainform"));
    }

    void ticketsPageByPage()
    {
        const QModelIndex support = projectRow(14);
        QVERIFY(support.isValid());
        HoveringListView* projectsView = form()->ui().projectsListView;
        click(projectsView->viewport(), projectsView->visualRect(support).center());
        QVERIFY(waitFor([this] { return form()->currentProjectId() == 14; }));
        TicketsAPI* api = form()->ticketsApi();
        const bool loaded = waitFor([this, api] {
            return !api->isBusy() && api->pageCount() == 2 && api->currentPage() == 1
                   && Globals::instance().tickets()->count() == 20
                   && static_cast<Ticket*>(Globals::instance().tickets()->at(0))->idProject() == 14;
        });
        EntityCollection* tickets = Globals::instance().tickets();
        QVERIFY2(loaded, qPrintable(QStringLiteral("busy %1 pages %2 page %3 tickets %4 project %5")
                                        .arg(api->isBusy())
                                        .arg(api->pageCount())
                                        .arg(api->currentPage())
                                        .arg(tickets->count())
                                        .arg(tickets->count() ? static_cast<Ticket*>(tickets->at(0))->idProject() : -1)));
        QCOMPARE(form()->ticketsModel()->pageText(), "Page 1 of 2");

        QVERIFY(scrollToPagingRow());
        HoveringListView* view = form()->ui().ticketsListView;
        click(view->viewport(), pagingButton(true));
        QVERIFY(waitFor([api] { return !api->isBusy() && api->currentPage() == 2; }));
        QVERIFY(waitFor([this] { return form()->ticketsModel()->pageText() == "Page 2 of 2"; }));
        QVERIFY(shot(window(), "tickets-page2"));

        QVERIFY(scrollToPagingRow());
        click(view->viewport(), pagingButton(false));
        QVERIFY(waitFor([api] { return !api->isBusy() && api->currentPage() == 1; }));
        QVERIFY(waitFor([this] { return form()->ticketsModel()->pageText() == "Page 1 of 2"; }));
    }

    void clickedTicketBecomesCurrentTask()
    {
        HoveringListView* view = form()->ui().ticketsListView;
        QScrollBar* scroll = view->verticalScrollBar();
        for (int step = 0; step < 100 && scroll->value() > 0; ++step) {
            const int before = scroll->value();
            m_input.moveTo(view->viewport()->mapToGlobal(view->viewport()->rect().center()));
            m_input.click(4);
            m_input.sync();
            waitFor([scroll, before] { return scroll->value() != before; }, 3000);
        }
        QVERIFY(waitFor([view, scroll] { return !view->isScrolling() && scroll->value() == 0; }));
        auto* first = static_cast<Ticket*>(Globals::instance().tickets()->at(0));
        const int ticketId = first->id();
        const QRect card = view->visualRect(form()->ticketsModel()->index(TicketsModel::kPlaceholderRows));
        QVERIFY(view->viewport()->rect().contains(card.center()));
        click(view->viewport(), QPoint(card.center().x(), card.top() + UiMetrics::size(30)));
        CurrentTaskBar* bar = form()->currentTaskBar();
        QVERIFY(waitFor([bar, ticketId] { return bar->currentTask() && bar->currentTask()->ticketId() == ticketId; }));
        QCOMPARE(bar->currentTask()->projectId(), 14);
    }

    void trackTimeWithConsent()
    {
        QVERIFY(KeyMouseEventsTracker::instance()->isHookThreadRunning());
        TimeManager* timer = form()->timeManager();
        timer->setManualTicks(true);
        CurrentTaskBar* bar = form()->currentTaskBar();
        QVERIFY(bar->startButton()->isVisible());

        // The first start asks for consent; agreeing starts the timer.
        click(bar->startButton());
        QVERIFY(waitFor([this] { return currentPage() == window()->agreementForm(); }));
        QVERIFY(shot(window(), "consent"));
        auto* agree = window()->agreementForm()->findChild<QPushButton*>("agreeButton");
        QVERIFY(agree);
        click(agree);
        QVERIFY(waitFor([timer] { return timer->isRunning(); }));
        QCOMPARE(currentPage(), form());
        QVERIFY(QSettings().value(LocalService::demoEmail() + "/agreeToScreenshot").toBool());
        QVERIFY(waitRequest("/v2/timers"));
        const QJsonObject start = m_service.lastRequest("/v2/timers").value("json").toObject();
        QCOMPARE(start.value("id_issue").toVariant().toInt(), bar->currentTask()->ticketId());

        // A minute of work with keys going down (Shift alone changes nothing on screen, and the
        // hook hands keys over at once): one activity record and one screenshot.
        for (int second = 0; second < 61; ++second) {
            m_input.key(Evdev::LeftShift, true);
            m_input.key(Evdev::LeftShift, false);
            m_input.sync();
            QVERIFY(waitFor([] { return KeyMouseEventsTracker::instance()->keyEventsThisSecond() > 0; }, 3000));
            m_clock.advance(1000);
            timer->tick();
        }
        QVERIFY(waitRequest("/v2/timers-activity-input/create"));
        QVERIFY(waitRequest("/v2/timers-screens/create"));
        QVERIFY(waitFor([this] { return form()->ui().taskbarContainerWidget->isVisible(); }));
        QVERIFY(shot(window(), "timer-running"));

        click(bar->startButton());
        QVERIFY(waitFor([timer] { return !timer->isRunning(); }));
        QVERIFY(waitRequest("/v2/timers/change-dta-end"));
    }

    void otherStates()
    {
        // The companies of the demo user.
        ClickableLabel* companies = form()->ui().companyChangeLabel;
        QVERIFY(companies->isVisible());
        click(companies);
        QWidget* dropDown = nullptr;
        QVERIFY(waitFor([this, &dropDown] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                // Not the main window, which holds the drop-down too: closing it hides it to the tray.
                if (widget != window() && widget->isVisible() && widget->findChild<QWidget*>("companiesDropDown"))
                    dropDown = widget;
            }
            return dropDown != nullptr;
        }));
        QVERIFY(WindowHarness::shot(dropDown, "mainroad-company-dropdown"));
        dropDown->close();

        form()->onUpdateFound();
        QVERIFY(form()->notificationBar() && form()->notificationBar()->isVisible());
        QVERIFY(shot(window(), "update-bar"));
        form()->onUpdateNotFound();
    }

    // The gallery's pictures are fetched with the token in their URLs: the log holds none of it.
    void galleryDownloadsKeepTokenOutOfLog()
    {
        const int before = m_service.requests().size();
        emit Globals::instance().settings()->screenshotsManagerHotKey()->activated();
        ScreenshotsVideoForm* gallery = window()->galleryWindow();
        QVERIFY(waitFor([gallery] { return gallery->isVisible(); }));
        QString token;
        QVERIFY(waitFor([&] {
            const QJsonArray requests = m_service.requests();
            for (int i = before; i < requests.size(); ++i) {
                const QUrlQuery query(QUrl(requests.at(i).toObject().value("url").toString()));
                if (query.hasQueryItem("access_token"))
                    token = query.queryItemValue("access_token", QUrl::FullyDecoded);
            }
            return !token.isEmpty();
        }, 20000));
        QVERIFY(token.size() >= 8);
        QTest::qWait(500);
        gallery->hide();
        const QByteArray log = tovi::test::readFile(logFilePath());
        QVERIFY2(!log.contains(token.toUtf8()), "a picture URL's token reached the log");
        QVERIFY(!log.contains(QUrl::toPercentEncoding(token)));
    }

    void signOut()
    {
        click(form()->ui().avatarLabel);
        SettingsForm* settings = window()->settingsForm();
        QVERIFY(waitFor([settings] { return settings && settings->isVisible(); }));
        // "Logout" sits at the end of the page: scrolled into view first, as a user would.
        settings->findChild<QScrollArea*>()->ensureWidgetVisible(settings->logoutButton());
        QVERIFY(waitFor([settings] {
            QWidget* button = settings->logoutButton();
            return button->visibleRegion().boundingRect() == button->rect();
        }));
        click(settings->logoutButton());
        QVERIFY(m_harness.waitLoginPage());
        QVERIFY(waitFor([this] { return form() == nullptr; }));
        // The token is gone everywhere, and the live channel with it.
        QVERIFY(Globals::instance().options()->token()->value().isEmpty());
        QVERIFY(!m_harness.keychain().holds);
        QVERIFY(!QSettings().contains("Authentication/access_token"));
        QVERIFY(waitFor([this] { return m_service.sockets().isEmpty(); }));
        QVERIFY(Globals::instance().companies()->count() == 0);
        QCOMPARE(Globals::instance().options()->companyUid(), QString());
        QVERIFY(shot(window(), "signed-out"));

        const QByteArray log = tovi::test::readFile(logFilePath());
        QVERIFY(log.contains("MainWindow::onLogout"));
        QVERIFY(!log.contains(LocalService::demoPassword().toUtf8()));
        QVERIFY(!log.contains("wrong-password"));
        QVERIFY(!log.contains(LocalService::demoToken().toUtf8()));
        // The token the sign-in issued is not the demo one: nothing of it either.
        QSet<QString> tokens;
        for (const QJsonValue& request : m_service.requests()) {
            const QString authorization = request.toObject().value("headers").toObject().value("authorization").toString();
            if (authorization.startsWith("Bearer "))
                tokens.insert(authorization.mid(7));
        }
        QVERIFY(!tokens.isEmpty());
        for (const QString& token : qAsConst(tokens))
            QVERIFY2(token.size() < 8 || !log.contains(token.toUtf8()), "a token reached the log");
    }
};

TOVI_TEST_MAIN(TestMainRoad)
#include "tst_mainroad.moc"
