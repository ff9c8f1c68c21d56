#include "platform/SoundServerProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The few calls of the sound server's client library needed, found at run time: the program
// neither links it nor needs its headers (Qt Multimedia's sound plugin loads it).
using MainloopNew = void* (*)();
using MainloopGetApi = void* (*)(void* mainloop);
using MainloopPrepare = int (*)(void* mainloop, int timeoutUs);
using MainloopPoll = int (*)(void* mainloop);
using MainloopDispatch = int (*)(void* mainloop);
using MainloopFree = void (*)(void* mainloop);
using ContextNew = void* (*)(void* api, const char* name);
using ContextConnect = int (*)(void* context, const char* server, int flags, const void* spawnApi);
using ContextGetState = int (*)(const void* context);
using ContextGetServer = const char* (*)(const void* context);
using ContextDisconnect = void (*)(void* context);
using ContextUnref = void (*)(void* context);

// pa_context_state_t and pa_context_flags_t.
constexpr int kContextReady = 4;
constexpr int kContextFailed = 5;
constexpr int kContextTerminated = 6;
constexpr int kNoAutospawn = 1;

// One poll at most this long, so the deadline is kept to within it.
constexpr int kPollSliceMs = 100;
// How often a server whose queue is full is asked again, and the steps of that wait.
constexpr int kFullRetryMs = 200;
constexpr int kRetrySliceMs = 10;

enum class Answer { Took, Refused, Silent };

// The local socket a server address names ("unix:/path", "/path", either after a "{machine}"
// prefix); empty for any other kind of address.
QString socketPathOf(QString address)
{
    address = address.trimmed();
    if (address.startsWith(QLatin1Char('{'))) {
        const int end = address.indexOf(QLatin1Char('}'));
        address = end < 0 ? QString() : address.mid(end + 1);
    }
    if (address.startsWith(QLatin1String("unix:")))
        address = address.mid(5);
    return address.startsWith(QLatin1Char('/')) ? address : QString();
}

// The local sockets where the client library looks for the server: the address it tried last, the
// configured ones, and the user's own server's.
QStringList serverSockets(const char* tried)
{
    QStringList addresses;
    if (tried)
        addresses << QString::fromLocal8Bit(tried);
    addresses << QString::fromLocal8Bit(qgetenv("PULSE_SERVER")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString runtime = qEnvironmentVariableIsEmpty("PULSE_RUNTIME_PATH")
        ? qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse")
        : qEnvironmentVariable("PULSE_RUNTIME_PATH");
    addresses << runtime + QStringLiteral("/native");
    QStringList sockets;
    for (const QString& address : addresses) {
        const QString path = socketPathOf(address);
        if (!path.isEmpty() && !sockets.contains(path))
            sockets << path;
    }
    return sockets;
}

// Whether a server listens on the socket but takes no client: its queue is full. The connection
// made otherwise is closed at once.
bool queueIsFull(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= int(sizeof(address.sun_path)))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool full = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) < 0 && errno == EAGAIN;
    ::close(fd);
    return full;
}

