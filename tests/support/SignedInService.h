#pragma once

#include "LocalService.h"
#include "MemoryKeychain.h"

#include <QString>

// The client signed in to a LocalService as the demo user, the set-up most service suites
// share: start() from initTestCase, reset() from init, stop() from cleanupTestCase. The
// service stays the suite's own object, so its control calls read as before; the keychain
// lives here and stands in for the desktop's from start() to stop().
class SignedInService
{
public:
    explicit SignedInService(LocalService& service) : m_service(service) {}
    SignedInService(const SignedInService&) = delete;
    SignedInService& operator=(const SignedInService&) = delete;

    // The company of the service's demo data.
    static QString demoCompanyUid() { return QStringLiteral("tovi-demo"); }

    // Puts the memory keychain in place, starts the service, trusts its certificate and gives
    // every request requestTimeoutMs. On failure errorString() says why.
    bool start(int requestTimeoutMs = 5000);
    QString errorString() const { return m_error; }
    // Restores the service's demo data, points the client at it with the demo token and
    // chooses companyUid (an empty one: no company chosen).
    bool reset(const QString& companyUid = demoCompanyUid());
    // Shuts the program's globals down, takes the keychain away and stops the service.
    void stop();

    MemoryKeychain& keychain() { return m_keychain; }

private:
    LocalService& m_service;
    MemoryKeychain m_keychain;
    QString m_error;
};
