#pragma once

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class QTimer;

#include <functional>
#include <memory>

// The sound server's microphones, asked on a thread of its own and never on the caller's.
//
// Qt's sound layer connects to the server at its first use and keeps a lock while it does: a
// stalled server (a stopped process, one stuck on a device) holds that first question, and every
// later one from any thread behind it, for about half a minute. So the server is first asked
// whether it takes a client at all (a check of our own that gives up after kCheckMs), and the
// layer is asked for its list only when it does, always from this class's thread, which runs to
// the application's end: the layer also keeps its reconnection to a restarted server on the
// thread that first used it.
//
// A list the server did not give is no list: `Inputs::answered` is false, and it says nothing
// about which microphones there are. Callers keep a stored choice through it.
//
// `ask` and the signal belong to the GUI thread, which they never hold up: a question not
// answered within kAnswerWithinMs counts as not answered there (`status`), and its answer, when
// it comes later, is taken as any other. `inputs` and `waitForInputs` are thread-safe;
// `waitForInputs` blocks its caller and is for workers.
class SoundDevices : public QObject
{
    Q_OBJECT
public:
    // How long the server has to take the check's client.
    static constexpr int kCheckMs = 1500;
    // How long the GUI thread's question may take before it counts as not answered.
    static constexpr int kAnswerWithinMs = 2000;

    // One answer: the inputs that take the recording format (Globals::audioFormat).
    struct Inputs
    {
        // The server gave this list.
        bool answered = false;
        // The default input; null when it does not take the format.
        QAudioDeviceInfo defaultDevice;
        // Every input, in the layer's order.
        QList<QAudioDeviceInfo> devices;

        QString defaultName() const { return defaultDevice.isNull() ? QString() : defaultDevice.deviceName(); }
        QStringList names() const;
        // The input named `name`, else the default one; null when neither is there.
        QAudioDeviceInfo choose(const QString& name) const;
    };

    // NotAsked: nothing asked yet in this run; Asking: the first question is out; Answered: the
    // last answer came from the server; Silent: the server did not answer the last question.
    enum class Status { NotAsked, Asking, Answered, Silent };

    // Made at the first call, on the application's thread whatever thread calls.
    static SoundDevices* instance();

    // Asks the server for its inputs. A question already out is not asked twice: its answer, and
    // the next one's once it is in, serve. GUI thread.
    void ask();
    Status status() const { return m_status; }
    // The last answer, or one with `answered` false while the last question went unanswered.
    // Thread-safe.
    Inputs inputs() const;
    // The last list the server gave in this run, whatever came after it; `answered` false when
    // it gave none. Thread-safe.
    Inputs lastAnswer() const;
    // Asks without waiting for the answer, so that a `waitForInputs` soon after finds it sooner.
    // Thread-safe.
    void askSoon() { post(); }
    // Asks (a question already out serves), again while time is left, and waits up to
    // `timeoutMs` for a list the server gives; one with `answered` false when none came in time
    // or `giveUp` (may be empty, polled every few ms) said so. Thread-safe; never on the GUI
    // thread.
    Inputs waitForInputs(int timeoutMs, const std::function<bool()>& giveUp = {});

signals:
    // `status` or `inputs` changed. GUI thread.
    void inputsChanged();

private:
    struct Shared;
    SoundDevices();
    // Posts a question to the thread; its serial.
    quint64 post();
    void onAnswer();
    void onNoAnswerInTime();
    static void end();

    std::shared_ptr<Shared> m_shared;
    Status m_status = Status::NotAsked;
    QTimer* m_bound;
};
