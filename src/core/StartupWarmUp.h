#pragma once

#include <thread>

// Loads, on a thread of its own, what the first window waits for but does not draw with:
// OpenSSL with Qt's default TLS configuration (the pre-connect, the init request and the
// configuration's extra authority would otherwise load it on the GUI thread), and the system
// keychain's client library, which the stored token's read needs. Started as soon as the main
// process has set its environment (nothing may change it while the thread runs: these libraries
// read it with a bare getenv), it overlaps the application object and the window's construction;
// a GUI-thread use that comes sooner waits on Qt's own lock for the rest of the work, so nothing
// is loaded twice. The destructor waits for the thread.
class StartupWarmUp
{
public:
    StartupWarmUp();
    ~StartupWarmUp();

    StartupWarmUp(const StartupWarmUp&) = delete;
    StartupWarmUp& operator=(const StartupWarmUp&) = delete;

private:
    bool m_mainThreadClaimed;
    std::thread m_thread;
};
