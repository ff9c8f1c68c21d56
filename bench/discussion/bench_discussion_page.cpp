// The discussion page of the signed-in main form against the local service:
//  1. a click on a ticket of 200 comments until its discussion is painted (goal 150 ms), beside
//     the anchor of one loopback GET of that discussion (≈3 ms);
//  2. a working day of live events compressed: 480 comments (one a minute for 8 hours) by
//     another member, every other one in the open ticket (a listed ticket of its own), the rest
//     in another listed ticket and in one of another project, with a typing notice before each;
//     the growth of RSS and PSS beyond what the kept comments take (goal ≤ 5 MB), the requests
//     each live comment causes, and how many of the open ticket's comments the page shows.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_discussion_page [rounds] [live comments]
// BENCH_TRACE=1 prints the heap every 60 live comments; BENCH_OTHERS=1 sends every live comment
// to the other tickets (the discussion does not grow); BENCH_EXIT_AFTER_DAY=1 ends the process
// right after the day, so that a heap profiler reports what was alive then.

#include "BenchFigures.h"
#include "LocalService.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/AppInitAPI.h"
#include "api/BaseAPI.h"
#include "api/CommentsAPI.h"
#include "api/SocketIO.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "mainform/ProjectsModel.h"
#include "mainform/TicketItemDelegate.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <vector>

namespace {

// Times the first paint of the list once `ready`: its start, and its end (the next pass of
// the event loop).
class PaintClock : public QObject
{
public:
    QElapsedTimer clock;
    qint64 paintStart = -1;
    qint64 paintedAt = -1;
    std::function<bool()> ready;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && paintStart < 0 && clock.isValid() && ready && ready()) {
            paintStart = clock.nsecsElapsed();
            QTimer::singleShot(0, this, [this] { paintedAt = clock.nsecsElapsed(); });
        }
        return false;
    }
};

struct Memory
{
    double rss = 0;
    double pss = 0;
    // PSS without the file-backed part: library pages shared with other processes move it as
    // those processes come and go.
    double pssOwn = 0;
};

Memory memory()
{
    Memory m;
    QFile file(QStringLiteral("/proc/self/smaps_rollup"));
    if (!file.open(QIODevice::ReadOnly))
        return m;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        const double mb = parts[1].toDouble() / 1024;
        if (parts[0] == "Rss:")
            m.rss = mb;
        else if (parts[0] == "Pss:")
            m.pss = mb;
        else if (parts[0] == "Pss_Anon:" || parts[0] == "Pss_Shmem:")
            m.pssOwn += mb;
    }
    return m;
}

int count(LocalService& service, const QString& path, const QString& method = QStringLiteral("GET"))
{
    int n = 0;
    for (const QJsonValue& request : service.requests(path))
        n += request.toObject().value("method").toString() == method;
    return n;
}

