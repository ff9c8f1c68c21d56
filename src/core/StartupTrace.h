#pragma once

class QObject;

// Where start-up time goes: with TOVI_STARTUP_TRACE set in the environment, every mark is written
// to standard error at once as "startup-trace <CLOCK_MONOTONIC ms> <thread CPU ms> <label>", so a
// benchmark that noted the clock when it started the program can tell each step's share, from the
// loading of the libraries (the first mark is taken by a static initialiser, before main) to the
// first paint of the window; the CPU time of the marking thread tells work from waiting for a
// core. Without the variable a mark costs one test of a flag.
//
// Thread-safe.
namespace StartupTrace {

bool enabled();
void mark(const char* label);
// Marks the first paint of each top-level window, by its class.
void watchPaints(QObject* application);

} // namespace StartupTrace
