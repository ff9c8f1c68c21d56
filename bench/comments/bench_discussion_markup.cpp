// What large and hostile comment markup costs the GUI thread when a discussion is built and
// built again (a new comment arriving rebuilds it), beside an ordinary discussion of the same
// number of comments (the anchor). Each discussion is 40 ordinary comments and, but for the
// anchor, one subject comment in their middle:
// - "lines, sections": 1 MB of formatted lines, one section a line, as the composer writes them;
// - "lines, one section": 1 MB of formatted paragraphs in one section (another client's paste);
// - "one paragraph": 1 MB of words in one section, without a single break;
// - "deep, bounded": markup nested as deep as the parser is given, then tags up to their bound;
// - "rebuilt formatting": formatting left open that the parser makes again in every paragraph,
//   until its node budget gives up;
// For each: "build" is from the full update of the comments to the first painted screen, with
// the list laid out; "again" the same with the same texts (the second of two updates); "reset"
// the longest build of the model's rows alone (the rest of "build" is laying the list out and
// painting it); "stall" the GUI thread's longest time away from its event loop: the longest gap
// between the ticks of a 1 ms timer over the event loop's turns until every row is final, or
// build or again when longer (each runs without a turn of the loop); "rows" the rows made.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_discussion_markup [rounds]

#include "BenchFigures.h"
#include "../../tests/comments/DiscussionFixture.h"
#include "StallMeter.h"
#include "TestSupport.h"

#include "comments/CommentMarkup.h"
#include "comments/LinkDetector.h"
#include "kits/QGumboDocument.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString ordinaryText(int i)
{
    return QStringLiteral("<div data-uid=\"o%1a\">An ordinary comment, number %1, with <b>some</b> words.</div>"
                          "<div data-uid=\"o%1b\">And a second line with a link https://example.test/%1 in it.</div>")
        .arg(i);
}

QString sized(const QString& piece, int chars)
{
    return piece.repeated(qMax(1, chars / piece.size()));
}

struct Shape {
    const char* name;
    QString text;
};

std::vector<Shape> shapes()
{
    const int mb = 1024 * 1024;
    QString words;
    for (int i = 0; words.size() < mb; ++i)
        words += QStringLiteral("word%1 ").arg(i % 977);
    QString deep = QStringLiteral("<div>").repeated(QGumboDocument::kMaxNesting - 8);
    deep += sized(QStringLiteral("<span>x</span>"), 7 * (QGumboDocument::kMaxTags - 600));
    QString rebuilt = QStringLiteral("<p>");
    for (int i = 0; i < QGumboDocument::kMaxFormatting; ++i)
        rebuilt += QStringLiteral("<b id=\"b%1\">").arg(i);
    rebuilt += QStringLiteral("</p>") + QStringLiteral("<p>x</p>").repeated(20000);
    // A formatted line of 200 characters: a megabyte of them stays within the parser's bound of
    // tags, so it is read as markup.
    const QString line = QStringLiteral("A line of <b>bold words</b> and <i>italic words</i> with "
                                        "<a href=\"https://example.test/a\">a link</a> in it, and then some more "
                                        "plain words to make the line as long as lines of a log are.");
    return {
        {"ordinary (anchor)", QString()},
        {"lines, sections", sized("<div>" + line + "</div>", mb)},
        {"lines, one section", "<div data-uid=\"big\">" + sized("<p>" + line + "</p>", mb) + "</div>"},
        {"one paragraph", "<div data-uid=\"words\">" + words + "</div>"},
        {"deep, bounded", deep},
        {"rebuilt formatting", rebuilt},
    };
}

QJsonArray discussion(const QString& subject)
{
    QJsonArray array;
    for (int i = 0; i < 40; ++i) {
        array.append(CommentsFixture::comment(i + 1, 2 + i % 3, ordinaryText(i)));
        if (i == 19 && !subject.isEmpty())
            array.append(CommentsFixture::comment(1000, 5, subject));
    }
    return array;
}

struct Figures {
    double build = 0;
    double again = 0;
    double stall = 0;
    double reset = 0;   // the longest reset of the rows (parsingStarted to parsingFinished)
    double layout = 0;  // laying the final rows out and painting them, the first time
    int rows = 0;
};

// From the update to the first painted screen, with the list laid out.
double show(DiscussionFixture& f, const QJsonArray& array)
{
    QElapsedTimer timer;
    timer.start();
    f.data.comments.setAll(array);
    f.view->doItemsLayout();
    f.view->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// Turns of the event loop until the rows are final (links found, markup read), laid out and
// painted; the milliseconds of the layout and paint.
double settle(DiscussionFixture& f)
{
    const auto done = [&f] { return LinkDetector::instance().pendingCount() == 0 && f.data.model.readingCount() == 0; };
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (done()) {
            // One more turn for whatever the last results queued.
            QTest::qWait(20);
            if (done())
                break;
        }
    }
    timer.restart();
    f.view->doItemsLayout();
    f.view->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

Figures measure(const QString& subject)
{
    DiscussionFixture f(QSize(1032, 820));
    LinkDetector::instance().clearCache();
    const QJsonArray array = discussion(subject);
    Figures figures;
    QElapsedTimer reset;
    QObject::connect(&f.data.model, &CommentsModel::parsingStarted, [&reset] { reset.start(); });
    QObject::connect(&f.data.model, &CommentsModel::parsingFinished,
                     [&] { figures.reset = std::max(figures.reset, reset.nsecsElapsed() / 1e6); });
    StallMeter meter;
    meter.start();
    figures.build = show(f, array);
    figures.layout = settle(f);
    show(f, array);
    settle(f);
    figures.again = show(f, array);
    settle(f);
    meter.stop();
    figures.stall = std::max({meter.longestMs(), figures.build, figures.again});
    figures.rows = f.data.model.rowCount();
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    // Warm-up: fonts, the parser and the script engines are made once per process.
    measure(ordinaryText(0));

    const std::vector<Shape> list = shapes();
    std::vector<std::vector<Figures>> all(list.size());
    // Interleaved rounds: the machine's load falls on every shape alike.
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < list.size(); ++i)
            all[i].push_back(measure(list[i].text));

    std::printf("%-22s %9s %9s %8s %9s %9s %10s %9s %6s\n", "discussion", "chars", "build ms", "ratio", "again ms",
                "reset ms", "layout ms", "stall ms", "rows");
    double anchorBuild = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        std::vector<double> build, again, stall, reset, layout;
        for (const Figures& f : all[i]) {
            build.push_back(f.build);
            again.push_back(f.again);
            stall.push_back(f.stall);
            reset.push_back(f.reset);
            layout.push_back(f.layout);
        }
        if (i == 0)
            anchorBuild = median(build);
        std::printf("%-22s %9d %9.1f %7.1fx %9.1f %9.1f %10.1f %9.1f %6d\n", list[i].name, int(list[i].text.size()),
                    median(build), median(build) / qMax(0.001, anchorBuild), median(again), median(reset),
                    median(layout), median(stall), all[i].front().rows);
    }
    return 0;
}
