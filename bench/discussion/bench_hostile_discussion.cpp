// Discussions built to hurt, each beside an ordinary one of the same number of comments, entered
// through the signed-in main form against the local service, in turns, and left again:
//  - mixed: one comment shows 16 large pictures (distinct addresses on a picture server of the
//    bench's own on loopback; small downloads, 24 megapixels each once decoded), one nests its
//    formatting 200 deep, one is a section of 1 MB, one shows 4 pictures sent compressed
//    (256 MiB each inflated, under 2 MB on the wire) with links whose text holds direction
//    overrides and links without a host;
//  - long comments: BENCH_LONG (4) comments just under the size that shows only a notice
//    (2,000,000 characters);
//  - long comment: the longest a user writes, 40,000 characters in 508 lines with links, which
//    shows whole;
//  - isolates: a comment of 90,000 unclosed direction isolates, one of 100,000 right-to-left
//    overrides, one of 90,000 isolates between letters and one of 100,000 embeddings;
//  - long words: a word of 1,000,000 characters, and addresses of 600,000 in a link, a picture
//    and plain text;
//  - repeated picture: one comment holding 5,000 copies of one small picture;
//  - distinct pictures: 2,000 distinct small pictures of the picture server, 50 a comment;
//  - links: one comment of 20,000 links, one of 20,000 plain addresses;
// the rest of each hostile discussion, and its ordinary anchor, are short comments.
// For each visit: the GUI thread's longest stall from entering until every row was measured and
// painted with its pictures, the GUI thread's own time in the costliest build of the rows, the
// peak RSS over that time, and the RSS once the discussion was left; medians over the rounds, the
// ratio of hostile to ordinary, and the peak's excess over the ordinary's. Goal: no stall over
// 100 ms on a quiet machine, peak RSS within 300 MB of the ordinary's.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_hostile_discussion [rounds]
// BENCH_KINDS ("mixed,long comments,long comment,isolates,long words,repeated picture,distinct pictures,links") picks
// the discussions; BENCH_PICTURES (16), BENCH_PICTURE_SIZE ("6000x4000"), BENCH_DEPTH (200),
// BENCH_LARGE_KB (1024), BENCH_BOMBS (4) change the mixed one; BENCH_COMMENTS (20) the length of
// each.

#include "BenchFigures.h"
#include "BuildMeter.h"
#include "LocalService.h"
#include "StallMeter.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/BaseAPI.h"
#include "api/CommentsAPI.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentMarkup.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "comments/LinkDetector.h"
#include "core/Globals.h"
#include "entities/EntityCollection.h"
#include "mainform/MainForm.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "widgets/ImageDownloader.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QScrollBar>
#include <QStackedWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// "VmRSS" and "VmHWM" (the peak since the last reset) of this process, in MB.
double statusMb(const char* field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).simplified().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// The kernel starts the peak over from the current RSS.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

// One hostile discussion and its ordinary anchor.
struct Kind
{
    QString name;
    int hostileTicket = -1;
    int ordinaryTicket = -1;
    int comments = 0;
};

struct Visit
{
    double stallMs = 0;
    // The GUI thread's own processor time in its longest stall: near the stall when it was busy,
    // less when it waited for a core (a loaded machine).
    double stallCpuMs = 0;
    double buildMs = 0;
    double peakMb = 0;
    double beforeMb = 0;
    double afterMb = 0;
    int comments = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 3;
    const int pictures = envInt("BENCH_PICTURES", 16);
    const QList<QByteArray> side = qEnvironmentVariable("BENCH_PICTURE_SIZE", "6000x4000").toLatin1().split('x');
    const QSize pictureSize(side.value(0).toInt(), side.value(1).toInt());
    const int depth = envInt("BENCH_DEPTH", 200);
    const int largeKb = envInt("BENCH_LARGE_KB", 1024);
    const int count = std::max(8, envInt("BENCH_COMMENTS", 20));
    const int bombs = envInt("BENCH_BOMBS", 4);
    const int longComments = envInt("BENCH_LONG", 4);
    const QStringList chosen =
        qEnvironmentVariable("BENCH_KINDS",
                             "mixed,long comments,long comment,isolates,long words,repeated picture,distinct pictures,links")
            .split(QLatin1Char(','), Qt::SkipEmptyParts);

