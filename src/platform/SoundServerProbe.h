#pragma once

#include <functional>

class QObject;

// Asks the sound server (PulseAudio, or what speaks its protocol, as the media backend and the
// microphone use it) whether it answers: a client of its own connects and waits for the server to
// take it. A stalled server (a stopped process, one stuck on a device) keeps the client waiting;
// its other clients' streams wait with it, for up to half a minute each.
//
// Runs on a worker and never blocks the caller. `done` is called on the GUI thread, from its event
// loop, unless `context` is gone by then: with false when the server kept the client waiting for
// `timeoutMs`, with true when it took the client, refused it at once, or cannot be asked (no
// sound client library): only a server that does not answer is blamed. Thread-safe.
void probeSoundServer(QObject* context, int timeoutMs, std::function<void(bool answers)> done);
