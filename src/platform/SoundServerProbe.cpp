#include "platform/SoundServerProbe.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>

#include <dlfcn.h>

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
using ContextDisconnect = void (*)(void* context);
using ContextUnref = void (*)(void* context);

// pa_context_state_t and pa_context_flags_t.
constexpr int kContextReady = 4;
constexpr int kContextFailed = 5;
constexpr int kContextTerminated = 6;
constexpr int kNoAutospawn = 1;

// One poll at most this long, so the deadline is kept to within it.
constexpr int kPollSliceMs = 100;

enum class Answer { Took, Refused, Silent };

// `cancel` (may be null) ends the wait early: the answer is then Silent.
Answer askServer(int timeoutMs, const std::atomic<bool>* cancel)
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
    auto contextDisconnect = reinterpret_cast<ContextDisconnect>(symbol("pa_context_disconnect"));
    auto contextUnref = reinterpret_cast<ContextUnref>(symbol("pa_context_unref"));
    if (!mainloopNew || !mainloopGetApi || !mainloopPrepare || !mainloopPoll || !mainloopDispatch || !mainloopFree
        || !contextNew || !contextConnect || !contextGetState || !contextDisconnect || !contextUnref)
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
    if (context)
        contextUnref(context);
    if (mainloop)
        mainloopFree(mainloop);
    return answer;
}

} // namespace

bool soundServerTakesClient(int timeoutMs, const std::atomic<bool>* cancel)
{
    return askServer(timeoutMs, cancel) == Answer::Took;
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
