#pragma once

#include <QString>

namespace tovi::test {

// For a suite that drives the program (the program itself in a process of its own, or its
// window in the suite's process, both logging into logs.txt rather than to the suite's output):
// when the case that ends has failed, prints to standard error what the program logged during
// it, its last kLogTailLines lines at most, so that a failure on a busy CI machine says what the
// program did meanwhile. Call it from cleanup(), which QtTest runs after every case: what a
// passing case logged is passed over the next time. `logFile` empty: the program's own log in the
// suite's data folder. Printed as it is, not through Qt's message handler, which may write into
// that very log.
inline constexpr int kLogTailLines = 120;
void printLogTailIfFailed(const QString& logFile = QString());

} // namespace tovi::test
