#include "ProgramLogTail.h"

#include "core/Logging.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace tovi::test {

void printLogTailIfFailed(const QString& logFile)
{
    // How far each log had come when the case before ended.
    static QHash<QString, qint64> seen;
    const QString path = logFile.isEmpty() ? logFilePath() : logFile;
    QFile file(path);
    const qint64 size = file.open(QIODevice::ReadOnly) ? file.size() : 0;
    qint64 from = seen.value(path, 0);
    // Rotated, or removed by a case: all of it is new.
    if (from > size)
        from = 0;
    seen.insert(path, size);
    if (!QTest::currentTestFailed())
        return;
    std::fflush(stdout);
    const char* test = QTest::currentTestFunction();
    const char* row = QTest::currentDataTag();
    if (size == from) {
        std::fprintf(stderr, "---- %s(%s): the program logged nothing in %s ----\n", test, row ? row : "",
                     qPrintable(path));
        return;
    }
    // Enough bytes for the lines wanted, whatever a line's length.
    constexpr qint64 kMostBytes = 64 * 1024;
    const qint64 start = std::max(from, size - kMostBytes);
    file.seek(start);
    QList<QByteArray> lines = file.read(size - start).split('\n');
    if (start > from && lines.size() > 1)
        lines.removeFirst(); // cut short by the start
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const bool cut = lines.size() > kLogTailLines || start > from;
    if (lines.size() > kLogTailLines)
        lines = lines.mid(lines.size() - kLogTailLines);
    std::fprintf(stderr, "---- %s(%s) failed: the program's log during it (%s)%s ----\n", test, row ? row : "",
                 qPrintable(path), cut ? ", its end" : "");
    for (const QByteArray& line : lines)
        std::fprintf(stderr, "%s\n", line.constData());
    std::fprintf(stderr, "---- the end of the program's log ----\n");
    std::fflush(stderr);
}

} // namespace tovi::test
