#include "api/NetworkManagerInstance.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>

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
    current() = QSharedPointer<QNetworkAccessManager>(new QNetworkAccessManager(), doDeleteLater);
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
