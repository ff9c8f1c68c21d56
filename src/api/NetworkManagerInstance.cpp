#include "api/NetworkManagerInstance.h"

#include "platform/SocketTuning.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace {

// Set once the process-wide reference is released at exit: no event loop runs any more to
// carry out a deleteLater().
bool g_released = false;

} // namespace

QSharedPointer<QNetworkAccessManager>& NetworkManagerInstance::current()
{
    static QSharedPointer<QNetworkAccessManager> manager;
    return manager;
}

QSharedPointer<QNetworkAccessManager> NetworkManagerInstance::instance()
{
    return current();
}

void NetworkManagerInstance::renew()
{
    static bool releaseRegistered = false;
    if (!releaseRegistered && QCoreApplication::instance()) {
        // Runs while the application object is being destroyed, so the manager goes with it
        // and is not left to static destruction, after Qt's network stack is gone.
        qAddPostRoutine(release);
        releaseRegistered = true;
    }
    g_released = false;
    auto* manager = new QNetworkAccessManager();
    // A new connection to the service has just finished its handshake; the request's body
    // comes to it through this thread afterwards, so it leaves at once instead of waiting for
    // the service's delayed acknowledgement of the header (see setLowDelayOnTcpSockets).
    QObject::connect(manager, &QNetworkAccessManager::encrypted, manager, [] { setLowDelayOnTcpSockets(); });
    current() = QSharedPointer<QNetworkAccessManager>(manager, doDeleteLater);
}

void NetworkManagerInstance::doDeleteLater(QNetworkAccessManager* manager)
{
    if (g_released || !QCoreApplication::instance() || QCoreApplication::closingDown())
        delete manager;
    else
        manager->deleteLater();
}

void NetworkManagerInstance::release()
{
    g_released = true;
    current().clear();
}
