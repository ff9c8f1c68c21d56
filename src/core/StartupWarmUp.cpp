#include "core/StartupWarmUp.h"

#include "core/StartupTrace.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>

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
    })
{
}

StartupWarmUp::~StartupWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
}
