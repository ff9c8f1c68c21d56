// The gallery page with 500 items at once: 250 screenshots on the service and 250 local 1080p
// recordings, merged. Prints the time to the first paint of the page with its empty slots, the
// time until every thumbnail shows, the longest stall of the GUI thread meanwhile (a 1 ms timer
// that notes how late it fires, beside an idle event loop's longest gap before the page and once
// it has settled, and the machine's load average), a scroll step of the grid once full, and the
// memory the page adds once settled.
// Side by side, the anchors: one 1080p first frame decoded with one thread and scaled to 250 px,
// and 500 plain labels in a wrapping QListWidget, built and first painted.
//
// Run: QT_QPA_PLATFORM=offscreen build/bench/bench_gallery
// (or on a display, as the program runs: scripts/run-test.sh x11 build/bench/bench_gallery)
// The page's first expose is printed beside a bare widget of the same size's first expose.

#include "DispatchTimer.h"
#include "ExposeTimer.h"
#include "LocalService.h"
#include "MediaClips.h"
#include "SignedInService.h"
#include "StallMeter.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "gallery/ScreenshotsVideoForm.h"
#include "gallery/Ui_ScreenshotsVideoForm.h"
#include "kits/VideoFrameExtractor.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {


constexpr int kScreens = 250;
constexpr int kVideos = 250;

// The load average over 1, 5 and 15 minutes, as the kernel gives it.
std::string loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    const QList<QByteArray> fields = file.readAll().split(' ');
    return fields.size() >= 3 ? (fields[0] + ' ' + fields[1] + ' ' + fields[2]).toStdString() : "?";
}

long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double anchorDecodeMs(const QString& clip)
{
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        QtAV::VideoFrameExtractor extractor;
        bool valid = false;
        QObject::connect(&extractor, &QtAV::VideoFrameExtractor::frameExtracted,
                         [&valid](const QtAV::VideoFrame& frame) { valid = frame.isValid(); });
        extractor.setAutoExtract(false);
        extractor.setTargetSize(QSize(250, 250));
        extractor.setAsync(false);
        extractor.setSource(clip);
        QElapsedTimer timer;
        timer.start();
        extractor.extract();
        times.push_back(valid ? timer.nsecsElapsed() / 1e6 : -1);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void anchorLabels(double* buildMs, double* paintMs)
{
    QListWidget list;
    list.setFlow(QListView::LeftToRight);
    list.setWrapping(true);
    list.setResizeMode(QListView::Adjust);
    list.setUniformItemSizes(true);
    list.setGridSize(QSize(90, 90));
    list.resize(1000, 700);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 500; ++i) {
        auto* item = new QListWidgetItem;
        item->setSizeHint(QSize(90, 90));
        list.addItem(item);
        auto* label = new QLabel(QString::number(i));
        label->setFixedSize(80, 80);
        list.setItemWidget(item, label);
    }
    *buildMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    list.show();
    list.repaint();
    QCoreApplication::processEvents();
    *paintMs = timer.nsecsElapsed() / 1e6;
}

// A window's first expose, timed (see ExposeTimer).
template <typename Show>
std::pair<double, double> firstExposeMs(QWidget* window, Show show)
{
    ExposeTimer timer;
    window->winId(); // the native window, to watch its events
    window->windowHandle()->installEventFilter(&timer);
    show();
    tovi::test::waitFor([&timer] { return timer.ms >= 0; }, 5000);
    window->windowHandle()->removeEventFilter(&timer);
    return {timer.ms, timer.cpuMs};
}

} // namespace

