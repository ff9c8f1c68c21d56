#include "platform/SessionEnd.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QX11Info>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>

namespace {

int g_signalPipe[2] = {-1, -1};
SessionEnd* g_instance = nullptr;

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// How long a server that may be ending has to answer: one that ends closes its connections
// within moments, a live one answers within milliseconds, a busy machine stretches both.
constexpr int kServerAnswerMs = 2000;

// What the handler keeps between signals: plain atomics, the only state a handler may touch.
std::atomic<qint64> g_firstSignalMs{0}; // on the monotonic clock; 0: none yet
std::atomic<unsigned> g_kindsSeen{0};   // a bit per signal number
std::atomic<pid_t> g_relayTo{0};
static_assert(std::atomic<qint64>::is_always_lock_free && std::atomic<unsigned>::is_always_lock_free
                  && std::atomic<pid_t>::is_always_lock_free,
              "a signal handler may only use lock-free atomics");

qint64 monotonicMs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Never 0, which stands for "no signal yet".
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + 1;
}

void onSignal(int number)
{
    const int saved = errno;
    const pid_t relay = g_relayTo.load();
    if (relay > 0) {
        ::kill(relay, number);
        errno = saved;
        return;
    }
    const qint64 now = monotonicMs();
    const unsigned kind = 1u << number;
    qint64 first = 0;
    if (!g_firstSignalMs.compare_exchange_strong(first, now) && (g_kindsSeen.load() & kind)
        && now - first >= SessionEnd::kTogetherMs) {
        // The way out had its moment and is still not over: this one ends the process at once.
        // Blocked while its handler runs, the raised signal comes as soon as it returns.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(number, &action, nullptr);
        ::raise(number);
        errno = saved;
        return;
    }
    g_kindsSeen.fetch_or(kind);
    const char byte = char(number);
    // Nothing else is safe here; a full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// The toolkit's own Xlib connection, broken (the server gone, or the connection cut). Qt's handler
// would exit() from inside whatever Xlib call met the break, also one the way out makes while it
// stops the interval or waits for its STOP (a window title), and an exit() from inside the exit
// handler runs the static destructors the way out still needs. Returning is no better: the
// calling Xlib function goes on with a request it could not get and crashes. The process ends
// here instead, as at an exit(), once the session's work is done. Other connections go to the
// handler that was there before.
std::atomic<Display*> g_toolkitDisplay{nullptr};
std::atomic<XIOErrorHandler> g_previousIOHandler{nullptr};

int onXIOError(Display* display)
{
    if (display == g_toolkitDisplay.load() && SessionEnd::inGuiThread()) {
        qInfo() << "SessionEnd: the toolkit's X connection broke";
        SessionEnd::instance()->finishNow(1);
    }
    // Another handler that passes on what is not its own may have been there before this one and
    // be put back in front of it later: what comes back here goes no further.
    static thread_local bool passing = false;
    const XIOErrorHandler previous = g_previousIOHandler.load();
    if (passing || !previous)
        return 0;
    passing = true;
    const int result = previous(display);
    passing = false;
    return result;
}

SessionEnd::Reason reasonOf(int number)
{
    switch (number) {
    case SIGHUP: return SessionEnd::HungUp;
    case SIGINT: return SessionEnd::Interrupted;
    default: return SessionEnd::Terminated;
    }
}

} // namespace

SessionEnd* SessionEnd::instance()
{
    if (!g_instance) {
        // Never deleted: exit() may still need it after every other object is gone.
        g_instance = new SessionEnd;
        // on_exit rather than atexit: the handler ends the process itself, with exit()'s status.
        on_exit(&SessionEnd::onProcessExit, nullptr);
    }
    return g_instance;
}

void SessionEnd::renewExitHandler()
{
    // The older registrations stay; the newest runs first, and what comes after it finds the
    // session ended or the process gone.
    on_exit(&SessionEnd::onProcessExit, nullptr);
}

SessionEnd::SessionEnd()
{
    ::signal(SIGPIPE, SIG_IGN);
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        qWarning() << "SessionEnd: no application object, the session end is not watched";
        return;
    }
    watchSignals();
    if (qobject_cast<QGuiApplication*>(app))
        watchDisplay();
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { end(Quit, false); });
}

void SessionEnd::watchSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "SessionEnd: cannot make the signal pipe:" << strerror(errno);
        return;
    }
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &SessionEnd::onSignalPipe);
    for (int number : kSignals) {
        struct sigaction action = {};
        action.sa_handler = &onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (::sigaction(number, &action, nullptr) != 0)
            qWarning() << "SessionEnd: cannot handle signal" << number << strerror(errno);
    }
}

