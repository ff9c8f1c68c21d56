#pragma once

#include "TestSupport.h"
#include "api/BaseAPI.h"

#include <QSignalSpy>

// Watches how the calls of one request object end: finished, error or an authentication error.
struct RequestOutcome {
    explicit RequestOutcome(BaseAPI* api)
        : finished(api, &BaseAPI::finished)
        , error(api, &BaseAPI::error)
        , authentication(api, &BaseAPI::authenticationError)
        , started(api, &BaseAPI::started)
    {
    }
    int ended() const { return finished.count() + error.count() + authentication.count(); }
    // A busy machine answers in its own time: the wait follows the request's signals for up to a
    // minute.
    bool waitEnded(int count = 1, int timeoutMs = 60000)
    {
        return tovi::test::waitFor([&] { return ended() >= count; }, timeoutMs);
    }
    // Ended once, with `finished` and nothing else.
    bool succeeded() { return waitEnded() && finished.count() == 1 && error.count() == 0 && authentication.count() == 0; }
    QSignalSpy finished;
    QSignalSpy error;
    QSignalSpy authentication;
    QSignalSpy started;
};

namespace tovi::test {

// Sends one request and waits for its end: true when it finished and reported no error.
template <typename Api, typename... Args>
bool run(Api* api, Args... args)
{
    RequestOutcome outcome(api);
    enqueueApiRequest(api, args...);
    return outcome.waitEnded() && outcome.finished.count() == 1 && outcome.error.count() == 0;
}

// Sends one request and waits for its end: true when it reported an error and did not finish.
template <typename Api, typename... Args>
bool runFailing(Api* api, Args... args)
{
    RequestOutcome outcome(api);
    enqueueApiRequest(api, args...);
    return outcome.waitEnded() && outcome.finished.count() == 0 && outcome.error.count() == 1;
}

} // namespace tovi::test
