// A comment another member wrote, arriving live in an open discussion of 1,000 mixed comments
// (the local service's seeded discussion) shown in the real list view and row delegate: the
// time from the comment's arrival in the collection until the list has laid its rows out and
// painted what is in view.
// - "placed": the comment's rows inserted where its thread puts it (EntityCollection::insert),
//   at the end and as a reply near the top;
// - anchor: what each live comment cost before, the whole discussion taken again (a full update
//   of the collection; the ten page requests that came before it are not counted).
// The ratio of each to the anchor is printed beside. Each figure is the median of the rounds.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_live_comment [rounds]

#include "BenchFigures.h"
#include "LocalService.h"
#include "SeededDiscussion.h"
#include "SignedInService.h"
#include "TestSupport.h"

#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "comments/LinkDetector.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "widgets/UiMetrics.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QJsonObject liveComment(int id, int parent, int depth)
{
    QJsonObject comment{{"id", id},           {"id_issue", 104},       {"id_user", 2},
                        {"depth", depth},     {"type", "simple"},      {"is_active", true},
                        {"is_edited", false}, {"dta_create", "2024-05-04 09:00:00"},
                        {"text", "<div>A live comment, see https://example.test/live</div>"},
                        {"comment_files", QJsonArray()}};
    if (parent > 0)
        comment.insert("id_parent", parent);
    return comment;
}

// The list laid out and the rows in view painted.
void settle(CommentsView& view, const CommentsModel& model)
{
    if (model.rowCount() > 0)
        (void)view.visualRect(model.index(model.rowCount() - 1));
    view.viewport()->repaint();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    tovi::test::ProgramLook look;
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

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

    EntityCollection comments(&Comment::makeNew);
    CommentsModel model(&comments);
    CommentsView view;
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setModel(&model);
    auto* delegate = new CommentItemCacheDelegate(&view);
    view.setItemDelegate(delegate);
    view.resize(UiMetrics::size(1032), UiMetrics::size(820));
    view.show();
    // As the main form does: rows after an insertion are measured and drawn again.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, &view, [&](const QModelIndex&, int first) {
        for (int row = std::max(0, first - 1); row < model.rowCount(); ++row)
            delegate->invalidateRow(row);
    });
    QObject::connect(&model, &CommentsModel::parsingStarted, &view, [delegate] { delegate->resetCaches(); });
    LinkDetector& detector = LinkDetector::instance();

    const auto open = [&] {
        comments.setAll(array);
        (void)QTest::qWaitFor([&] { return detector.pendingCount() == 0 && model.readingCount() == 0; }, 60000);
        view.scrollToBottom();
        settle(view, model);
    };
    open();
    const int nearTop = comments.idAt(1);
    const int depth = qobject_cast<Comment*>(comments.at(1))->depth();
    int nextId = 900000;

    std::vector<double> anchor;
    std::vector<double> atEnd;
    std::vector<double> reply;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        // Before: the whole discussion again, the new comment with it.
        QJsonArray withNew = array;
        withNew.append(liveComment(++nextId, 0, 1));
        timer.start();
        comments.setAll(withNew);
        settle(view, model);
        anchor.push_back(timer.nsecsElapsed() / 1e6);

        open();
        timer.start();
        comments.insert(comments.count(), liveComment(++nextId, 0, 1));
        settle(view, model);
        atEnd.push_back(timer.nsecsElapsed() / 1e6);

        open();
        int row = comments.indexOf(nearTop) + 1;
        while (row < comments.count() && qobject_cast<Comment*>(comments.at(row))->depth() > depth)
            ++row;
        timer.start();
        comments.insert(row, liveComment(++nextId, nearTop, depth + 1));
        settle(view, model);
        reply.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double base = median(anchor);
    std::printf("discussion of %d comments, %d rows, list %dx%d\n", int(array.size()), model.rowCount(), view.width(),
                view.height());
    std::printf("whole discussion taken again (anchor): %7.1f ms\n", base);
    std::printf("comment placed at the end:             %7.1f ms  (%.3f x anchor)\n", median(atEnd),
                median(atEnd) / base);
    std::printf("reply placed near the top:             %7.1f ms  (%.3f x anchor)\n", median(reply),
                median(reply) / base);
    signedIn.stop();
    return 0;
}