// Requests of single comments ("/v2/comments/<id>").
int fetches(LocalService& service)
{
    int n = 0;
    const QRegularExpression single(QStringLiteral("^/v2/comments/\\d+$"));
    for (const QJsonValue& request : service.requests())
        n += single.match(request.toObject().value("path").toString()).hasMatch();
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int rounds = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 15;
    LocalService service;
    WindowHarness harness(service);
    if (!harness.start(8000) || !harness.reset(true)) {
        std::fprintf(stderr, "set-up: %s\n", qPrintable(harness.errorString()));
        return 1;
    }
    bool ok = false;
    // The service reads a whole discussion in one page, as the client asks.
    service.setMaxPerPage(1000);
    // Ticket 104 (number 60) gets 200 comments of every kind.
    service.control("POST", "/seed-comments", QJsonDocument(QJsonObject{{"id_issue", 104}, {"count", 200}}), {}, &ok);
    // The ticket open through the day: an open ticket of the same project, listed beside 104.
    bool added = false;
    const int openTicket = service.control("POST", "/tickets", QJsonDocument(QJsonObject{{"id_project", 12}, {"count", 1}}),
                                           {}, &added)
                               .object().value("ids").toArray().at(0).toInt();
    ok = ok && added && openTicket > 0;
    harness.open();
    if (!ok) {
        std::fprintf(stderr, "the service was not prepared (ticket %d)\n", openTicket);
        return 1;
    }
    if (!harness.waitSignedIn(60000)) {
        MainForm* form = harness.mainForm();
        std::fprintf(stderr, "never signed in (form %d, channel %d, projects %d)\n", form != nullptr,
                     harness.window()->socket()->isConnected(), form ? form->projectsModel()->rowCount() : -1);
        return 1;
    }
    MainForm* form = harness.mainForm();
    const Ui_MainForm& ui = form->ui();
    auto idle = [&] {
        return tovi::test::waitFor([&] {
            WindowHarness::flushDeletes();
            for (BaseAPI* api : form->findChildren<BaseAPI*>()) {
                if (api->isBusy() || api->queuedCalls() > 0)
                    return false;
            }
            return !harness.window()->appInitApi()->isBusy();
        }, 20000);
    };
    form->setCurrentProjectInGui(12);
    if (!tovi::test::waitFor([&] { return Globals::instance().ticket(104) && Globals::instance().ticket(openTicket); },
                             20000)) {
        std::fprintf(stderr, "tickets 104 and %d are not listed\n", openTicket);
        return 1;
    }
    idle();

    // 1. Click to the painted discussion.
    PaintClock paint;
    QWidget* viewport = ui.commentsView->viewport();
    viewport->installEventFilter(&paint);
    paint.ready = [&] {
        return ui.ticketsStackedWidget->currentWidget() == ui.ticketCommentsPage && form->comments()->count() >= 200;
    };
    std::vector<double> painted, loopback;
    // The steps of a click, from the clock's marks: the request sent, the reply read and its
    // comments about to replace the old ones, the rows built, the page shown (its rows laid out),
    // the paint begun and ended.
    qint64 sent = -1, replaced = -1, built = -1, loaded = -1;
    QObject::connect(form->commentsApi(), &BaseAPI::started, [&] { sent = paint.clock.nsecsElapsed(); });
    QObject::connect(form->comments(), &EntityCollection::beforeAllUpdated,
                     [&] { replaced = paint.clock.nsecsElapsed(); });
    QObject::connect(form->commentsModel(), &CommentsModel::parsingFinished,
                     [&] { built = paint.clock.nsecsElapsed(); });
    QObject::connect(form->commentsApi(), &BaseAPI::finished, [&] { loaded = paint.clock.nsecsElapsed(); });
    std::vector<double> toSent, toReply, toRows, toShown, toPaint, painting, jsonParse, entities;
    for (int round = 0; round < rounds; ++round) {
        form->onLeaveTicketComments();
        idle();
        tovi::test::waitFor([] { return false; }, 50);
        paint.paintedAt = paint.paintStart = -1;
        sent = replaced = built = loaded = -1;
        paint.clock.start();
        emit form->ticketsDelegate()->enterTicket(104);
        tovi::test::waitFor([&] { return paint.paintedAt >= 0; }, 10000);
        painted.push_back(paint.paintedAt / 1e6);
        toSent.push_back(sent / 1e6);
        toReply.push_back((replaced - sent) / 1e6);
        toRows.push_back((built - replaced) / 1e6);
        toShown.push_back((loaded - built) / 1e6);
        toPaint.push_back((paint.paintStart - loaded) / 1e6);
        painting.push_back((paint.paintedAt - paint.paintStart) / 1e6);
        idle();
        QElapsedTimer get;
        get.start();
        QUrlQuery query;
        query.addQueryItem("number", "60");
        query.addQueryItem("per-page", "1000");
        const QJsonDocument discussion = service.api("GET", "/comments/index", {}, query);
        loopback.push_back(get.nsecsElapsed() / 1e6);
        // What the client does with such a reply before the rows: parse it and make the comments.
        const QByteArray body = discussion.toJson(QJsonDocument::Compact);
        get.restart();
        const QJsonArray list = QJsonDocument::fromJson(body).object().value("comments").toArray();
        jsonParse.push_back(get.nsecsElapsed() / 1e6);
        EntityCollection made(Comment::makeNew);
        get.restart();
        made.setAll(list);
        entities.push_back(get.nsecsElapsed() / 1e6);
    }
    viewport->removeEventFilter(&paint);
    const double paintedMs = median(painted);
    std::printf("click on a ticket of %d comments to its discussion painted: %6.2f ms (goal 150 ms: %s)\n",
                form->comments()->count(), paintedMs, paintedMs <= 150 ? "met" : "not met");
    std::printf("  anchor, one loopback GET of that discussion (test process's client): %6.2f ms (ratio %.1f)\n",
                median(loopback), paintedMs / std::max(0.01, median(loopback)));
    std::printf("  steps (medians): to the request %.2f ms; request and reply %.2f ms (of which JSON parse "
                "%.2f ms); comments and rows %.2f ms (of which the comments %.2f ms); page shown and rows "
                "laid out %.2f ms; to the paint %.2f ms; paint %.2f ms\n",
                median(toSent), median(toReply), median(jsonParse), median(toRows), median(entities),
                median(toShown), median(toPaint), median(painting));

    // 2. Eight hours of live events, compressed.
    form->onLeaveTicketComments();
    idle();
    form->onEnterTicketComments(openTicket);
    if (!tovi::test::waitFor([&] {
            return form->currentTicketId() == openTicket && !form->commentsApi()->isBusy()
                   && ui.ticketsStackedWidget->currentWidget() == ui.ticketCommentsPage;
        }, 10000)) {
        std::fprintf(stderr, "ticket %d was not opened\n", openTicket);
        return 1;
    }
    idle();
    const QString mira = service.tokenFor(2);
    // A warm-up hour, then the measured day.
    QList<int> posted;
    auto liveComments = [&](int n, int start) {
        for (int i = 0; i < n; ++i) {
            static const bool others = qEnvironmentVariableIsSet("BENCH_OTHERS");
            const int ticket = (i % 2 == 0 && !others) ? openTicket : ((i % 4 <= 1) ? 104 : 101);
            service.emitEvent("typing", QJsonObject{{"id_issue", ticket}, {"type", "comment"},
                                                    {"user", QJsonObject{{"id", 2}, {"name", "Mira"}, {"avatar_url", ""}}}});
            QJsonDocument reply;
            service.apiCall("POST", QStringLiteral("/comments/create?id_issue=%1").arg(ticket),
                            QJsonDocument(QJsonObject{{"text", QStringLiteral("<p>Minute %1 of the day</p>").arg(start + i)}}),
                            mira, &reply);
            if (ticket == openTicket)
                posted.append(reply.object().value("comment").toObject().value("id").toInt());
            // The channel's events of a few minutes are handled together, as a busy day brings them.
            if (i % 10 == 9)
                idle();
            if (i % 60 == 59 && qEnvironmentVariableIsSet("BENCH_TRACE")) {
                malloc_trim(0);
                const struct mallinfo2 heap = mallinfo2();
                std::fprintf(stderr, "TRACE %d comments: heap %.2f MB, RSS %.2f MB, shown %d\n", i + 1,
                             (heap.uordblks + heap.hblkhd) / 1048576.0, memory().rss, form->comments()->count());
            }
        }
    };
    liveComments(20, 0);
    idle();
    malloc_trim(0);
    tovi::test::waitFor([] { return false; }, 300);
    const int keptBefore = form->comments()->count();
    const auto before = memory();
    service.clearRequests();
    const int day = argc > 2 ? std::max(10, QByteArray(argv[2]).toInt()) : 480;
    QElapsedTimer dayClock;
    dayClock.start();
    liveComments(day, 60);
    idle();
    const double dayMs = dayClock.nsecsElapsed() / 1e6;
    malloc_trim(0);
    tovi::test::waitFor([] { return false; }, 300);
    const auto after = memory();
    if (qEnvironmentVariableIsSet("BENCH_EXIT_AFTER_DAY"))
        std::_Exit(0);
    const int kept = form->comments()->count() - keptBefore;
    int shown = 0;
    for (int id : posted)
        shown += form->comments()->indexOf(id) != -1;
    // What the kept comments take: their entities and rows, measured apart in the heap by
    // loading the same comments again into a second collection with its own model.
    double perComment = 0;
    {
        auto heapMb = [] {
            const struct mallinfo2 heap = mallinfo2();
            return (heap.uordblks + heap.hblkhd) / 1048576.0;
        };
        QJsonArray list;
        for (int i = 0; i < form->comments()->count(); ++i)
            list.append(static_cast<Comment*>(form->comments()->at(i))->json());
        const double start = heapMb();
        auto* copy = new EntityCollection(Comment::makeNew);
        auto* rows = new CommentsModel(copy);
        copy->setAll(list);
        perComment = (heapMb() - start) / std::max(1, form->comments()->count());
        delete rows;
        delete copy;
    }
    const double keptMb = perComment * kept;
    const double rssGrowth = after.rss - before.rss - keptMb;
    const double pssGrowth = after.pss - before.pss - keptMb;
    const double pssOwnGrowth = after.pssOwn - before.pssOwn - keptMb;
    std::printf("8 hours of live events compressed (%d comments, %d in the open ticket, %.1f s): RSS %+.2f MB, "
                "PSS %+.2f MB (without shared library pages %+.2f MB) beyond the %d kept comments (≈%.2f MB) "
                "(goal 5 MB: %s)\n",
                day, kept, dayMs / 1000, rssGrowth, pssGrowth, pssOwnGrowth, kept, keptMb,
                std::max(rssGrowth, pssOwnGrowth) <= 5 ? "met" : "not met");
    std::printf("  requests per live comment: %.2f comment fetches, %.2f unread-count requests, %.2f list "
                "reloads, %.2f discussion reloads\n",
                double(fetches(service)) / day, double(count(service, "/v2/issues/with-unread-events")) / day,
                double(count(service, "/v2/issues")) / day, double(count(service, "/v2/comments/index")) / day);
    std::printf("  comments of the open ticket shown: %d of %d%s\n", shown, int(posted.size()),
                shown == posted.size() ? "" : " (comments lost)");
    harness.close();
    harness.stop();
    return 0;
}
