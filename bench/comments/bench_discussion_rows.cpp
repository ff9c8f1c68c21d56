// The rows of a ticket's discussion of 1,000 mixed comments (the local service's seeded
// discussion: text, links, pictures, videos, voice messages, rules, notices, deleted and edited
// comments, other clients' paragraphs): the time from the full update of the comment collection
// to `parsingFinished`, when the list can paint.
// - "first open": link detection knows none of the texts; rows come without the links the script
//   has still to find, which arrive later from its thread ("links complete" says when);
// - "again": the same discussion opened again, every text's links known;
// - anchor: the rows built with link detection switched off, the figure measured here before
//   link detection was added (30 ms); the ratios are printed beside.
// Goal: first open and again at most 50 ms each. Each figure is the median of several rounds.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_discussion_rows [rounds]

#include "BenchFigures.h"
#include "LocalService.h"
#include "SeededDiscussion.h"
#include "SignedInService.h"
#include "TestSupport.h"

#include "comments/CommentsModel.h"
#include "comments/LinkDetector.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Milliseconds from the full update to parsingFinished.
double buildRows(EntityCollection& comments, CommentsModel& model, const QJsonArray& array)
{
    QElapsedTimer timer;
    double took = -1;
    const auto connection = QObject::connect(&model, &CommentsModel::parsingFinished,
                                             [&] { took = timer.nsecsElapsed() / 1e6; });
    timer.start();
    comments.setAll(array);
    QObject::disconnect(connection);
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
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
    qint64 characters = 0;
    for (const QJsonValue& comment : array)
        characters += comment.toObject().value("text").toString().size();

    EntityCollection comments(&Comment::makeNew);
    CommentsModel model(&comments);
    LinkDetector& detector = LinkDetector::instance();

    // Warm-up: the parser, fonts and the script engines are made once per process.
    detector.linkify(QStringLiteral("see https://warm.test"));
    buildRows(comments, model, array);
    (void)QTest::qWaitFor([&] { return detector.pendingCount() == 0; }, 60000);

    std::vector<double> anchor;
    std::vector<double> first;
    std::vector<double> complete;
    std::vector<double> again;
    int scriptTexts = 0;
    for (int round = 0; round < rounds; ++round) {
        detector.setEnabled(false);
        anchor.push_back(buildRows(comments, model, array));
        detector.setEnabled(true);

        detector.clearCache();
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        first.push_back(buildRows(comments, model, array));
        scriptTexts = detector.pendingCount();
        (void)QTest::qWaitFor([&] { return detector.pendingCount() == 0; }, 60000);
        complete.push_back(sinceOpen.nsecsElapsed() / 1e6);

        again.push_back(buildRows(comments, model, array));
    }

    const double base = median(anchor);
    std::printf("discussion of %d comments, %lld characters of HTML, %d rows; %d texts went to the link script\n",
                int(array.size()), characters, model.rowCount(), scriptTexts);
    std::printf("rows without link detection (anchor):  %7.1f ms\n", base);
    std::printf("rows, first open:                      %7.1f ms  (%.2f x anchor)  goal <= 50 ms: %s\n",
                median(first), median(first) / base, median(first) <= 50 ? "met" : "not met");
    std::printf("  links complete after:                %7.1f ms\n", median(complete));
    std::printf("rows, opened again:                    %7.1f ms  (%.2f x anchor)  goal <= 50 ms: %s\n",
                median(again), median(again) / base, median(again) <= 50 ? "met" : "not met");
    signedIn.stop();
    return 0;
}
