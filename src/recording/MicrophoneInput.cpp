#include "recording/MicrophoneInput.h"

#include "platform/SoundServerProbe.h"
#include "recording/HeldSoundThreads.h"
#include "recording/ScreenshotEncoder.h"

#include <QAudioInput>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace {

// Sound arrives about every 20 ms; taking it every 10 ms keeps the thread far below 1 % of a core.
constexpr auto kTakeEvery = std::chrono::milliseconds(10);
// What the end waits for the thread to stop its input: a few of its rounds on a busy machine.
constexpr unsigned long kEndWaitMs = 1000;

// What the application's end waits, in all, for microphone threads still stopping their input.
constexpr int kLeftBehindWaitMs = 2000;

std::atomic<bool> g_skipServerCheck{false};
std::atomic<int> g_inUse{0};

// Threads left behind by their owners. The application's end waits for them a little, so none is
// still stopping its input when the sound layer is torn down after the application object; one
// the server holds in its opening is not waited for (HeldSoundThreads). Thread-safe.
class LeftBehind
{
public:
    static void add(QThread* thread, std::function<bool()> opening)
    {
        static std::once_flag once;
        std::call_once(once, [] { qAddPostRoutine(&LeftBehind::endAll); });
        std::lock_guard<std::mutex> lock(mutex());
        threads().push_back({thread, std::move(opening)});
    }

private:
    struct Entry
    {
        QPointer<QThread> thread;
        std::function<bool()> opening;
    };

    static std::mutex& mutex()
    {
        static std::mutex guard;
        return guard;
    }
    static std::vector<Entry>& threads()
    {
        static std::vector<Entry> all;
        return all;
    }

    static void endAll()
    {
        std::vector<Entry> all;
        {
            std::lock_guard<std::mutex> lock(mutex());
            all.swap(threads());
        }
        const QDeadlineTimer deadline(kLeftBehindWaitMs);
        for (const Entry& entry : all) {
            if (entry.thread && !entry.opening() && !entry.thread->wait(deadline))
                qWarning() << "MicrophoneInput: a microphone's thread did not end in time; left behind";
        }
    }
};

} // namespace

struct MicrophoneInput::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::Opening;
    Failure failure = Failure::None;
    int errorCode = 0;
    int periodBytes = 0;
    qint64 openedMs = 0;
    std::vector<Piece> pieces;
    // The owner is done with the microphone: the thread stops its input and ends. Set under the
    // mutex; read without it by the server's check.
    std::atomic<bool> ending{false};
    // The thread waits for the input to open; it was left behind doing so.
    bool opening = false;
    bool held = false;

    void fail(Failure why, int code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        state = State::Failed;
        failure = why;
        errorCode = code;
        changed.notify_all();
    }
};

void MicrophoneInput::run(const std::shared_ptr<Shared>& shared, const QAudioDeviceInfo& device,
                          const QAudioFormat& format, int bufferBytes)
{
    if (!g_skipServerCheck.load() && !soundServerTakesClient(kCheckMs, &shared->ending)) {
        shared->fail(Failure::ServerSilent, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->ending)
            return;
        shared->opening = true;
    }
    QAudioInput input(device, format);
    input.setBufferSize(bufferBytes);
    const qint64 opened = ScreenshotEncoder::monotonicMs();
    QIODevice* source = input.start();
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->opening = false;
        if (shared->held)
            HeldSoundThreads::release();
    }
    if (!source || input.error() != QAudio::NoError) {
        shared->fail(Failure::Refused, int(input.error()));
        return;
    }
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->state = State::Running;
        shared->periodBytes = input.periodSize();
        shared->openedMs = opened;
        shared->changed.notify_all();
    }
    for (;;) {
        QByteArray sound = source->readAll();
        const qint64 taken = ScreenshotEncoder::monotonicMs();
        // What the input queued for itself while its pieces were read.
        QCoreApplication::processEvents();
        std::unique_lock<std::mutex> lock(shared->mutex);
        if (shared->ending)
            break;
        if (!sound.isEmpty()) {
            shared->pieces.push_back({std::move(sound), taken});
            shared->changed.notify_all();
        }
        shared->changed.wait_for(lock, kTakeEvery, [&] { return shared->ending.load(); });
    }
    input.stop();
}

MicrophoneInput::MicrophoneInput(const QAudioDeviceInfo& device, const QAudioFormat& format, int bufferBytes)
    : m_shared(std::make_shared<Shared>())
{
    std::shared_ptr<Shared> shared = m_shared;
    m_thread = QThread::create([shared, device, format, bufferBytes] { run(shared, device, format, bufferBytes); });
    m_thread->setObjectName(QStringLiteral("microphone"));
    m_thread->start();
    ++g_inUse;
}

MicrophoneInput::~MicrophoneInput()
{
    --g_inUse;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->ending = true;
        m_shared->changed.notify_all();
    }
    if (m_thread->wait(kEndWaitMs)) {
        delete m_thread;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->opening) {
            m_shared->held = true;
            HeldSoundThreads::hold();
        }
    }
    qWarning() << "MicrophoneInput: the sound server holds the microphone's thread; it is left behind";
    // Deleted by the application's thread once it ends; a running thread's object cannot go.
    QThread* thread = m_thread;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    thread->moveToThread(app->thread());
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    std::shared_ptr<Shared> shared = m_shared;
    LeftBehind::add(thread, [shared] {
        std::lock_guard<std::mutex> lock(shared->mutex);
        return shared->opening;
    });
    if (thread->isFinished())
        thread->deleteLater();
}

int MicrophoneInput::inUse()
{
    return g_inUse.load();
}

void MicrophoneInput::skipServerCheck(bool skip)
{
    g_skipServerCheck = skip;
}

MicrophoneInput::State MicrophoneInput::state() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->state;
}

MicrophoneInput::Failure MicrophoneInput::failure() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->failure;
}

int MicrophoneInput::errorCode() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->errorCode;
}

int MicrophoneInput::periodBytes() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->periodBytes;
}

qint64 MicrophoneInput::openedMs() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->openedMs;
}

std::vector<MicrophoneInput::Piece> MicrophoneInput::take(int waitMs)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    if (m_shared->pieces.empty() && m_shared->state != State::Failed)
        m_shared->changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                                   [&] { return !m_shared->pieces.empty() || m_shared->state == State::Failed; });
    std::vector<Piece> taken;
    taken.swap(m_shared->pieces);
    return taken;
}
