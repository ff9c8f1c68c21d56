#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

// Threads a sound server that does not answer holds in the sound layer: each waits there with the
// layer's lock in use, for good once the server has given up on its stream. The layer's clean-up
// among the process's static destructors would find the lock busy and abort the process, so while
// any thread is held, exit() ends the process before that clean-up, with exit()'s status, once
// the standard streams are flushed.
//
// Its owner says `hold` when it leaves such a thread behind, and the thread says `release` once
// the layer lets it go. Thread-safe.
class HeldSoundThreads
{
public:
    static void hold()
    {
        // Registered at the first hold, after the sound layer's clean-up was (at the layer's first
        // use), so it runs before it: exit() runs the newest first.
        static std::once_flag once;
        std::call_once(once, [] { ::on_exit(&endWhileHeld, nullptr); });
        ++s_held;
    }
    static void release() { --s_held; }
    static int count() { return s_held.load(); }

private:
    static void endWhileHeld(int status, void*)
    {
        if (s_held.load() <= 0)
            return;
        std::fputs("HeldSoundThreads: the sound server still holds a thread in the sound layer; the process ends "
                   "without the layer's clean-up\n",
                   stderr);
        std::fflush(nullptr);
        ::_exit(status);
    }

    static inline std::atomic<int> s_held{0};
};