void SessionEnd::watchDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    // A connection of its own that asks for nothing: it wakes only when the server goes away
    // (or sends something all clients get, which is read and dropped).
    m_display = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_display)) {
        xcb_disconnect(m_display);
        m_display = nullptr;
        return;
    }
    m_displayNotifier = new QSocketNotifier(xcb_get_file_descriptor(m_display), QSocketNotifier::Read, this);
    connect(m_displayNotifier, &QSocketNotifier::activated, this, &SessionEnd::onDisplayActivity);

    if (!QX11Info::isPlatformX11() || !QX11Info::display())
        return;
    g_toolkitDisplay.store(QX11Info::display());
    const XIOErrorHandler previous = XSetIOErrorHandler(&onXIOError);
    if (previous != &onXIOError)
        g_previousIOHandler.store(previous);
}

void SessionEnd::onSignalPipe()
{
    char bytes[16];
    ssize_t got = 0;
    while ((got = ::read(g_signalPipe[0], bytes, sizeof(bytes))) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            const int number = bytes[i];
            if (m_signalled) {
                qInfo() << "SessionEnd: signal" << number << "again - taken as part of the same end";
                continue;
            }
            m_signalled = true;
            qInfo() << "SessionEnd: signal" << number << "- the session ends";
            end(reasonOf(number), true);
        }
    }
}

void SessionEnd::relaySignalsTo(qint64 pid)
{
    g_relayTo.store(pid_t(pid > 0 ? pid : 0));
}

bool SessionEnd::displayGone(int askMs)
{
    if (!m_display)
        return false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_display))
        std::free(event);
    if (xcb_connection_has_error(m_display) || askMs <= 0)
        return xcb_connection_has_error(m_display) != 0;
    // A server that ends closes its connections one after the other: this one may not be closed
    // yet when another one's break is met. It answers, or its end breaks this one too.
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(m_display);
    xcb_flush(m_display);
    timespec started = {};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    for (;;) {
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(m_display, cookie.sequence, &reply, &error)) {
            std::free(reply);
            std::free(error);
            return xcb_connection_has_error(m_display) != 0;
        }
        if (xcb_connection_has_error(m_display))
            return true;
        timespec now = {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const qint64 left = askMs - ((now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000);
        if (left <= 0)
            return false;
        pollfd socket = {xcb_get_file_descriptor(m_display), POLLIN, 0};
        ::poll(&socket, 1, int(left));
    }
}

void SessionEnd::onDisplayActivity()
{
    if (!displayGone())
        return;
    m_displayNotifier->setEnabled(false);
    m_displayLost = true;
    if (m_ended) {
        qInfo() << "SessionEnd: the X display went away while the session ends";
        return;
    }
    qInfo() << "SessionEnd: the X display went away - the session ends";
    end(DisplayLost, true);
}

void SessionEnd::end(Reason reason, bool quit)
{
    if (m_ended)
        return;
    m_ended = true;
    m_reason = reason;
    emit ending(reason);
    if (quit && m_quitsApplication && QCoreApplication::instance())
        QCoreApplication::exit(0);
}

bool SessionEnd::inGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return g_instance && app && QThread::currentThread() == app->thread();
}

void SessionEnd::onProcessExit(int status, void*)
{
    // Only where the GUI thread itself exits with its objects still alive: after main has
    // returned, or from another thread, there is nothing left to finish safely.
    if (inGuiThread())
        g_instance->finishNow(status);
}

void SessionEnd::finishNow(int status)
{
    // Qt's X11 plugin gives up on a broken connection: when the server is gone, not only the
    // plugin's connection, that is the display's loss.
    const bool displayWasLost = m_displayLost;
    if (!m_displayLost && displayGone(kServerAnswerMs))
        m_displayLost = true;
    if (m_ended) {
        if (m_displayLost && !displayWasLost)
            qInfo() << "SessionEnd: the X display went away while the session ends";
        qInfo() << "SessionEnd: the process ends while the session's end is under way - finishing its work first";
        emit exiting();
    } else if (m_displayLost) {
        qInfo() << "SessionEnd: the X display went away - the session ends";
        end(DisplayLost, false);
    } else {
        qWarning() << "SessionEnd: the process exits without quitting - finishing the session's work first";
        end(ProcessExit, false);
    }
    // Windows, downloads and worker threads are all still running: the static destructors and
    // the libraries' clean-ups that exit() runs next would tear down what they use (the TLS
    // library under a download on its thread, Qt's statics under the windows). The work that
    // must not be lost is done; the process ends here.
    std::fflush(nullptr);
    ::_exit(status);
}

#include "moc_SessionEnd.cpp"
