// Typing storms at the open discussion of the signed-in main window: BENCH_TYPING notices
// (5,000 and 50,000 by default) of the live channel's "typing" event for the open ticket, which
// the local service sends as fast as it can, while the GUI thread's stalls are measured
// (StallMeter) from the first notice until the window has heard the last. Printed per storm and
// name: how long the storm took, the GUI thread's processor time per notice, the longest stall,
// the part of it the thread waited for a core and its own time in it, and how many stalls
// passed 100 ms; medians over the rounds. Names: an ordinary one, and a member's name of 60,000
// characters full of control characters, a frame of 175 KB each (BENCH_HOSTILE=0 leaves it out;
// its storms are of BENCH_HOSTILE_TYPING, 1,000, notices). Goal: a few ms per notice at most,
// no stall over 100 ms.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_typing_storm [rounds]
// BENCH_TYPING sets one storm size for the ordinary name; BENCH_DISPATCHES=1 names the event
// dispatches the longest stalls were made of.

#include "BenchFigures.h"
#include "DispatchTimer.h"
#include "LocalService.h"
#include "StallMeter.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/BaseAPI.h"
#include "api/SocketIO.h"
#include "comments/CommentEditor.h"
#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "mainform/Ui_MainForm.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QStackedWidget>

#include <algorithm>
#include <cstdio>
#include <time.h>
#include <vector>

namespace {

constexpr int kProject = 11;
// What one emit of the service's control API sends at most.
constexpr int kEmitMost = 10000;

qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Storm
{
    double tookMs = 0;
    double cpuPerNoticeUs = 0;
    double longestMs = 0;
    double longestCpuMs = 0;
    double longestWaitMs = 0;
    int over = 0;
};

} // namespace

int main(int argc, char** argv)
{
    DispatchTimer app(argc, argv);
    tovi::test::prepareApplication();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const int typing = envInt("BENCH_TYPING", 0);
    const bool hostile = envInt("BENCH_HOSTILE", 1) != 0;
    const int hostileTyping = envInt("BENCH_HOSTILE_TYPING", 1000);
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
                                           QJsonDocument(QJsonObject{{"id_project", kProject}, {"count", 1}}), {}, &ok)
                               .object().value("ids").toArray();
    if (!ok || ids.isEmpty()) {
        std::fprintf(stderr, "no ticket\n");
        return 1;
    }
    const int ticket = ids.at(0).toInt();
    for (int i = 0; i < 12; ++i)
        service.postCommentAs(i % 2 ? 2 : member, ticket, QStringLiteral("<div>Comment %1 of the discussion.</div>").arg(i));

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
    form->onEnterTicketComments(ticket);
    if (!tovi::test::waitFor([&] {
            return form->currentTicketId() == ticket && ui.ticketsStackedWidget->currentWidget() == ui.ticketCommentsPage
                   && form->comments()->count() >= 12;
        }, 60000)) {
        std::fprintf(stderr, "the discussion did not open\n");
        return 1;
    }
    idle();

    struct Row
    {
        QString name;
        const char* what;
        int notices;
        std::vector<Storm> storms;
    };
    std::vector<Row> rows;
    const std::vector<int> counts = typing > 0 ? std::vector<int>{typing} : std::vector<int>{5000, 50000};
    for (int count : counts)
        rows.push_back({QStringLiteral("Mira Kovacs"), "ordinary", count, {}});
    if (hostile)
        rows.push_back({memberName, "60,000 characters", hostileTyping, {}});

    StallMeter meter;
    for (int round = 0; round < rounds; ++round) {
        for (Row& row : rows) {
            // The last storm's notice gone, so each storm starts from none shown.
            tovi::test::waitFor([&] { return ui.commentEditor->typingText().isEmpty(); }, 10000);
            const QJsonObject notice{{"type", "comment"},
                                     {"id_issue", ticket},
                                     {"user", QJsonObject{{"id", member}, {"name", row.name}}}};
            QSignalSpy heard(socket, &SocketIO::typingComment);
            Storm storm;
            QElapsedTimer took;
            meter.start();
            tovi::test::waitFor([&] { return meter.ticks() > 0; });
            if (dispatches)
                app.start();
            const qint64 cpuBefore = threadCpuNs();
            took.start();
            for (int left = row.notices; left > 0; left -= kEmitMost)
                service.emitEvent("typing", notice, {}, std::min(left, kEmitMost));
            tovi::test::waitFor([&] { return heard.count() >= row.notices; }, 600000);
            QCoreApplication::processEvents();
            storm.tookMs = took.nsecsElapsed() / 1e6;
            storm.cpuPerNoticeUs = (threadCpuNs() - cpuBefore) / 1e3 / std::max(1, row.notices);
            meter.stop();
            if (dispatches) {
                app.stop();
                std::printf("%s, %d notices:\n", row.what, row.notices);
                app.reportStalls(meter.longStallSpans(), 3);
            }
            storm.longestMs = meter.longestMs();
            for (size_t i = 0; i < meter.longStalls().size(); ++i) {
                const double ms = meter.longStalls().at(i).second;
                storm.over += ms > 100 ? 1 : 0;
                if (ms >= storm.longestMs - 0.05) {
                    storm.longestCpuMs = meter.longStallsCpuMs().at(i);
                    storm.longestWaitMs = meter.longStallsCoreWaitMs().at(i);
                }
            }
            if (heard.count() < row.notices)
                std::fprintf(stderr, "heard %d of %d notices\n", int(heard.count()), row.notices);
            row.storms.push_back(storm);
        }
    }

    std::printf("typing notices at the open discussion, sent as fast as the service sends them; %d rounds\n", rounds);
    std::printf("| Name | Notices | Storm took | GUI thread per notice | Longest stall | Waiting for a core in it "
                "| GUI thread in it | Stalls over 100 ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Row& row : rows) {
        std::vector<double> took, cpu, longest, longestWait, longestCpu, over;
        for (const Storm& s : row.storms) {
            took.push_back(s.tookMs);
            cpu.push_back(s.cpuPerNoticeUs);
            longest.push_back(s.longestMs);
            longestCpu.push_back(s.longestCpuMs);
            longestWait.push_back(s.longestWaitMs);
            over.push_back(s.over);
        }
        std::printf("| %s | %d | %.0f ms | %.1f us | %.1f ms | %.1f ms | %.1f ms | %.0f |\n", row.what, row.notices,
                    median(took), median(cpu), median(longest), median(longestWait), median(longestCpu), median(over));
    }
    harness.close();
    harness.stop();
    return 0;
}
