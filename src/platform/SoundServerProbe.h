#pragma once

#include <atomic>
#include <functional>

class QObject;

// Asks the sound server (PulseAudio, or what speaks its protocol, as the media backend and the
// microphone use it) whether it answers: a client of its own connects and waits for the server to
// take it. A stalled server (a stopped process, one stuck on a device) keeps the client waiting;
// its other clients' streams wait with it, for up to half a minute each.
//
// A stalled server takes no connections, and once its queue of connections not yet taken is full
// (five, measured), every further client is refused at once: a server whose socket refuses for
// that reason does not answer either.
//
// Runs on a worker and never blocks the caller. `done` is called on the GUI thread, from its event
// loop, unless `context` is gone by then: with false when the server kept the client waiting for
// `timeoutMs` or its queue is full, with true when it took the client, refused it otherwise (no
// server there), or cannot be asked (no sound client library): only a server that does not answer
// is blamed. Thread-safe.
void probeSoundServer(QObject* context, int timeoutMs, std::function<void(bool answers)> done);

// The same question, asked on the calling thread, which it blocks for up to `timeoutMs`.
// Thread-safe.
bool soundServerAnswers(int timeoutMs);

// The question asked in the calling thread, which waits up to `timeoutMs` for the answer, and
// strictly: true only when the server took the client (or there is no sound client library to
// ask with). A server that has stalled for a while refuses new clients at once (its queue of
// clients waiting to be taken is full), so a refusal counts as no answer; while the queue is full
// the server is asked again until the wait is over. Setting `*cancel` (may be null) ends the wait
// early, with false. For a worker about to open a stream, which would wait on a server that does
// not answer without end. Thread-safe.
bool soundServerTakesClient(int timeoutMs, const std::atomic<bool>* cancel = nullptr);
