#pragma once

#include "LocalService.h"
#include "api/BaseAPI.h"
#include "core/AccessToken.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"
#include "timetracking/ActionQueue.h"

#include <QString>

#include <cstdio>

// A child program of the timer suites signed in as the local service's demo user: its API at
// `apiUrl`, trusting `caFile`, the demo token in `keychain`, the demo company without periodic
// screenshots, and the cache of `email` open. Short time-outs and retries. False, said on
// standard error, when the cache does not open.
inline bool signInTimerChild(MemoryKeychain& keychain, const QString& apiUrl, const QString& caFile,
                             const QString& email, const char* program)
{
    AccessToken::setKeychain(&keychain);
    LocalService::trustCa(caFile);
    setApiUrl(apiUrl);
    BaseAPI::setDefaultTimeoutMs(5000);
    ActionQueue::setDefaultRetryDelayMs(200);
    Options* options = Globals::instance().options();
    options->token()->setValue(LocalService::demoToken());
    options->setCompanyUid(QStringLiteral("tovi-demo"));
    options->setScreensInterval(0);
    options->user()->setEmail(email);
    CacheStorage::instance().init();
    if (!CacheStorage::instance().database.isOpen()) {
        std::fprintf(stderr, "%s: the cache database did not open\n", program);
        return false;
    }
    return true;
}
