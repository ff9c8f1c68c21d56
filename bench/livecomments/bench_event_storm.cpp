// Bursts of live events at the signed-in main window, against the local service, with the GUI
// thread's stalls measured (StallMeter) from the first event until the window has done what the
// burst asked (the lists it reloads included):
//  - "comment told again": BENCH_TOLD (1,000) "new_issue_comment" events for a comment the open
//    discussion already shows, sent at once;
//  - "typing": BENCH_TYPING (5,000) "typing" notices for the open ticket, which the service sends
//    50 every 37 ms (5,000 in 3.7 s).
// Each on an ordinary ticket with ordinary names, and on a ticket built to hurt: a name of
// 130,000 characters of lines and isolates, written by, assigned to and typed in by a member
// whose name is 60,000 characters full of control characters; the tickets list shows both
// tickets and BENCH_TICKETS (20) others. Printed per burst and ticket: the longest stall, how
// many stalls passed 100 ms and their sum, the GUI thread's own time in the longest, and how
// long the burst took; medians over the rounds. Goal: no stall over 100 ms.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_event_storm [rounds]
// BENCH_TOLD, BENCH_TYPING and BENCH_TICKETS change the bursts and the list; BENCH_DISPATCHES=1
// names the event dispatches the longest stalls were made of.

#include "BenchFigures.h"
#include "DispatchTimer.h"
#include "LocalService.h"
#include "StallMeter.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/BaseAPI.h"
#include "api/SocketIO.h"
#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QStackedWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kProject = 11;

struct Burst
{
    double longestMs = 0;
    double longestCpuMs = 0;
    int over = 0;
    double overMs = 0;
    double tookMs = 0;
};

} // namespace

