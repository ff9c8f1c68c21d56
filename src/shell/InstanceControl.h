#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

class MainWindow;

// What reaches the running program from outside its window: the messages later launches send
// ("raise", "quit", "uninstall"), a restart (a new process of the same program, which takes over
// once this one has ended), and the input hook failing to start (retried, then the user is asked
// whether to restart).
//
// A restart asked for by the user comes back with the window shown, whatever the first start's
// arguments said (an autostart that launched it hidden, say). GUI thread only.
class InstanceControl : public QObject
{
    Q_OBJECT
public:
    explicit InstanceControl(MainWindow* window);

    // Fixed: the texts later launches send.
    void onMessage(quint32 instanceId, const QByteArray& message);
    // Starts the program again and ends this one; interrupted tracking resumes in the new one.
    static void restart();
    // The arguments of a restart: the program's own, without those that started it hidden.
    static QStringList restartArguments(const QStringList& arguments);
    // A start of the global input hook failed with `status`: four quiet retries a second apart,
    // then the error box, whose Retry restarts the program and whose closing quits it.
    void onInputHookFailed(int status);

private:
    MainWindow* m_window;
    int m_hookFailures = 0;
};
