// The discussion list painting a ticket of 1,000 mixed comments (the local service's seeded
// discussion), with the figures the list is held to:
// - open: from the full update of the comment collection to the first painted screen; the
//   anchor beside it is the rows alone (parsingFinished);
// - scroll step: one repaint of the list after scrolling by 60 px, through the whole
//   discussion, at device pixel ratios 1 and 2;
// - window resize: the list made 10 px wider or narrower and repainted;
// - new comment: the collection updated with one more comment, to the painted screen;
// - memory: resident memory grown after scrolling through it all, at ratios 1 and 2;
// - composer growth: the last card painted again after the composer's height changed (400 and
//   2,000 px), beside the anchor of blurring the whole card's shape again as a per-row blur
//   must.
// Each figure is a median of several rounds.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_discussion_paint [rounds]

#include "BenchFigures.h"
#include "../../tests/comments/DiscussionFixture.h"
#include "LocalService.h"
#include "SeededDiscussion.h"
#include "SignedInService.h"
#include "TestSupport.h"

#include "comments/LinkDetector.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_DECL_IMPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed = 0);

namespace {

double maximum(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

const char* verdict(double value, double goal)
{
    return value <= goal ? "met" : "not met";
}

// One repaint of the list at the ratio: the screen's own path at 1; at 2 the visible rows
// through the delegate into a kept canvas of the viewport's size (what the list's paint event
// does on a screen of that ratio; the floating widgets paint themselves).
double repaint(DiscussionFixture& f, qreal dpr)
{
    QElapsedTimer timer;
    if (dpr == 1.0) {
        timer.start();
        f.view->viewport()->repaint();
        return timer.nsecsElapsed() / 1e6;
    }
    static QImage canvas;
    const QSize size = f.view->viewport()->size() * dpr;
    if (canvas.size() != size) {
        canvas = QImage(size, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(dpr);
    }
    timer.start();
    canvas.fill(QColor(0xeef0f2));
    QPainter p(&canvas);
    p.setFont(f.view->font());
    const QRect viewport = f.view->viewport()->rect();
    for (int row = 0; row < f.data.model.rowCount(); ++row) {
        const QModelIndex index = f.index(row);
        const QRect rect = f.view->visualRect(index);
        if (rect.bottom() < viewport.top())
            continue;
        if (rect.top() > viewport.bottom())
            break;
        f.delegate->paint(&p, f.view->rowOption(index), index);
    }
    p.end();
    return timer.nsecsElapsed() / 1e6;
}

// Milliseconds from the full update to the painted screen, and to parsingFinished.
std::pair<double, double> open(DiscussionFixture& f, const QJsonArray& array)
{
    QElapsedTimer timer;
    double rows = -1;
    const auto connection = QObject::connect(&f.data.model, &CommentsModel::parsingFinished,
                                             [&] { rows = timer.nsecsElapsed() / 1e6; });
    timer.start();
    f.data.comments.setAll(array);
    f.view->doItemsLayout();
    f.view->scrollToBottom();
    f.view->viewport()->repaint();
    const double painted = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    return {painted, rows};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    UiMetrics::basePixelSize = 15;
    UiMetrics::init();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    LocalService service;
    SignedInService signedIn(service);
    if (!signedIn.start() || !signedIn.reset()) {
        std::fprintf(stderr, "the local service did not start: %s\n", qPrintable(signedIn.errorString()));
        return 1;
    }
    const QJsonArray array = tovi::test::seededDiscussion(service, 1000);
    if (array.isEmpty()) {
        std::fprintf(stderr, "seeding failed\n");
        return 1;
    }
    QJsonArray withNew = array;
    withNew.append(CommentsFixture::comment(999999, 7, "<div data-uid=\"new\">A new comment at the bottom.</div>"));

    const double rssStart = rssMb();
    DiscussionFixture f(QSize(1032, 820));
    // The first open of the process: nothing measured yet, links not known yet.
    const double cold = open(f, array).first;
    (void)QTest::qWaitFor([] { return LinkDetector::instance().pendingCount() == 0; }, 60000);
    f.view->doItemsLayout();
    f.view->viewport()->repaint();

    std::vector<double> opened, rowsOnly, added;
    for (int round = 0; round < rounds; ++round) {
        const auto o = open(f, array);
        opened.push_back(o.first);
        rowsOnly.push_back(o.second);
        added.push_back(open(f, withNew).first);
    }
    open(f, array);
    const int rowCount = f.data.model.rowCount();

    // Scrolling through everything, at ratio 1 then 2; memory after each.
    auto scrollThrough = [&](qreal dpr, std::vector<double>& steps) {
        QScrollBar* bar = f.view->verticalScrollBar();
        for (int y = 0; y <= bar->maximum(); y += 60) {
            bar->setValue(y);
            steps.push_back(repaint(f, dpr));
        }
    };
    std::vector<double> steps1, steps2;
    const double rssOpen = rssMb();
    scrollThrough(1.0, steps1);
    const double rssAfter1 = rssMb();
    f.delegate->resetCaches();
    scrollThrough(2.0, steps2);
    const double rssAfter2 = rssMb();

    // Resizing: the column keeps its width.
    std::vector<double> resized;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        f.view->resize(f.view->width() + (i % 2 ? -10 : 10), f.view->height());
        QCoreApplication::processEvents();
        f.view->viewport()->repaint();
        resized.push_back(timer.nsecsElapsed() / 1e6);
    }

    // The composer grows: the last card again, nine-piece shadow against a whole-card blur.
    f.view->scrollToBottom();
    std::printf("discussion of %d comments, %d rows; %d rounds\n", int(array.size()), rowCount, rounds);
    std::printf("open, reply to painted:    %7.1f ms   rows alone (anchor) %6.1f ms  (%.2f x)  goal <= 100 ms: %s\n",
                median(opened), median(rowsOnly), median(opened) / std::max(0.001, median(rowsOnly)),
                verdict(median(opened), 100));
    std::printf("first open of the process: %7.1f ms (nothing measured yet; links still coming)\n", cold);
    std::printf("new comment to painted:    %7.1f ms   goal <= 100 ms: %s\n", median(added), verdict(median(added), 100));
    std::printf("scroll step, dpr 1:        %7.2f ms median, %6.2f ms max over %zu steps  goal <= 8 ms: %s\n",
                median(steps1), maximum(steps1), steps1.size(), verdict(median(steps1), 8));
    std::printf("scroll step, dpr 2:        %7.2f ms median, %6.2f ms max  goal <= 8 ms: %s\n", median(steps2),
                maximum(steps2), verdict(median(steps2), 8));
    std::printf("window resize step:        %7.2f ms median, %6.2f ms max  goal <= 16 ms: %s\n", median(resized),
                maximum(resized), verdict(median(resized), 16));
    std::printf("memory: start %.1f MB, opened %.1f MB, after scrolling all at dpr 1 %.1f MB (growth %.1f MB, goal <= 48: %s), "
                "at dpr 2 %.1f MB (growth %.1f MB)\n",
                rssStart, rssOpen, rssAfter1, rssAfter1 - rssOpen, verdict(rssAfter1 - rssOpen, 48), rssAfter2,
                rssAfter2 - rssOpen);
    std::printf("row pictures kept: %d, %.1f MB of a %.1f MB budget\n", f.delegate->rowPictureCount(),
                f.delegate->rowPictureBytes() / 1048576.0, f.delegate->pictureBudget() / 1048576.0);

    for (int height : {400, 2000}) {
        for (qreal dpr : {1.0, 2.0}) {
            f.composer->setFixedHeight(height);
            std::vector<double> card, anchor;
            for (int round = 0; round < std::max(rounds, 5); ++round) {
                f.composer->setFixedHeight(height + (round % 2));
                const int last = f.data.model.rowCount() - 1;
                emit f.data.model.dataChanged(f.index(last), f.index(last));
                f.view->doItemsLayout();
                const QModelIndex index = f.index(last);
                QStyleOptionViewItem option = f.view->rowOption(index);
                QImage target(option.rect.size() * dpr + QSize(100, 100), QImage::Format_ARGB32_Premultiplied);
                target.setDevicePixelRatio(dpr);
                target.fill(Qt::transparent);
                QPainter p(&target);
                p.translate(-option.rect.topLeft() + QPoint(10, 10));
                QElapsedTimer timer;
                timer.start();
                f.delegate->paint(&p, option, index);
                card.push_back(timer.nsecsElapsed() / 1e6);
                // The anchor: the whole card's shape blurred again.
                QImage shape(QSize(UiMetrics::discussionColumnWidth + 40, height + 40) * dpr,
                             QImage::Format_ARGB32_Premultiplied);
                shape.fill(Qt::transparent);
                QImage blurred(shape.size(), QImage::Format_ARGB32_Premultiplied);
                blurred.fill(Qt::transparent);
                timer.restart();
                {
                    QPainter sp(&shape);
                    sp.fillRect(QRect(20, 20, UiMetrics::discussionColumnWidth, height).adjusted(0, 0, 0, 0), Qt::white);
                }
                QPainter bp(&blurred);
                qt_blurImage(&bp, shape, UiMetrics::size(9), false, true);
                bp.end();
                anchor.push_back(timer.nsecsElapsed() / 1e6);
            }
            std::printf("last card after composer change, %4d px, dpr %.0f: %6.2f ms  (whole-card blur anchor %6.2f ms, %.2f x)\n",
                        height, dpr, median(card), median(anchor), median(card) / std::max(0.001, median(anchor)));
        }
    }
    std::printf("shadow bands made: %d\n", f.delegate->cardShadow().templateCount());
    signedIn.stop();
    return 0;
}