int main(int argc, char** argv)
{
    DispatchTimer app(argc, argv);
    tovi::test::prepareApplication();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const int told = envInt("BENCH_TOLD", 1000);
    const int typing = envInt("BENCH_TYPING", 5000);
    const int others = envInt("BENCH_TICKETS", 20);
    const bool dispatches = envInt("BENCH_DISPATCHES", 0) != 0;

    LocalService service;
    WindowHarness harness(service);
    if (!harness.start(8000) || !harness.reset(true)) {
        std::fprintf(stderr, "set-up: %s\n", qPrintable(harness.errorString()));
        return 1;
    }
    bool ok = false;
    const int member = service.control("POST", "/users", QJsonDocument(QJsonObject{{"company", "tovi-demo"}, {"count", 1}}),
                                       {}, &ok)
                           .object().value("ids").toArray().at(0).toInt();
    const QString memberName = tovi::test::hostileMemberName();
    service.control("PATCH", QStringLiteral("/users/%1").arg(member), QJsonDocument(QJsonObject{{"name", memberName}}),
                    {}, &ok);
    const QJsonArray ids = service.control("POST", "/tickets",
                                           QJsonDocument(QJsonObject{{"id_project", kProject}, {"count", others + 2}}), {}, &ok)
                               .object().value("ids").toArray();
    if (!ok || ids.size() != others + 2) {
        std::fprintf(stderr, "no tickets\n");
        return 1;
    }
    const int hostile = ids.at(0).toInt();
    const int ordinary = ids.at(1).toInt();
    service.control("PATCH", QStringLiteral("/tickets/%1").arg(hostile),
                    QJsonDocument(QJsonObject{{"name", tovi::test::hostileTicketName()}, {"description", tovi::test::hostileTicketName()},
                                              {"id_user", member}, {"id_assigned_user", member},
                                              {"dta_last_event", "2030-01-01 08:00:00"}}),
                    {}, &ok);
    const int hostileComment = service.postCommentAs(member, hostile, "<div>A comment of the member.</div>");
    const int ordinaryComment = service.postCommentAs(2, ordinary, "<div>A comment of Mira.</div>");
    if (!ok || hostileComment <= 0 || ordinaryComment <= 0) {
        std::fprintf(stderr, "the service did not take the tickets\n");
        return 1;
    }

    harness.open();
    if (!harness.waitSignedIn(60000)) {
        std::fprintf(stderr, "never signed in\n");
        return 1;
    }
    MainForm* form = harness.mainForm();
    const Ui_MainForm& ui = form->ui();
    SocketIO* socket = Globals::instance().socket();
    const auto idle = [&] {
        return tovi::test::waitFor([&] {
            WindowHarness::flushDeletes();
            if (form->isRefreshPending())
                return false;
            for (BaseAPI* api : form->findChildren<BaseAPI*>()) {
                if (api->isBusy() || api->queuedCalls() > 0)
                    return false;
            }
            return true;
        }, 120000);
    };
    form->setCurrentProjectInGui(kProject);
    idle();

    StallMeter meter;
    const auto measure = [&](const std::function<void()>& send, const std::function<bool()>& done) {
        Burst burst;
        QElapsedTimer took;
        meter.start();
        if (dispatches)
            app.start();
        took.start();
        send();
        tovi::test::waitFor(done, 120000);
        idle();
        burst.tookMs = took.nsecsElapsed() / 1e6;
        meter.stop();
        if (dispatches) {
            app.stop();
            app.reportStalls(meter.longStallSpans(), 3);
            app.report("the burst", 4);
        }
        burst.longestMs = meter.longestMs();
        for (size_t i = 0; i < meter.longStalls().size(); ++i) {
            const double ms = meter.longStalls().at(i).second;
            if (ms >= burst.longestMs - 0.05)
                burst.longestCpuMs = meter.longStallsCpuMs().at(i);
            if (ms > 100) {
                ++burst.over;
                burst.overMs += ms;
            }
        }
        return burst;
    };

    struct Row
    {
        const char* what;
        const char* ticket;
        std::vector<Burst> bursts;
    };
    std::vector<Row> rows = {{"comment told again", "ordinary", {}},
                             {"comment told again", "hostile", {}},
                             {"typing", "ordinary", {}},
                             {"typing", "hostile", {}}};
    for (int round = 0; round < rounds; ++round) {
        for (Row& row : rows) {
            const bool isHostile = QByteArray(row.ticket) == "hostile";
            const int ticket = isHostile ? hostile : ordinary;
            if (form->currentTicketId() != ticket) {
                form->onEnterTicketComments(ticket);
                tovi::test::waitFor([&] {
                    return form->currentTicketId() == ticket && ui.ticketsStackedWidget->currentWidget() == ui.ticketCommentsPage
                           && form->comments()->count() >= 2;
                }, 60000);
                idle();
            }
            if (QByteArray(row.what) == "typing") {
                QSignalSpy heard(socket, &SocketIO::typingComment);
                const QJsonObject notice{{"type", "comment"},
                                         {"id_issue", ticket},
                                         {"user", QJsonObject{{"id", isHostile ? member : 2},
                                                              {"name", isHostile ? memberName : QStringLiteral("Mira Kovacs")}}}};
                // Sent by the service, 50 notices every 37 ms: 5,000 in 3.7 s.
                row.bursts.push_back(measure([&] { service.emitEvent("typing", notice, {}, typing, 50, 37); },
                                             [&] { return heard.count() >= typing; }));
            } else {
                QSignalSpy heard(socket, &SocketIO::newIssueCommentRequested);
                const QJsonObject event{{"id_comment", isHostile ? hostileComment : ordinaryComment},
                                        {"id_issue", ticket},
                                        {"is_end_list", true}};
                row.bursts.push_back(measure([&] { service.emitEvent("new_issue_comment", event, {}, told); },
                                             [&] { return heard.count() >= told; }));
            }
        }
    }

    std::printf("%d new_issue_comment for a comment shown; %d typing notices in 3.7 s; list of %d tickets; %d rounds\n",
                told, typing, others + 2, rounds);
    std::printf("| Burst | Ticket | Longest stall | GUI thread in it | Stalls over 100 ms | Their sum | Burst took |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        std::vector<double> longest, cpu, over, overMs, took;
        for (const Burst& b : row.bursts) {
            longest.push_back(b.longestMs);
            cpu.push_back(b.longestCpuMs);
            over.push_back(b.over);
            overMs.push_back(b.overMs);
            took.push_back(b.tookMs);
        }
        std::printf("| %s | %s | %.1f ms | %.1f ms | %.0f | %.1f ms | %.0f ms |\n", row.what, row.ticket, median(longest),
                    median(cpu), median(over), median(overMs), median(took));
    }
    harness.close();
    harness.stop();
    return 0;
}
