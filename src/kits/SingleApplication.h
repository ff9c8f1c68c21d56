#pragma once

#include <QApplication>
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <memory>

class QLocalServer;
class QLockFile;

// One primary instance per user, with messages from later instances.
// A lock file in the user's runtime folder decides who is primary; the primary listens on a local
// socket beside it, reachable only by the same user. Only a live process holding the file
// (LockHolder) is a primary: a lock file nobody holds is removed, whatever it holds (empty,
// garbled, a folder in its place), and so is what no lock ever is (a FIFO, a socket, a link,
// another user's file); at the socket's path, anything but this user's socket goes too (a folder
// there kept the primary from listening). Where such a thing cannot be removed, the lock and the
// socket move to the next of a few places (LockHolder::place), which every launch tries in the
// same order.
// What it did about them is said at once and again by logNotes. GUI thread only.
// What later instances send before anything is connected to `instanceStarted` or
// `receivedMessage` (a launch while the program still starts: its update check, its window being
// built) is held, in order, and emitted from the event loop once a receiver is connected.
class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    enum Mode {
        User = 1 << 0,              // one primary per user (always the case here)
        ExcludeAppVersion = 1 << 1, // the key does not change with the version
        ExcludeAppPath = 1 << 2,    // nor with where the executable lives
    };
    Q_DECLARE_FLAGS(Options, Mode)

    SingleApplication(int& argc, char** argv, bool allowSecondary = false,
                      Options options = Options(User | ExcludeAppVersion | ExcludeAppPath),
                      int timeout = 1000, const QString& userData = QString());
    ~SingleApplication() override;

    bool isPrimary() const;
    bool isSecondary() const;
    quint32 instanceId() const;

    // Sends one message to the primary; false when it did not arrive within the time-out.
    bool sendMessage(const QByteArray& message, int timeout = 100);

    // A secondary instance that stands in for the primary (a restarted program, started while the
    // old one ends) takes the lock and the socket over as soon as the old primary lets them go,
    // checking every `intervalMs`; `becamePrimary` follows. Later launches then reach it.
    void takeOverWhenFree(int intervalMs = 200);
    // The same, waiting for it here (checking every 10 ms) up to `timeoutMs`: a restarted
    // program that only goes on once it is the primary leaves no moment in which a later launch
    // finds no primary and starts a second program. True once it is the primary; it says so with
    // logTakeOver, once the log is set up.
    bool takeOver(int timeoutMs);
    static void logTakeOver();
    // Says again what was removed or avoided at the lock's place: the constructor runs before
    // the log is set up.
    void logNotes() const;

    // Where the lock and the socket live; exposed for tests.
    QString serverName() const;
    // The lock file of the instance these options and user data make for the user `uid` (-1:
    // this one) at its first place; for tests.
    static QString lockFilePath(Options options = Options(User | ExcludeAppVersion | ExcludeAppPath),
                                const QString& userData = QString(), qint64 uid = -1);

signals:
    void becamePrimary();
    void instanceStarted();
    void receivedMessage(quint32 instanceId, QByteArray message);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    struct Frame {
        quint8 type;
        quint32 instanceId;
        QByteArray message;
    };

    static QString instanceKey(Options options, const QString& userData, qint64 uid);
    // Takes the lock, waiting up to `waitMs` for a live holder; what no live process holds is
    // removed first, whatever the file says.
    bool lockUnlessHeld(int waitMs);
    // The lock and the socket at their `place`th place.
    void usePlace(int place);
    // To the next place, since `what` at `blocked` cannot be removed; false when none is left.
    // `blocked` by value: it may be the path that moves.
    bool moveOn(QString blocked, const QString& what);
    void note(const QString& line);
    void onNewConnection();
    void listen();
    void becomePrimary();
    bool connectAndSend(quint8 type, const QByteArray& message, int timeout);
    void deliver(Frame frame);
    void deliverHeld();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_key;
    QString m_folder;
    QString m_serverPath;
    QString m_lockPath;
    int m_place = 0;
    QStringList m_notes;
    bool m_primary = false;
    QTimer m_takeOver;
    quint32 m_instanceId = 0;
    QList<Frame> m_held;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SingleApplication::Options)