    TestHttpServer pictureServer;
    if (!pictureServer.listen()) {
        std::fprintf(stderr, "no picture server\n");
        return 1;
    }
    const QByteArray png = tovi::test::pngOf(pictureSize, QColor(0x3070b0));
    const QByteArray small = tovi::test::pngOf(QSize(16, 16), QColor(0x2a8c3c));
    LocalService service;
    WindowHarness harness(service);
    if (!harness.start(8000) || !harness.reset(true)) {
        std::fprintf(stderr, "set-up: %s\n", qPrintable(harness.errorString()));
        return 1;
    }
    bool ok = false;
    const QJsonArray ids =
        service.control("POST", "/tickets", QJsonDocument(QJsonObject{{"id_project", 12}, {"count", 2 * int(chosen.size())}}),
                        {}, &ok)
            .object().value("ids").toArray();
    if (!ok || ids.size() != 2 * chosen.size()) {
        std::fprintf(stderr, "no tickets\n");
        return 1;
    }
    const auto post = [&](int ticket, const QString& text) {
        bool posted = false;
        service.control("POST", "/comments", QJsonDocument(QJsonObject{{"id_issue", ticket}, {"id_user", 2}, {"text", text}}),
                        {}, &posted);
        ok = ok && posted;
    };
    const auto ordinaryText = [](int i) {
        return QStringLiteral("<div>Comment %1: the layout looks right on my screen, and the totals add up now.</div>").arg(i);
    };
    const QByteArray bomb = tovi::test::zlibBomb(256LL << 20);

    // Each hostile discussion's own comments; ordinary ones make it up to its length.
    std::vector<Kind> kinds;
    for (int k = 0; k < chosen.size(); ++k) {
        Kind kind;
        kind.name = chosen.at(k).trimmed();
        kind.hostileTicket = ids.at(2 * k).toInt();
        kind.ordinaryTicket = ids.at(2 * k + 1).toInt();
        QStringList texts;
        if (kind.name == QLatin1String("mixed")) {
            QString picturesText = QStringLiteral("<div>Screenshots:</div><div>");
            for (int i = 0; i < pictures; ++i) {
                const QString path = QStringLiteral("/large-%1.png").arg(i);
                pictureServer.setRoute(path, 200, png, TestHttpServer::Answer, "image/png");
                picturesText += QStringLiteral("<img src=\"%1\">").arg(pictureServer.url(path));
            }
            texts << picturesText + QStringLiteral("</div>");
            static const char* const tags[] = {"b", "i", "u"};
            QString deep = QStringLiteral("<div>");
            for (int i = 0; i < depth; ++i)
                deep += QStringLiteral("<%1>").arg(QLatin1String(tags[i % 3]));
            deep += QStringLiteral("deep");
            for (int i = depth - 1; i >= 0; --i)
                deep += QStringLiteral("</%1>").arg(QLatin1String(tags[i % 3]));
            texts << deep + QStringLiteral("</div>");
            QString large = QStringLiteral("<div>");
            const QString words = QStringLiteral("lorem ipsum dolor sit amet ");
            while (large.size() < largeKb * 1024)
                large += words;
            texts << large + QStringLiteral("</div>");
            QString bombsText = QStringLiteral("<div>Compressed:</div><div>");
            for (int i = 0; i < bombs; ++i) {
                const QString path = QStringLiteral("/bomb-%1.png").arg(i);
                TestHttpServer::Route route;
                route.body = bomb;
                route.contentType = "image/png";
                route.headers = "Content-Encoding: deflate\r\n";
                pictureServer.setRoute(path, route);
                bombsText += QStringLiteral("<img src=\"%1\">").arg(pictureServer.url(path));
            }
            bombsText += QStringLiteral("</div><div><a href=\"https://files.test/exe\">https://files.test/report&#x202E;fdp.exe</a> "
                                        "&#x202E;unclosed <a href=\"http:javascript:alert(8)\">run me</a> "
                                        "<a href=\"http:///etc/passwd\">passwords</a></div>");
            texts << bombsText;
        } else if (kind.name == QLatin1String("long comments")) {
            const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
            for (int i = 0; i < longComments; ++i)
                texts << QStringLiteral("<div>comment %1 begins ").arg(i)
                             + words.repeated((CommentMarkup::kMaxCommentChars - 200) / words.size()) + "</div>";
        } else if (kind.name == QLatin1String("long comment")) {
            // As the composer writes it: a section a line, addresses as text.
            QString html;
            for (int line = 0; line < 508; ++line)
                html += QStringLiteral("<div>Line %1 of the notes, see https://docs.test/notes/%1 for what "
                                       "changed there</div>")
                            .arg(line, 3, 10, QLatin1Char('0'));
            texts << html;
        } else if (kind.name == QLatin1String("isolates")) {
            QString isolates;
            for (int i = 0; i < 90000; ++i)
                isolates += QChar(0x2066 + i % 3);
            QString between;
            for (int i = 0; i < 45000; ++i)
                between += QChar(0x2067) + QStringLiteral("a");
            texts << "<div>" + isolates + "</div>" << "<div>" + QString(QChar(0x202E)).repeated(100000) + "</div>"
                  << "<div>" + between + between + "</div>" << "<div>" + QString(QChar(0x202B)).repeated(100000) + "</div>";
        } else if (kind.name == QLatin1String("long words")) {
            const QString address = "https://long.test/" + QString("b").repeated(600 * 1000);
            texts << "<div>" + QString("a").repeated(1000 * 1000) + "</div>"
                  << "<div><a href=\"" + address + "\">" + address + "</a></div>"
                  << "<div>a picture <img src=\"" + address + "\" /> and</div>"
                  << "<div>see " + address + " there</div>";
        } else if (kind.name == QLatin1String("repeated picture")) {
            pictureServer.setRoute("/one.png", 200, small, TestHttpServer::Answer, "image/png");
            texts << "<div>" + QString("<img src=\"" + pictureServer.url("/one.png") + "\" />").repeated(5000) + "</div>";
        } else if (kind.name == QLatin1String("distinct pictures")) {
            for (int c = 0; c < 40; ++c) {
                QString html = QStringLiteral("<div>");
                for (int p = 0; p < 50; ++p) {
                    const QString path = QStringLiteral("/many-%1-%2.png").arg(c).arg(p);
                    pictureServer.setRoute(path, 200, small, TestHttpServer::Answer, "image/png");
                    html += "<img src=\"" + pictureServer.url(path) + "\" /> ";
                }
                texts << html + QStringLiteral("</div>");
            }
        } else if (kind.name == QLatin1String("links")) {
            QString links = QStringLiteral("<div>");
            for (int i = 0; i < 20000; ++i)
                links += QStringLiteral("<a href=\"https://link.test/%1\">link %1</a> ").arg(i);
            texts << links + QStringLiteral("</div>")
                  << "<div>" + QString("https://plain.test/page ").repeated(20000) + "</div>";
        } else {
            std::fprintf(stderr, "no discussion of the kind \"%s\"\n", qPrintable(kind.name));
            return 1;
        }
        kind.comments = std::max(count, int(texts.size()));
        for (const QString& text : qAsConst(texts))
            post(kind.hostileTicket, text);
        for (int i = int(texts.size()); i < kind.comments; ++i)
            post(kind.hostileTicket, ordinaryText(i));
        for (int i = 0; i < kind.comments; ++i)
            post(kind.ordinaryTicket, ordinaryText(i));
        kinds.push_back(kind);
    }
    if (!ok) {
        std::fprintf(stderr, "the service did not take the comments\n");
        return 1;
    }

