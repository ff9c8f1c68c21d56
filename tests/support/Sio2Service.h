#pragma once

#include "LocalService.h"

// The socket.io 2.5.1 test server (service/test-support/sio2/server.js), which speaks
// Engine.IO 3 natively, as a child process of a test. Only the channel and the control calls
// of the channel: emitEvent, sendRawFrame, disconnectSockets, sockets and reset work as on the
// local service; the helpers below steer what socket.io 2 does and the local service cannot.
class Sio2Service : public LocalService
{
public:
    Sio2Service();

    // Leaves the namespace ("41") while the transport stays open, as socket.io 2 does for
    // disconnect(false). Returns how many sockets it went to, -1 on failure.
    int leaveNamespace(const QString& uid = {});
    // From now on the namespace middleware refuses new sockets ("44") until called with false.
    bool refuse(bool refused = true);
    // The next `count` websockets are closed before the open packet.
    bool closeBeforeOpen(int count = 1);
    // Milliseconds since the epoch of every websocket upgrade the server was asked for since
    // the last reset, refused and closed ones included.
    QList<qint64> attempts();
};
