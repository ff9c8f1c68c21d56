#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace tovi::test {

// The failing disk (tests/support/failwrites) is a library that has to be loaded before a suite
// starts: the suite starts again with it preloaded, and it does nothing until the suite switches
// it on. Call it before main, from a namespace-scope initialiser; it returns only in the suite
// that has the library.
inline bool startAgainWithFailingDisk(const char* library, const char* suite)
{
    if (qgetenv("LD_PRELOAD") == library)
        return true;
    setenv("LD_PRELOAD", library, 1);
    // The command line as it came, from /proc: main's arguments are not there yet.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    file.open(QIODevice::ReadOnly);
    QList<QByteArray> words = file.readAll().split('\0');
    if (!words.isEmpty() && words.last().isEmpty())
        words.removeLast();
    std::vector<char*> pointers;
    for (QByteArray& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    execv("/proc/self/exe", pointers.data());
    std::fprintf(stderr, "%s: cannot start again with the failing disk: ", suite);
    std::perror(nullptr);
    std::exit(3);
}

} // namespace tovi::test
