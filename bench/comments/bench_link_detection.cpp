// Link detection on one comment of 100 KB (text with an address every few lines, in sections):
// the script's call in Qt's engine, the first time (the goal: at most 150 ms, once per text) and
// from the cache the second time; and the same library with the same configuration in node, the
// anchor, in the same run (the measured figures were 140 ms here and 39 ms in node). Also the cost
// of a short comment, in both.
//
// Run: bash scripts/run-test.sh x11 build/bench/bench_link_detection

#include "TestSupport.h"

#include "comments/LinkDetector.h"
#include "comments/LinkScript.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString bigComment()
{
    QString html;
    int line = 0;
    while (html.size() < 100 * 1024) {
        html += QStringLiteral("<div>Line %1 of the report: the export drops the last row, see "
                               "https://support.example.test/cases/%1?tab=details&amp;lang=en and the log at "
                               "10.0.%2.7 before the next release.</div>")
                    .arg(line)
                    .arg(line % 255);
        ++line;
    }
    return html;
}

const QString kShort = QStringLiteral("<div>See https://example.test/a for the details.</div>");

// Milliseconds node takes for one call of the same library and configuration on the text, the
// first and the tenth call of a short text; empty when node is not there.
QList<double> nodeFigures(const QString& text)
{
    QTemporaryDir dir;
    const QString input = dir.filePath("input.html");
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text.toUtf8());
    file.close();
    QFile config(QStringLiteral(TOVI_AUTOLINKER_CONFIG));
    config.open(QIODevice::ReadOnly);
    // Our configuration without its module export, run against the library's CommonJS build.
    QString setup = QString::fromUtf8(config.readAll());
    setup.replace(QStringLiteral("export function"), QStringLiteral("function"));
    const QString script = QStringLiteral(
        "const Autolinker = require(%1);\n%2\n"
        "const fs = require('fs'); const text = fs.readFileSync(%3, 'utf8');\n"
        "const short = %4;\n"
        "linkify(short);\n"
        "let t = process.hrtime.bigint(); linkify(text); const big = Number(process.hrtime.bigint() - t) / 1e6;\n"
        "t = process.hrtime.bigint(); for (let i = 0; i < 1000; i++) linkify(short + i);\n"
        "const one = Number(process.hrtime.bigint() - t) / 1e6 / 1000;\n"
        "console.log(big + ' ' + one);\n")
                               .arg(QStringLiteral("'%1'").arg(QStringLiteral(TOVI_AUTOLINKER_JS)), setup,
                                    QStringLiteral("'%1'").arg(input), QStringLiteral("'%1'").arg(kShort));
    QProcess node;
    node.start(QStringLiteral("node"), {QStringLiteral("-e"), script});
    if (!node.waitForFinished(60000) || node.exitCode() != 0) {
        std::fprintf(stderr, "node: %s\n", node.readAllStandardError().constData());
        return {};
    }
    const QStringList parts = QString::fromUtf8(node.readAllStandardOutput()).trimmed().split(' ');
    return parts.size() == 2 ? QList<double>{parts.at(0).toDouble(), parts.at(1).toDouble()} : QList<double>{};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    tovi::test::prepareApplication();
    const QString text = bigComment();

    LinkScript script;
    QElapsedTimer timer;
    timer.start();
    script.linkify(kShort);
    const double engine = timer.nsecsElapsed() / 1e6;
    timer.restart();
    const QString linked = script.linkify(text);
    const double big = timer.nsecsElapsed() / 1e6;
    timer.restart();
    for (int i = 0; i < 1000; ++i)
        script.linkify(kShort + QString::number(i));
    const double shortCall = timer.nsecsElapsed() / 1e6 / 1000;

    LinkDetector& detector = LinkDetector::instance();
    detector.linkify(text);
    timer.restart();
    const QString cached = detector.linkify(text);
    const double again = timer.nsecsElapsed() / 1e6;

    std::printf("comment of %d characters, %d links found\n", int(text.size()), int(linked.count("<a href=")));
    std::printf("engine and module made, first call:     %7.1f ms\n", engine);
    std::printf("100 KB comment, script in Qt's engine:  %7.1f ms  goal <= 150 ms: %s\n", big,
                big <= 150 ? "met" : "not met");
    std::printf("100 KB comment again (cached):          %7.3f ms\n", again);
    std::printf("short comment, a call:                  %7.1f us\n", shortCall * 1000);
    const QList<double> node = nodeFigures(text);
    if (node.size() == 2) {
        std::printf("node (anchor), 100 KB comment:          %7.1f ms  (Qt's engine %.2f x node)\n", node.at(0),
                    big / node.at(0));
        std::printf("node (anchor), short comment, a call:   %7.1f us  (Qt's engine %.2f x node)\n",
                    node.at(1) * 1000, shortCall / node.at(1));
    } else {
        std::printf("node (anchor): not run\n");
    }
    return cached == linked ? 0 : 1;
}
