#include "recording/SoundDevices.h"

#include "core/Globals.h"
#include "platform/SoundServerProbe.h"
#include "recording/HeldSoundThreads.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// What the application's end waits for the thread: a question that is not held by the server ends
// well within it.
constexpr unsigned long kDevicesThreadEndWaitMs = 1000;
// A worker's question that was not answered is asked again after this pause.
constexpr int kDevicesAskAgainMs = 200;
// How often a waiting worker looks at its `giveUp`.
constexpr auto kDevicesGiveUpEvery = std::chrono::milliseconds(20);

// Made once and kept to the process's end.
SoundDevices* g_soundDevices = nullptr;

} // namespace

struct SoundDevices::Shared
{
    std::mutex mutex;
    std::condition_variable answered;
    QAudioFormat format;
    QThread* thread = nullptr;
    // Lives on `thread`; the questions are posted to it.
    QObject* context = nullptr;
    // The last question's serial, and the last one whose answer is in `last`.
    quint64 asked = 0;
    quint64 answeredUpTo = 0;
    Inputs last;
    Inputs lastAnswered;
    // The GUI thread's wait for the last question is over without an answer.
    bool overdue = false;
    // The application ends: nothing more is asked. Also read without the mutex by the check.
    std::atomic<bool> ended{false};
    // The thread is in the sound layer; it was left there at the application's end.
    bool inLayer = false;
    bool held = false;
};

namespace {

SoundDevices::Inputs inputsFromSoundLayer(const QAudioFormat& format)
{
    SoundDevices::Inputs inputs;
    const QAudioDeviceInfo defaultInput = QAudioDeviceInfo::defaultInputDevice();
    if (!defaultInput.isNull() && defaultInput.isFormatSupported(format))
        inputs.defaultDevice = defaultInput;
    for (const QAudioDeviceInfo& device : QAudioDeviceInfo::availableDevices(QAudio::AudioInput)) {
        if (!device.isNull() && device.isFormatSupported(format))
            inputs.devices.append(device);
    }
    // The layer lists nothing while it is not connected (a connection that failed waits a few
    // seconds to be tried again); a server that runs offers at least its sinks' monitors.
    inputs.answered = !inputs.defaultDevice.isNull() || !inputs.devices.isEmpty();
    return inputs;
}

} // namespace

QStringList SoundDevices::Inputs::names() const
{
    QStringList names;
    for (const QAudioDeviceInfo& device : devices)
        names.append(device.deviceName());
    return names;
}

QAudioDeviceInfo SoundDevices::Inputs::choose(const QString& name) const
{
    if (!name.isEmpty()) {
        for (const QAudioDeviceInfo& device : devices) {
            if (device.deviceName() == name)
                return device;
        }
    }
    return defaultDevice;
}

SoundDevices* SoundDevices::instance()
{
    static std::once_flag once;
    std::call_once(once, [] {
        auto* devices = new SoundDevices;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            devices->moveToThread(app->thread());
            qAddPostRoutine(end);
        }
        g_soundDevices = devices;
    });
    return g_soundDevices;
}

SoundDevices::SoundDevices()
    : m_shared(std::make_shared<Shared>())
    , m_bound(new QTimer(this))
{
    m_bound->setSingleShot(true);
    connect(m_bound, &QTimer::timeout, this, &SoundDevices::onNoAnswerInTime);
    m_shared->format = Globals::instance().audioFormat();
    m_shared->thread = new QThread;
    m_shared->thread->setObjectName(QStringLiteral("sound devices"));
    m_shared->context = new QObject;
    m_shared->context->moveToThread(m_shared->thread);
    m_shared->thread->start();
}

