#include "platform/FrontmostApplication.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

#include <xcb/xcb.h>

namespace {

// More waiting jobs than this means the display stopped answering: the oldest queries are dropped
// (their askers had their empty answer from the bound long ago).
constexpr size_t kMaxWaitingJobs = 8;

// One call's answer on the GUI side; it is given at most once, by the worker or by the bound.
struct Answer {
    QPointer<QObject> context;
    std::function<void(const QString&)> callback;
    bool given = false;

    void give(const QString& name)
    {
        if (given)
            return;
        given = true;
        if (context)
            callback(name);
    }
};

struct Job {
    bool activate = false;
    QString name;
    std::shared_ptr<Answer> answer;
};

// Hands a worker result to the GUI thread. Called on the worker.
void deliver(const std::shared_ptr<Answer>& answer, const QString& name)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, [answer, name] { answer->give(name); }, Qt::QueuedConnection);
}

class FrontmostWorker
{
public:
    static FrontmostWorker& instance()
    {
        static FrontmostWorker* worker = [] {
            auto* w = new FrontmostWorker;
            // Joined before the application object goes, so no answer is posted to a dead one.
            qAddPostRoutine([] { FrontmostWorker::instance().stop(); });
            return w;
        }();
        return *worker;
    }

    void post(Job job)
    {
        {
            std::lock_guard<std::mutex> lock(m_queue.mutex);
            if (m_queue.stopping)
                return;
            while (m_queue.jobs.size() >= kMaxWaitingJobs)
                m_queue.jobs.pop_front();
            m_queue.jobs.push_back(std::move(job));
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_queue.wake.notify_one();
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_queue.mutex);
            m_queue.stopping = true;
            m_queue.jobs.clear();
        }
        m_queue.wake.notify_one();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    FrontmostWorker() = default;

