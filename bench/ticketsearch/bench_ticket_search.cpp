// The tickets list of the signed-in main form against the local service:
//  1. a filter change to the cached list of that combination painted (goal: 50 ms, the goal of
//     a page of 20 cards), with the cache read alone and the page's cards painted afresh (the
//     anchor) beside it;
//  2. opening the ticket at position 1500 of a project of 1601 tickets by its number typed into
//     the search field: the requests (goal: two finder pages and one list page, besides the
//     number's own request) and the time until the list holds it and the form opens it.
// Each figure is the median of several rounds.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_ticket_search [rounds]

#include "BenchFigures.h"
#include "LocalService.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/AppInitAPI.h"
#include "api/ProjectsAPI.h"
#include "api/TicketInfoAPI.h"
#include "api/TicketsAPI.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "mainform/TicketItemDelegate.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "timetracking/CurrentTaskBar.h"
#include "timetracking/Task.h"
#include "widgets/ComboBox.h"
#include "widgets/HoveringListView.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Records when the watched widget paints.
class PaintClock : public QObject
{
public:
    QElapsedTimer clock;
    qint64 paintedAt = -1;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && paintedAt < 0 && clock.isValid())
            paintedAt = clock.nsecsElapsed();
        return false;
    }
};

int requestsOf(LocalService& service, const QString& path, const QString& perPage = QString())
{
    int count = 0;
    for (const QJsonValue& request : service.requests(path)) {
        const QString asked = request.toObject().value("query").toObject().value("per-page").toString();
        if (perPage.isEmpty() || asked == perPage)
            ++count;
    }
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 15;
    LocalService service;
    WindowHarness harness(service);
    if (!harness.start(8000) || !harness.reset(true)) {
        std::fprintf(stderr, "set-up: %s\n", qPrintable(harness.errorString()));
        return 1;
    }
    bool ok = false;
    service.control("POST", "/tickets", QJsonDocument(QJsonObject{{"id_project", 12}, {"count", 1600}}), {}, &ok);
    harness.open();
    if (!ok || !harness.waitSignedIn()) {
        std::fprintf(stderr, "never signed in\n");
        return 1;
    }
    MainForm* form = harness.mainForm();
    const Ui_MainForm& ui = form->ui();
    auto idle = [&] {
        return tovi::test::waitFor([&] {
            return !form->ticketsApi()->isBusy() && !form->ticketInfoApi()->isBusy() && !form->pageFinder()
                   && !form->projectsApi()->isBusy() && !harness.window()->appInitApi()->isBusy()
                   && form->pendingTicketId() == -1;
        }, 20000);
    };
    tovi::test::waitFor([&] { return form->currentProjectId() == 11; });
    idle();

    // 1. Filter changes to cached combinations of the support desk.
    form->setCurrentProjectInGui(14);
    idle();
    const int combinations[][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}};
    auto choose = [&](int status, int assignee) {
        ui.ticketFilter->setCurrentIndex(status);
        ui.assigneeFilter->setCurrentIndex(assignee);
        form->onFiltersChanged();
    };
    for (const auto& combination : combinations) {
        choose(combination[0], combination[1]);
        idle();
    }
    PaintClock paint;
    QWidget* viewport = ui.ticketsListView->viewport();
    viewport->installEventFilter(&paint);
    std::vector<double> painted, cacheRead, repainted, handled;
    for (int round = 0; round < rounds; ++round) {
        const auto& combination = combinations[round % 4];
        tovi::test::waitFor([] { return false; }, 50);
        paint.paintedAt = -1;
        paint.clock.start();
        choose(combination[0], combination[1]);
        handled.push_back(paint.clock.nsecsElapsed() / 1e6);
        tovi::test::waitFor([&] { return paint.paintedAt >= 0; }, 5000);
        painted.push_back(paint.paintedAt / 1e6);
        idle();

        // The anchor: the same page's cards laid out and painted afresh, nothing read.
        QElapsedTimer paintOnly;
        paintOnly.start();
        form->ticketsDelegate()->resetCache();
        viewport->repaint();
        repainted.push_back(paintOnly.nsecsElapsed() / 1e6);

        QElapsedTimer read;
        read.start();
        const QVariant cached = CacheStorage::instance().getData(6, form->ticketsCacheKey());
        Globals::instance().tickets()->fromVariant(cached);
        cacheRead.push_back(read.nsecsElapsed() / 1e6);
        form->updateTickets();
        idle();
    }
    viewport->removeEventFilter(&paint);
    const double paintedMs = median(painted);
    std::printf("filter change to the cached list painted: %6.2f ms (goal 50 ms: %s, %.2f of it)\n", paintedMs,
                paintedMs <= 50 ? "met" : "not met", paintedMs / 50);
    std::printf("  of which the form's handling before the paint (the choice saved, the list shown cached, the "
                "cached one read, its request sent): %6.2f ms\n",
                median(handled));
    std::printf("  of which the cache read into the list (SQLite, unscramble, tickets): %6.2f ms\n", median(cacheRead));
    std::printf("  anchor, the page of 20 cards laid out and painted afresh: %6.2f ms (ratio %.2f)\n",
                median(repainted), paintedMs / std::max(0.01, median(repainted)));

    // 2. The ticket at position 1500 of "Mobile app", opened through its number.
    form->setCurrentProjectInGui(12);
    choose(0, 0);
    idle();
    QUrlQuery query;
    query.addQueryItem("per-page", "1000");
    query.addQueryItem("page", "2");
    query.addQueryItem("filters[id_project]", "12");
    query.addQueryItem("sort", "-is_unread,-is_starred,-priority_weight,-dta_last_event");
    const QJsonObject sought =
        service.api("GET", "/issues", {}, query).object().value("issues").toArray().at(500).toObject();
    const int soughtId = sought.value("id").toInt();
    const int number = sought.value("number").toInt();
    std::vector<double> opened;
    int views = 0, finders = 0, lists = 0;
    for (int round = 0; round < std::max(3, rounds / 3); ++round) {
        form->ticketsApi()->firstPage();
        idle();
        service.clearRequests();
        if (form->keywordSearchMode() == 0)
            form->keywordSearchToggled();
        ui.keywordLineEdit->setText(QString::number(number));
        QElapsedTimer clock;
        clock.start();
        emit ui.keywordLineEdit->returnPressed();
        tovi::test::waitFor([&] {
            Task* task = form->currentTaskBar()->currentTask();
            return task && task->ticketId() == soughtId && Globals::instance().ticket(soughtId);
        }, 20000);
        opened.push_back(clock.nsecsElapsed() / 1e6);
        idle();
        views = requestsOf(service, "/v2/issues/view");
        finders = requestsOf(service, "/v2/issues", "1000");
        lists = requestsOf(service, "/v2/issues", "20");
        // The next round starts from another task.
        form->currentTaskBar()->setTicket(Globals::instance().tickets()->count() > 1
                                              ? static_cast<Ticket*>(Globals::instance().tickets()->at(0))
                                              : nullptr);
    }
    std::printf("ticket at position 1500 by number %d: %d number request, %d finder pages, %d list pages "
                "(goal: 2 finder pages, 1 list page: %s)\n",
                number, views, finders, lists, finders <= 2 && lists <= 1 ? "met" : "not met");
    std::printf("  typed number to the ticket opened in its list page: %6.1f ms\n", median(opened));
    harness.stop();
    return 0;
}
