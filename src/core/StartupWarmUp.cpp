#include "core/StartupWarmUp.h"

#include "core/StartupTrace.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

#include <dlfcn.h>

namespace {

// Qt takes the first thread that asks for its own thread data for the main thread: this one
// must ask before the warm-up's thread does.
bool claimMainThread()
{
    QThread::currentThread();
    return true;
}

} // namespace

StartupWarmUp::StartupWarmUp()
    : m_mainThreadClaimed(claimMainThread())
    , m_thread([] {
        // Loads the libraries and resolves their symbols, then the ciphers and curves.
        QSslSocket::supportsSsl();
        QSslConfiguration::defaultConfiguration();
        StartupTrace::mark("OpenSSL loaded (own thread)");
        // The keychain's client library (with GIO and its dependencies), which the stored
        // token's read loads on the GUI thread otherwise: about 10 ms. Kept loaded; when it is
        // missing the keychain does without it, as before.
        dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_LOCAL);
        StartupTrace::mark("keychain library loaded (own thread)");
    })
{
}

StartupWarmUp::~StartupWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
}
