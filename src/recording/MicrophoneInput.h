#pragma once

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QByteArray>

#include <memory>
#include <vector>

class QThread;

// The microphone of a screen recording, on a thread of its own: it asks the sound server whether
// it takes a client, opens the device's input and takes its sound every few ms, each piece with
// the time it was taken. Its owner never waits on the server.
//
// A stalled server (a stopped process, one stuck on a device) keeps a client waiting, or refuses
// it at once once its queue of waiting clients is full. The check gives up after kCheckMs (asking
// again meanwhile while the queue is full), and the input is then never opened. A server that
// stalls between the check and the opening (or on the opening itself, a device stuck when it is
// opened) holds the opening without end: the sound layer waits for the stream to run, for good
// once the server has given up on it.
// The owner gives up on a start as soon as it likes, and the end waits only a moment for the
// thread. A thread still held then is left behind with the little state it shares (nothing of its
// owner), stops its input once the server lets it go, and nothing waits for it but the
// application's end, for up to 2 s; while it waits in the opening it counts as held
// (HeldSoundThreads), so quitting meanwhile does not abort, and the end does not wait for it.
//
// Threads: every public call from the owner's thread; the input lives on the microphone's.
// `inUse` is thread-safe.
class MicrophoneInput
{
public:
    // How long the server has to take the check's client.
    static constexpr int kCheckMs = 3000;

    enum class State { Opening, Running, Failed };
    enum class Failure { None, ServerSilent, Refused };
    struct Piece
    {
        QByteArray sound;
        // When it was taken from the input (ScreenshotEncoder::monotonicMs).
        qint64 takenMs = 0;
    };

    // Starts the thread. `bufferBytes`: the fragment the server is asked for; it may choose a
    // longer one.
    MicrophoneInput(const QAudioDeviceInfo& device, const QAudioFormat& format, int bufferBytes);
    ~MicrophoneInput();
    MicrophoneInput(const MicrophoneInput&) = delete;
    MicrophoneInput& operator=(const MicrophoneInput&) = delete;

    State state() const;
    Failure failure() const;
    // The input's error (QAudio::Error) when it refused to start.
    int errorCode() const;
    // Once running: the fragment the server hands the sound over in, in bytes.
    int periodBytes() const;
    // Once running: when the input was asked to open (ScreenshotEncoder::monotonicMs).
    qint64 openedMs() const;
    // The pieces taken since the last call, oldest first; while there are none, waits up to
    // `waitMs` for one.
    std::vector<Piece> take(int waitMs);

    // Tests: the input is opened without asking the server first, as when the server stalls
    // between the question and the opening.
    static void skipServerCheck(bool skip);
    // Microphones whose owners have not ended them: each is still recording, or about to.
    static int inUse();

private:
    struct Shared;
    // The thread's work; it holds the shared state, so a thread left behind by its owner touches
    // nothing that is gone.
    static void run(const std::shared_ptr<Shared>& shared, const QAudioDeviceInfo& device, const QAudioFormat& format,
                    int bufferBytes);

    std::shared_ptr<Shared> m_shared;
    QThread* m_thread = nullptr;
};
