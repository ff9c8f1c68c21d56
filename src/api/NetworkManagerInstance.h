#pragma once

#include <QSharedPointer>

class QNetworkAccessManager;

// The one network access manager every request of the process goes through. Requests hold a
// strong reference while they are in flight, so a manager replaced by `renew` lives on until
// its last request has ended and is then deleted later. GUI thread only.
class NetworkManagerInstance
{
public:
    // The current manager; null until the first `renew`.
    static QSharedPointer<QNetworkAccessManager> instance();
    // Makes a new manager the process-wide one.
    static void renew();
    // The shared pointers' deleter: deleteLater() while an event loop can still run it.
    static void doDeleteLater(QNetworkAccessManager* manager);
    // Drops the process-wide reference; the application object's destruction does it on its own.
    static void release();

private:
    static QSharedPointer<QNetworkAccessManager>& current();
};
