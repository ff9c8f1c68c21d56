// What laying out one row's markup costs the GUI thread, by what the markup holds, beside what
// the discussion's layout budget (DiscussionBudget) weighs it at: words, lines, wide script, and
// runs of direction controls (embeddings, overrides, isolates, marks), left open as a hostile
// comment leaves them. Each row is laid out as the discussion lays out its rows (SafeTextDocument
// at the column's text width, 15 px font); the figure is the median of the rounds, with its cost
// units and the microseconds one unit took. The markup is first made what a row shows of it
// (CommentMarkup's allow-list, which closes what a text opens, and DiscussionBudget::fit, which
// breaks long runs). A weight is right when every kind takes about as long per unit as words do.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_layout_cost [rounds]

#include "BenchFigures.h"
#include "TestSupport.h"

#include "comments/CommentMarkup.h"
#include "comments/DiscussionBudget.h"
#include "comments/SafeTextDocument.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

namespace {

// `count` copies of `piece` in one row, as the row shows it.
QString row(const QString& piece, int count)
{
    const QString written = CommentMarkup::reduce(QStringLiteral("<div>") + piece.repeated(count) + QStringLiteral("</div>"));
    return DiscussionBudget::fit(written, INT_MAX / 2).markup;
}

double layoutMs(const QString& html, const QFont& font)
{
    QElapsedTimer timer;
    timer.start();
    SafeTextDocument doc;
    doc.setFetching(false);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0.1);
    doc.setTextWidth(584);
    doc.setHtml(html);
    const qreal height = doc.size().height();
    Q_UNUSED(height)
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    QFont font = app.font();
    font.setPixelSize(15);

    struct Kind {
        const char* name;
        QString piece;
    };
    const Kind kinds[] = {
        {"words", QStringLiteral("lorem ipsum dolor sit amet ")},
        {"wide script", QString::fromUtf8("漢字のテキストです")},
        {"overrides (RLO)", QString(QChar(0x202E)) + QStringLiteral("ab ")},
        {"embeddings (RLE)", QString(QChar(0x202B)) + QStringLiteral("ab ")},
        {"isolates (LRI)", QString(QChar(0x2066)) + QStringLiteral("ab ")},
        {"isolates (RLI)", QString(QChar(0x2067)) + QStringLiteral("ab ")},
        {"isolates (FSI)", QString(QChar(0x2068)) + QStringLiteral("ab ")},
        {"marks (RLM)", QString(QChar(0x200F)) + QStringLiteral("ab ")},
        {"closers (PDI)", QString(QChar(0x2069)) + QStringLiteral("ab ")},
        {"RLO in a row", QString(QChar(0x202E))},
        {"RLE in a row", QString(QChar(0x202B))},
        {"LRI in a row", QString(QChar(0x2066))},
        {"RLI in a row", QString(QChar(0x2067))},
        {"FSI in a row", QString(QChar(0x2068))},
        {"LRI, RLI, FSI", QString(QChar(0x2066)) + QChar(0x2067) + QChar(0x2068)},
        {"RLM in a row", QString(QChar(0x200F))},
    };
    std::printf("%-18s %8s %10s %10s %12s\n", "row of", "copies", "cost", "ms", "us a unit");
    for (const Kind& kind : kinds) {
        for (int count : {100, 300, 1000, 3000, 10000}) {
            const QString html = row(kind.piece, count);
            std::vector<double> times;
            for (int round = 0; round < rounds; ++round)
                times.push_back(layoutMs(html, font));
            const double ms = median(times);
            const int cost = DiscussionBudget::cost(html);
            std::printf("%-18s %8d %10d %10.2f %12.3f\n", kind.name, count, cost, ms, 1000.0 * ms / std::max(1, cost));
            // Beyond a second a row, larger ones tell nothing more.
            if (ms > 1000)
                break;
        }
    }
    return 0;
}
