#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace tovi::test {

// The failing disk (tests/support/failwrites) is a library that has to be loaded before a suite
// starts: the suite starts again with it preloaded, and it does nothing until the suite switches
// it on. Call it before main, from a namespace-scope initialiser; it returns only in the suite
// that has the library.
inline bool startAgainWithFailingDisk(const char* library, const char* suite)
{
    // In the environment from the start ("" does what unset does), so setFailingDisk only ever
    // replaces their values.
    for (const char* name : {"TOVI_FAILWRITES_PREFIX", "TOVI_FAILWRITES_SWITCH", "TOVI_FAILWRITES_ERRNO",
                             "TOVI_FAILWRITES_GROWTH", "TOVI_FAILWRITES_COUNT"})
        setenv(name, "", 0);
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

// Sets one of the failing disk's variables (TOVI_FAILWRITES_PREFIX, say) in this suite, which has
// the library loaded, and for the programs it starts from now on (ffmpeg writes where the suite
// does); a null value unsets it. The library in this suite reads the environment only as it
// loads, since writes on other threads would read it while this one changes it. The programs
// started later take it from the environment; there the variable is only ever replaced, never
// added (startAgainWithFailingDisk put it there), so glibc swaps one pointer and neither moves
// nor frees what another thread may be reading. False where the library is not loaded or the
// name is not one of its.
inline bool setFailingDisk(const char* name, const char* value)
{
    using Set = int (*)(const char*, const char*);
    const auto set = reinterpret_cast<Set>(dlsym(RTLD_DEFAULT, "tovi_failwrites_set"));
    if (!set) {
        std::fprintf(stderr, "the failing disk is not loaded: cannot set %s\n", name);
        return false;
    }
    if (set(name, value) != 0) {
        std::fprintf(stderr, "the failing disk has no variable %s\n", name);
        return false;
    }
    return qputenv(name, value ? value : "");
}

inline bool setFailingDisk(const char* name, const QByteArray& value)
{
    return setFailingDisk(name, value.constData());
}

// The bytes this process wrote so far into files under the prefixes of TOVI_FAILWRITES_COUNT
// (set with setFailingDisk); -1 where the library is not loaded.
inline long long countedWrites()
{
    using Counted = long long (*)();
    const auto counted = reinterpret_cast<Counted>(dlsym(RTLD_DEFAULT, "tovi_failwrites_counted"));
    return counted ? counted() : -1;
}

} // namespace tovi::test