    harness.open();
    if (!harness.waitSignedIn(60000)) {
        std::fprintf(stderr, "never signed in\n");
        return 1;
    }
    MainForm* form = harness.mainForm();
    const Ui_MainForm& ui = form->ui();
    auto* delegate = static_cast<CommentItemCacheDelegate*>(ui.commentsView->itemDelegate());
    ImageDownloader* downloader = Globals::instance().imageDownloader();
    auto idle = [&] {
        return tovi::test::waitFor([&] {
            WindowHarness::flushDeletes();
            for (BaseAPI* api : form->findChildren<BaseAPI*>()) {
                if (api->isBusy() || api->queuedCalls() > 0)
                    return false;
            }
            return downloader->isIdle() && LinkDetector::instance().pendingCount() == 0
                   && form->commentsModel()->readingCount() == 0 && delegate->estimatedCount() == 0;
        }, 120000);
    };
    form->setCurrentProjectInGui(12);
    idle();

    StallMeter meter;
    auto visit = [&](int ticket, int comments) {
        Visit v;
        form->onLeaveTicketComments();
        idle();
        tovi::test::waitFor([] { return false; }, 300);
        v.beforeMb = statusMb("VmRSS:");
        resetPeak();
        BuildMeter builds(form->commentsModel());
        meter.start();
        form->onEnterTicketComments(ticket);
        tovi::test::waitFor([&] {
            return form->currentTicketId() == ticket && !form->commentsApi()->isBusy()
                   && ui.ticketsStackedWidget->currentWidget() == ui.ticketCommentsPage
                   && form->comments()->count() >= comments;
        }, 120000);
        idle();
        // Every part painted, twice: the second time with the pictures that came meanwhile.
        QScrollBar* bar = ui.commentsView->verticalScrollBar();
        for (int pass = 0; pass < 2; ++pass) {
            const int step = std::max(1, ui.commentsView->viewport()->height() / 2);
            for (int value = 0; value <= bar->maximum() + step - 1; value += step) {
                bar->setValue(std::min(value, bar->maximum()));
                tovi::test::waitFor([] { return false; }, 20);
            }
            idle();
        }
        meter.stop();
        v.stallMs = meter.longestMs();
        for (size_t i = 0; i < meter.longStalls().size(); ++i) {
            if (meter.longStalls().at(i).second >= v.stallMs - 0.05)
                v.stallCpuMs = meter.longStallsCpuMs().at(i);
        }
        for (double build : builds.builds)
            v.buildMs = std::max(v.buildMs, build);
        v.peakMb = statusMb("VmHWM:");
        v.comments = form->comments()->count();
        form->onLeaveTicketComments();
        idle();
        tovi::test::waitFor([] { return false; }, 500);
        v.afterMb = statusMb("VmRSS:");
        return v;
    };