int main(int argc, char** argv)
{
    DispatchTimer app(argc, argv);
    tovi::test::prepareApplication();
    UiMetrics::init();

    QTemporaryDir dir;
    const QString clip = dir.filePath(QStringLiteral("clip1080.mp4"));
    QString error;
    if (!tovi::test::makeClip(clip, tovi::test::clipOf(1.0, QSize(1920, 1080)), &error)) {
        std::fprintf(stderr, "ffmpeg: %s\n", qPrintable(error));
        return 1;
    }
    const QString videos = dir.filePath(QStringLiteral("videos"));
    QDir().mkpath(videos);
    const QDateTime base(QDate::currentDate().addDays(-20), QTime(12, 0));
    for (int i = 0; i < kVideos; ++i) {
        const QDateTime at = base.addSecs(-120 * i);
        const QString path = videos + QStringLiteral("/Tovi_") + at.toString(QStringLiteral("ddMM_hhmm"))
                             + QStringLiteral(".mp4");
        if (::link(QFile::encodeName(clip).constData(), QFile::encodeName(path).constData()) != 0) {
            std::fprintf(stderr, "cannot link %s\n", qPrintable(path));
            return 1;
        }
    }

    LocalService service;
    SignedInService signedIn(service);
    if (!signedIn.start(5000) || !signedIn.reset()) {
        std::fprintf(stderr, "service: %s\n", qPrintable(signedIn.errorString() + service.errorString()));
        return 1;
    }
    QJsonArray screens;
    for (int i = 0; i < kScreens; ++i) {
        // One served picture under distinct addresses: every item is fetched and decoded.
        screens.append(QJsonObject{
            {"id", 100000 + i},
            {"type", "image"},
            {"dta_create", base.addSecs(-120 * i - 60).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
            {"info", QJsonObject{{"file", QJsonObject{{"url", service.baseUrl()
                                                                  + QStringLiteral("/v2/draw-screens/file/301?n=%1").arg(i)}}}}},
        });
    }
    service.queueReply("GET", "/v2/draw-screens/index", 200, QJsonObject{{"draw_screens", screens}},
                       {{"X-Pagination-Page-Count", "1"}, {"X-Pagination-Current-Page", "1"}}, 0, -1);
    Settings* settings = Globals::instance().settings();
    settings->setRecordingDir(videos);
    settings->setScreenshotItemsIndex(0);
    settings->setScreenshotThumbsIndex(0);

    double labelBuild = 0;
    double labelPaint = 0;
    anchorLabels(&labelBuild, &labelPaint);
    const double decode = anchorDecodeMs(clip);
    ScreenshotsVideoForm page;
    // Room for 500 small thumbnails: 25 columns by 20 rows of cells.
    const QSize grid = page.gridSize();
    page.ui().listWidget->setFixedSize(grid.width() * 25 + grid.width() / 2, grid.height() * 20 + grid.height() / 2);
    // The anchor of the page's first expose: a bare widget of the size the page will show at,
    // kept to the end so the page's buffer cannot reuse its memory.
    QWidget bare;
    bare.resize(page.size().expandedTo(page.minimumSizeHint()));
    const auto bareExpose = firstExposeMs(&bare, [&bare] { bare.show(); });
    bare.hide();
    const long rssBefore = rssKiB();

    // The anchor of the stalls: the longest gap of an idle event loop on this machine now (a
    // loaded machine leaves the thread unscheduled for a while however little it does), measured
    // before the page fills and again once it has settled.
    const std::string loadBefore = loadAverage();
    StallMeter idle;
    idle.start();
    tovi::test::waitFor([] { return false; }, 2000);
    const double idleStall = idle.longestMs();
    const size_t idleLong = idle.longStalls().size();
    idle.stop();

    StallMeter stalls;
    int filled = 0;
    QObject::connect(&page, &ScreenshotsVideoForm::slotFilled, [&filled] { ++filled; });

    QElapsedTimer clock;
    double firstPaint = 0;
    const auto pageExpose = firstExposeMs(&page, [&] {
        clock.start();
        page.show();
        page.repaint(); // the page with its slots, still empty
        firstPaint = clock.nsecsElapsed() / 1e6;
        stalls.start(); // from here on the thumbnails arrive
        app.start();
    });
    // Stalls are timed from just after the first paint; the window's first expose comes in them.
    const double exposedAt = clock.nsecsElapsed() / 1e6 - firstPaint;
    const QSize pageSize = page.size();
    const int perPage = page.itemsPerPage();
    const bool done = tovi::test::waitFor([&] { return filled >= kScreens + kVideos; }, 120000);
    const double allShown = clock.nsecsElapsed() / 1e6;
    const double longestStall = stalls.longestMs();
    stalls.stop();
    app.stop();

    // A scroll step once the grid is full, in a list that shows a part of it.
    page.ui().listWidget->setFixedSize(1000, 600);
    QCoreApplication::processEvents();
    QScrollBar* bar = page.ui().listWidget->verticalScrollBar();
    std::vector<double> steps;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer step;
        step.start();
        bar->setValue(i % 2 ? bar->value() - bar->singleStep() * 3 : bar->value() + bar->singleStep() * 3);
        page.ui().listWidget->viewport()->repaint();
        steps.push_back(step.nsecsElapsed() / 1e6);
    }
    std::sort(steps.begin(), steps.end());

    std::printf("items per page: %d (listed: %d of %d)%s\n", perPage, filled, kScreens + kVideos,
                done ? "" : " TIMED OUT");
    std::printf("first paint with empty slots: %.1f ms (goal <= 200: %s)\n", firstPaint, firstPaint <= 200 ? "met" : "NOT met");
    std::printf("every thumbnail shown: %.0f ms\n", allShown);
    std::printf("longest GUI-thread stall meanwhile: %.1f ms (goal <= 16: %s); anchor: an idle event loop's longest"
                " gap over 2 s just before, %.1f ms\n", longestStall, longestStall <= 16 ? "met" : "NOT met", idleStall);
    double longestAfterExpose = 0;
    for (const auto& stall : stalls.longStalls()) {
        if (stall.first >= exposedAt)
            longestAfterExpose = std::max(longestAfterExpose, stall.second);
    }
    std::printf("  of it once the window has shown (stalls that begin after its first expose, %.0f ms in): longest"
                " %.1f ms (goal <= 16: %s)\n", exposedAt, longestAfterExpose,
                longestAfterExpose <= 16 ? "met" : "NOT met");
    std::printf("stalls over 16 ms: %zu;", stalls.longStalls().size());
    for (size_t i = 0; i < stalls.longStalls().size(); ++i)
        std::printf(" %.0f ms (CPU %.0f) at %.0f;", stalls.longStalls()[i].second, stalls.longStallsCpuMs()[i],
                    stalls.longStalls()[i].first);
    std::printf("\n");
    app.report("while the thumbnails arrive");
    std::printf("  the longest stalls, split into the dispatches that ran in them:\n");
    app.reportStalls(stalls.longStallSpans());
    std::printf("scroll step: median %.2f ms, worst %.2f ms (goal <= 16)\n", steps[steps.size() / 2], steps.back());
    // The page settles a second after its last thumbnail (it gives the heap's free pages back).
    StallMeter settling;
    settling.start();
    tovi::test::waitFor([] { return false; }, 1500);
    settling.stop();
    std::printf("while the page settles (1.5 s after the grid is full): longest stall %.1f ms\n",
                settling.longestMs());
    // Settled: what the page keeps once its thumbnails are in; the idle loop's gaps meanwhile.
    idle.start();
    tovi::test::waitFor([] { return false; }, 2000);
    const double idleAfter = idle.longestMs();
    const size_t idleAfterLong = idle.longStalls().size();
    idle.stop();
    const double anchor = std::max(idleStall, idleAfter);
    size_t beyondAnchor = 0;
    for (const auto& stall : stalls.longStalls()) {
        if (stall.first >= exposedAt && stall.second > anchor + 16)
            ++beyondAnchor;
    }
    std::printf("anchor: an idle event loop's longest gap over 2 s: %.1f ms before the page (%zu gaps over 16 ms),"
                " %.1f ms once it settled (%zu over 16 ms); load average %s before, %s after\n",
                idleStall, idleLong, idleAfter, idleAfterLong, loadBefore.c_str(), loadAverage().c_str());
    std::printf("longest stall once the window has shown, beyond the idle anchor (%.1f ms): %.1f ms (goal <= 16: %s);"
                " stalls more than 16 ms beyond it: %zu\n",
                anchor, longestAfterExpose - anchor, longestAfterExpose - anchor <= 16 ? "met" : "NOT met",
                beyondAnchor);
    const long added = rssKiB() - rssBefore;
    std::printf("memory: %ld KiB at the end, %.1f MB more than before the page (goal <= 100: %s)\n", rssKiB(),
                added / 1024.0, added <= 100 * 1024 ? "met" : "NOT met");
    std::printf("first expose of the page's window (%dx%d): %.1f ms, CPU %.1f ms (goal <= 16: %s); anchor: a bare"
                " QWidget of the same size's first expose %.1f ms, CPU %.1f ms; ratio %.2f\n",
                pageSize.width(), pageSize.height(), pageExpose.first, pageExpose.second,
                pageExpose.first <= 16 ? "met" : "NOT met", bareExpose.first, bareExpose.second,
                pageExpose.first / bareExpose.first);
    std::printf("anchor: 1080p first frame decoded and scaled to 250 px: %.1f ms (x %d videos = %.1f s)\n", decode,
                kVideos, decode * kVideos / 1000);
    std::printf("anchor: 500 labels in a wrapping QListWidget: built %.1f ms, first painted %.1f ms\n", labelBuild,
                labelPaint);
    std::printf("ratio: first paint / labels built+painted = %.2f; all shown / (decode x %d) = %.2f\n",
                firstPaint / (labelBuild + labelPaint), kVideos, allShown / (decode * kVideos));
    signedIn.stop();
    return done ? 0 : 2;
}