    void run()
    {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(m_queue.mutex);
                m_queue.wake.wait(lock, [this] { return m_queue.stopping || !m_queue.jobs.empty(); });
                if (m_queue.stopping)
                    break;
                job = std::move(m_queue.jobs.front());
                m_queue.jobs.pop_front();
            }
            if (job.activate) {
                activate(job.name);
                deliver(job.answer, QString());
            } else {
                deliver(job.answer, frontmostName());
            }
        }
        disconnect();
    }

    // --- the worker's own display connection; worker thread only from here on ---

    bool connectDisplay()
    {
        if (m_conn && !xcb_connection_has_error(m_conn))
            return true;
        disconnect();
        int screenNumber = 0;
        m_conn = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_conn)) {
            qDebug() << "frontmost: cannot open the display";
            disconnect();
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_conn));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            disconnect();
            return false;
        }
        m_root = it.data->root;
        const char* names[] = {"_NET_ACTIVE_WINDOW", "_NET_WM_PID", "_NET_CLIENT_LIST",
                               "_NET_SUPPORTING_WM_CHECK"};
        xcb_intern_atom_cookie_t cookies[4];
        for (int i = 0; i < 4; ++i)
            cookies[i] = xcb_intern_atom(m_conn, 0, uint16_t(strlen(names[i])), names[i]);
        xcb_atom_t* atoms[] = {&m_activeWindow, &m_wmPid, &m_clientList, &m_wmCheck};
        for (int i = 0; i < 4; ++i) {
            xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(m_conn, cookies[i], nullptr);
            *atoms[i] = reply ? reply->atom : XCB_ATOM_NONE;
            free(reply);
        }
        char host[256] = {};
        if (gethostname(host, sizeof(host) - 1) == 0)
            m_hostName = QByteArray(host);
        return true;
    }

    void disconnect()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
        m_conn = nullptr;
        m_root = 0;
        m_remembered.clear();
    }

    // The property's bytes; empty when the window or the property is missing (errors included).
    QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type, uint32_t longs = 1024)
    {
        if (!window || name == XCB_ATOM_NONE)
            return QByteArray();
        xcb_get_property_cookie_t cookie = xcb_get_property(m_conn, 0, window, name, type, 0, longs);
        xcb_generic_error_t* error = nullptr;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(m_conn, cookie, &error);
        QByteArray bytes;
        if (reply && reply->type != XCB_ATOM_NONE) {
            bytes = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
        }
        free(error);
        free(reply);
        return bytes;
    }

    xcb_window_t windowProperty(xcb_window_t window, xcb_atom_t name)
    {
        const QByteArray bytes = property(window, name, XCB_ATOM_WINDOW, 1);
        if (bytes.size() < int(sizeof(uint32_t)))
            return 0;
        uint32_t value = 0;
        memcpy(&value, bytes.constData(), sizeof(value));
        return value;
    }

    // The EWMH check: the root names a window that names itself.
    bool ewmhWindowManagerRuns()
    {
        const xcb_window_t check = windowProperty(m_root, m_wmCheck);
        return check && windowProperty(check, m_wmCheck) == check;
    }

    QString nameOf(xcb_window_t window)
    {
        const QByteArray pidBytes = property(window, m_wmPid, XCB_ATOM_CARDINAL, 1);
        const QByteArray machine = property(window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING);
        const bool local = machine.isEmpty() || machine == m_hostName;
        if (local && pidBytes.size() >= int(sizeof(uint32_t))) {
            uint32_t pid = 0;
            memcpy(&pid, pidBytes.constData(), sizeof(pid));
            if (pid == uint32_t(getpid()))
                return QStringLiteral("tovi");
            if (pid > 0) {
                QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                if (comm.open(QIODevice::ReadOnly)) {
                    const QString name = QString::fromUtf8(comm.readAll()).trimmed();
                    if (!name.isEmpty())
                        return name;
                }
            }
        }
        // WM_CLASS holds the instance name and the class name, each ended by a zero byte.
        const QByteArray wmClass = property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        return QString::fromUtf8(wmClass.left(wmClass.indexOf('\0')));
    }

    QString frontmostName()
    {
        if (!connectDisplay())
            return QString();
        if (!ewmhWindowManagerRuns())
            return QString();
        const xcb_window_t active = windowProperty(m_root, m_activeWindow);
        if (!active)
            return QString();
        const QString name = nameOf(active);
        if (!name.isEmpty())
            m_remembered.insert(name, active);
        return name;
    }

    QVector<xcb_window_t> clientList()
    {
        const QByteArray bytes = property(m_root, m_clientList, XCB_ATOM_WINDOW);
        QVector<xcb_window_t> windows(bytes.size() / int(sizeof(uint32_t)));
        memcpy(windows.data(), bytes.constData(), size_t(windows.size()) * sizeof(uint32_t));
        return windows;
    }

    void activate(const QString& name)
    {
        if (!connectDisplay() || !ewmhWindowManagerRuns())
            return;
        const QVector<xcb_window_t> clients = clientList();
        xcb_window_t target = m_remembered.value(name, 0);
        if (!clients.contains(target)) {
            target = 0;
            for (xcb_window_t window : clients) {
                if (nameOf(window) == name) {
                    target = window;
                    break;
                }
            }
        }
        if (!target) {
            qDebug() << "frontmost: no window of" << name << "to activate";
            m_remembered.remove(name);
            return;
        }
        m_remembered.insert(name, target);

        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = target;
        event.type = m_activeWindow;
        event.data.data32[0] = 2; // the request comes from a pager: no focus-stealing check
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_conn, 0, m_root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        // A round trip, so the request has reached the server when the caller hears back.
        free(xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

    struct {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<Job> jobs;
        bool stopping = false;
    } m_queue;
    std::thread m_thread;

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    xcb_atom_t m_wmPid = XCB_ATOM_NONE;
    xcb_atom_t m_clientList = XCB_ATOM_NONE;
    xcb_atom_t m_wmCheck = XCB_ATOM_NONE;
    QByteArray m_hostName;
    QHash<QString, xcb_window_t> m_remembered;
};

std::shared_ptr<Answer> newAnswer(QObject* context, std::function<void(const QString&)> callback)
{
    auto answer = std::make_shared<Answer>();
    answer->context = context;
    answer->callback = std::move(callback);
    if (context) {
        QTimer::singleShot(kFrontmostAnswerMs, context, [answer] {
            if (!answer->given)
                qDebug() << "frontmost: the display did not answer within" << kFrontmostAnswerMs << "ms";
            answer->give(QString());
        });
    }
    return answer;
}

} // namespace

void frontmostApplicationName(QObject* context, std::function<void(const QString&)> callback)
{
    if (!context)
        return;
    FrontmostWorker::instance().post({false, QString(), newAnswer(context, std::move(callback))});
}

void activateApplication(QString& name, QObject* context, std::function<void()> callback)
{
    if (name.isEmpty())
        return;
    const QString target = name;
    name.clear();
    auto answer = newAnswer(context, [callback = std::move(callback)](const QString&) {
        if (callback)
            callback();
    });
    FrontmostWorker::instance().post({true, target, answer});
}