quint64 SoundDevices::post()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    if (m_shared->ended)
        return 0;
    const quint64 serial = ++m_shared->asked;
    std::shared_ptr<Shared> shared = m_shared;
    SoundDevices* self = this;
    // Questions that wait behind one under way are answered together, by one asking. The object
    // is never deleted.
    QMetaObject::invokeMethod(shared->context, [shared, self] {
        quint64 serial = 0;
        QAudioFormat format;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            serial = shared->asked;
            if (serial <= shared->answeredUpTo || shared->ended)
                return;
            format = shared->format;
        }
        Inputs inputs;
        if (soundServerTakesClient(kCheckMs, &shared->ended)) {
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                if (shared->ended)
                    return;
                shared->inLayer = true;
            }
            inputs = inputsFromSoundLayer(format);
            if (!inputs.answered)
                qWarning() << "SoundDevices: the sound layer lists no microphones; it is not connected to the server";
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->inLayer = false;
            if (shared->held) {
                shared->held = false;
                HeldSoundThreads::release();
            }
        } else {
            qWarning() << "SoundDevices: the sound server took no client within" << kCheckMs << "ms";
        }
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->last = inputs;
            if (inputs.answered)
                shared->lastAnswered = inputs;
            shared->answeredUpTo = serial;
            shared->overdue = false;
            shared->answered.notify_all();
            if (shared->ended)
                return;
        }
        QMetaObject::invokeMethod(self, [self] { self->onAnswer(); }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return serial;
}

void SoundDevices::ask()
{
    if (!post())
        return;
    if (!m_bound->isActive())
        m_bound->start(kAnswerWithinMs);
    if (m_status == Status::NotAsked) {
        m_status = Status::Asking;
        emit inputsChanged();
    }
}

SoundDevices::Inputs SoundDevices::inputs() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->overdue ? Inputs() : m_shared->last;
}

SoundDevices::Inputs SoundDevices::lastAnswer() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->lastAnswered;
}

SoundDevices::Inputs SoundDevices::waitForInputs(int timeoutMs, const std::function<bool()>& giveUp)
{
    const QDeadlineTimer deadline(timeoutMs);
    quint64 serial = 0;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->asked > m_shared->answeredUpTo)
            serial = m_shared->asked;
    }
    if (!serial)
        serial = post();
    // A server that is not there refuses at once: asked again only after a pause.
    QDeadlineTimer askAgain(QDeadlineTimer::Forever);
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    while (serial && !m_shared->ended) {
        if (m_shared->answeredUpTo >= serial) {
            if (m_shared->last.answered)
                return m_shared->last;
            if (askAgain.isForever())
                askAgain.setRemainingTime(kDevicesAskAgainMs);
            if (askAgain.hasExpired()) {
                askAgain = QDeadlineTimer(QDeadlineTimer::Forever);
                lock.unlock();
                serial = post();
                lock.lock();
                continue;
            }
        }
        if ((giveUp && giveUp()) || deadline.hasExpired())
            break;
        const auto slice = std::min(kDevicesGiveUpEvery, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
        m_shared->answered.wait_for(lock, slice);
    }
    return Inputs();
}

void SoundDevices::onAnswer()
{
    bool answered = false;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        answered = m_shared->last.answered;
        if (m_shared->answeredUpTo >= m_shared->asked)
            m_bound->stop();
    }
    m_status = answered ? Status::Answered : Status::Silent;
    emit inputsChanged();
}

void SoundDevices::onNoAnswerInTime()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->answeredUpTo >= m_shared->asked)
            return;
        m_shared->overdue = true;
    }
    qWarning() << "SoundDevices: no list of microphones from the sound server in" << kAnswerWithinMs << "ms";
    m_status = Status::Silent;
    emit inputsChanged();
}

void SoundDevices::end()
{
    SoundDevices* self = g_soundDevices;
    if (!self)
        return;
    std::shared_ptr<Shared> shared = self->m_shared;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->ended)
            return;
        shared->ended = true;
        shared->answered.notify_all();
        QObject* context = shared->context;
        QMetaObject::invokeMethod(context, [context] {
            delete context;
            QThread::currentThread()->quit();
        }, Qt::QueuedConnection);
    }
    if (shared->thread->wait(kDevicesThreadEndWaitMs)) {
        delete shared->thread;
        return;
    }
    // Held in the sound layer by a server that does not answer: left behind, and it ends once
    // the layer lets it go.
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->inLayer) {
        shared->held = true;
        HeldSoundThreads::hold();
    }
    qWarning() << "SoundDevices: the sound server holds the thread that asks it; it is left behind";
}

#include "moc_SoundDevices.cpp"