    std::printf("mixed: %d pictures of %dx%d (%d KB each to download), formatting %d deep, a section of %d KB, %d "
                "pictures compressed (256 MiB inflated, %d KB each to download)\n",
                pictures, pictureSize.width(), pictureSize.height(), int(png.size() / 1024), depth, largeKb, bombs,
                int(bomb.size() / 1024));
    struct Summary
    {
        QString name;
        double stall[2];
        double peak[2];
    };
    std::vector<Summary> summaries;
    for (const Kind& kind : kinds) {
        std::printf("\n%s: %d comments\n", qPrintable(kind.name), kind.comments);
        std::vector<double> stall[2], stallCpu[2], build[2], peak[2], after[2], kept[2];
        for (int round = 0; round < rounds; ++round) {
            // Each round in the other order, so that neither always follows the other.
            for (int k = 0; k < 2; ++k) {
                const int which = (round + k) % 2;
                const Visit v = visit(which == 0 ? kind.ordinaryTicket : kind.hostileTicket, kind.comments);
                stall[which].push_back(v.stallMs);
                stallCpu[which].push_back(v.stallCpuMs);
                build[which].push_back(v.buildMs);
                peak[which].push_back(v.peakMb);
                after[which].push_back(v.afterMb);
                kept[which].push_back(v.afterMb - v.beforeMb);
                std::printf("round %d %-8s: %d comments, longest stall %7.1f ms (%6.1f ms its own), costliest build "
                            "%6.1f ms, RSS before %6.1f MB, peak %6.1f MB, after leaving %6.1f MB\n",
                            round + 1, which == 0 ? "ordinary" : "hostile", v.comments, v.stallMs, v.stallCpuMs,
                            v.buildMs, v.beforeMb, v.peakMb, v.afterMb);
            }
        }
        const auto line = [&](const char* what, std::vector<double>* values, const char* unit) {
            const double o = median(values[0]);
            const double h = median(values[1]);
            std::printf("%-26s ordinary %7.1f %s, hostile %7.1f %s, ratio %.2f\n", what, o, unit, h, unit,
                        h / std::max(0.1, o));
        };
        std::printf("medians over %d rounds:\n", rounds);
        line("GUI thread longest stall:", stall, "ms");
        line("  its own time:", stallCpu, "ms");
        line("costliest build of rows:", build, "ms");
        line("peak RSS:", peak, "MB");
        line("RSS after leaving:", after, "MB");
        std::printf("%-26s ordinary %+7.1f MB, hostile %+7.1f MB\n", "kept after leaving:", median(kept[0]),
                    median(kept[1]));
        summaries.push_back({kind.name, {median(stall[0]), median(stall[1])}, {median(peak[0]), median(peak[1])}});
    }
    std::printf("\n%-20s %12s %12s %7s %14s %14s %12s\n", "discussion", "stall ord.", "stall host.", "ratio",
                "peak ord. MB", "peak host. MB", "excess MB");
    for (const Summary& s : summaries)
        std::printf("%-20s %9.1f ms %9.1f ms %7.2f %14.1f %14.1f %+12.1f\n", qPrintable(s.name), s.stall[0], s.stall[1],
                    s.stall[1] / std::max(0.1, s.stall[0]), s.peak[0], s.peak[1], s.peak[1] - s.peak[0]);
    std::printf("goal: no stall over 100 ms on a quiet machine, peak RSS within 300 MB of the ordinary's\n");
    harness.close();
    harness.stop();
    return 0;
}