// `cancel` (may be null) ends the wait early: the answer is then Silent. `full` (may be null) is
// set when the server's queue is full, which is said in the log unless `quiet`.
Answer askServer(int timeoutMs, const std::atomic<bool>* cancel, bool* full = nullptr, bool quiet = false)
{
    // Kept loaded: the library keeps per-thread state of its own that unloading would leave behind.
    void* library = dlopen("libpulse.so.0", RTLD_LAZY);
    if (!library)
        return Answer::Took;
    const auto symbol = [library](const char* name) { return dlsym(library, name); };
    auto mainloopNew = reinterpret_cast<MainloopNew>(symbol("pa_mainloop_new"));
    auto mainloopGetApi = reinterpret_cast<MainloopGetApi>(symbol("pa_mainloop_get_api"));
    auto mainloopPrepare = reinterpret_cast<MainloopPrepare>(symbol("pa_mainloop_prepare"));
    auto mainloopPoll = reinterpret_cast<MainloopPoll>(symbol("pa_mainloop_poll"));
    auto mainloopDispatch = reinterpret_cast<MainloopDispatch>(symbol("pa_mainloop_dispatch"));
    auto mainloopFree = reinterpret_cast<MainloopFree>(symbol("pa_mainloop_free"));
    auto contextNew = reinterpret_cast<ContextNew>(symbol("pa_context_new"));
    auto contextConnect = reinterpret_cast<ContextConnect>(symbol("pa_context_connect"));
    auto contextGetState = reinterpret_cast<ContextGetState>(symbol("pa_context_get_state"));
    auto contextGetServer = reinterpret_cast<ContextGetServer>(symbol("pa_context_get_server"));
    auto contextDisconnect = reinterpret_cast<ContextDisconnect>(symbol("pa_context_disconnect"));
    auto contextUnref = reinterpret_cast<ContextUnref>(symbol("pa_context_unref"));
    if (!mainloopNew || !mainloopGetApi || !mainloopPrepare || !mainloopPoll || !mainloopDispatch || !mainloopFree
        || !contextNew || !contextConnect || !contextGetState || !contextGetServer || !contextDisconnect
        || !contextUnref)
        return Answer::Took;
    Answer answer = Answer::Refused;
    void* mainloop = mainloopNew();
    void* context = mainloop ? contextNew(mainloopGetApi(mainloop), "Tovi sound check") : nullptr;
    if (context && contextConnect(context, nullptr, kNoAutospawn, nullptr) >= 0) {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const int state = contextGetState(context);
            if (state == kContextReady)
                answer = Answer::Took;
            if (state == kContextReady || state == kContextFailed || state == kContextTerminated)
                break;
            const qint64 left = deadline.remainingTime();
            if (left <= 0 || (cancel && cancel->load())) {
                answer = Answer::Silent;
                break;
            }
            const int sliceUs = int(std::min<qint64>(left, kPollSliceMs)) * 1000;
            if (mainloopPrepare(mainloop, sliceUs) < 0 || mainloopPoll(mainloop) < 0 || mainloopDispatch(mainloop) < 0)
                break;
        }
        contextDisconnect(context);
    }
    if (answer == Answer::Refused && context) {
        // Refused at once: by a server whose queue is full, or because none is there.
        for (const QString& socket : serverSockets(contextGetServer(context))) {
            if (queueIsFull(socket)) {
                if (!quiet)
                    qWarning().noquote() << "probeSoundServer: the sound server at" << socket
                                         << "takes no clients, its queue is full";
                if (full)
                    *full = true;
                answer = Answer::Silent;
                break;
            }
        }
    }
    if (context)
        contextUnref(context);
    if (mainloop)
        mainloopFree(mainloop);
    return answer;
}

} // namespace

bool soundServerTakesClient(int timeoutMs, const std::atomic<bool>* cancel)
{
    // A server that stood still a moment with its queue full takes the clients waiting in it all
    // at once when it goes on: asked again until the wait is over, it may well take this one.
    const QDeadlineTimer deadline(timeoutMs);
    bool said = false;
    for (;;) {
        bool full = false;
        const Answer answer = askServer(int(std::max<qint64>(0, deadline.remainingTime())), cancel, &full, said);
        // A refusal right after a full queue: the queue was just emptied.
        if (!full && !(said && answer == Answer::Refused))
            return answer == Answer::Took;
        said = true;
        for (int waited = 0; waited < kFullRetryMs; waited += kRetrySliceMs) {
            if (deadline.hasExpired() || (cancel && cancel->load()))
                return false;
            QThread::msleep(kRetrySliceMs);
        }
    }
}

bool soundServerAnswers(int timeoutMs)
{
    return askServer(timeoutMs, nullptr) != Answer::Silent;
}

void probeSoundServer(QObject* context, int timeoutMs, std::function<void(bool answers)> done)
{
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, timeoutMs, done = std::move(done)] {
        const bool answers = askServer(timeoutMs, nullptr) != Answer::Silent;
        if (!answers)
            qWarning() << "probeSoundServer: the sound server did not answer in" << timeoutMs << "ms";
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, [guard, done, answers] {
                if (guard)
                    done(answers);
            }, Qt::QueuedConnection);
        }
    });
}
