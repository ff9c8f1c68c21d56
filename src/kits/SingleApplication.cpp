#include "kits/SingleApplication.h"

#include "platform/LockHolder.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMetaMethod>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {
// Fixed wire format between instances of possibly different versions: type, instance id,
// length, bytes. A message above the cap is refused rather than buffered.
constexpr quint8 kTypeMessage = 1;
constexpr quint8 kTypeNewInstance = 2;
constexpr quint32 kMaxMessage = 64 * 1024;
constexpr int kHeaderSize = 1 + 4 + 4;
// Launches while nothing receives yet are a handful at most; a bound keeps a flood from growing
// the program (64 KB each at most).
constexpr int kMaxHeld = 32;

QString runtimeFolder()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}
}

SingleApplication::SingleApplication(int& argc, char** argv, bool allowSecondary, Options options,
                                     int timeout, const QString& userData)
    : QApplication(argc, argv)
{
    m_key = instanceKey(options, userData, -1);
    m_folder = runtimeFolder();
    QDir().mkpath(m_folder);
    usePlace(0);
    m_primary = lockUnlessHeld(qMax(0, timeout / 10));

    if (m_primary) {
        listen();
        return;
    }

    m_instanceId = static_cast<quint32>(::getpid());
    if (!allowSecondary) {
        connectAndSend(kTypeNewInstance, QByteArray(), timeout);
        ::exit(0);
    }
}

void SingleApplication::usePlace(int place)
{
    const QString base = QStringLiteral("%1/tovi-%2").arg(m_folder, m_key);
    m_place = place;
    m_serverPath = LockHolder::place(base + QStringLiteral(".sock"), place);
    m_lockPath = LockHolder::place(base + QStringLiteral(".lock"), place);
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Only a dead owner makes a lock stale; a busy primary never loses it.
    m_lock->setStaleLockTime(0);
}

void SingleApplication::note(const QString& line)
{
    qInfo().noquote() << line;
    m_notes << line;
}

QString SingleApplication::instanceKey(Options options, const QString& userData, qint64 uid)
{
    QByteArray seed = "SingleApplication|" + QCoreApplication::organizationName().toUtf8() + '|'
        + QCoreApplication::applicationName().toUtf8();
    if (!options.testFlag(ExcludeAppVersion))
        seed += '|' + QCoreApplication::applicationVersion().toUtf8();
    if (!options.testFlag(ExcludeAppPath))
        seed += '|' + QCoreApplication::applicationFilePath().toUtf8();
    seed += "|uid" + QByteArray::number(static_cast<qulonglong>(uid < 0 ? ::getuid() : uid));
    seed += '|' + userData.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex().left(16));
}

QString SingleApplication::lockFilePath(Options options, const QString& userData, qint64 uid)
{
    return QStringLiteral("%1/tovi-%2.lock").arg(runtimeFolder(), instanceKey(options, userData, uid));
}

bool SingleApplication::lockUnlessHeld(int waitMs)
{
    // A lock file left half written (a crash, a full disk) or a folder in its place names no
    // live holder that QLockFile could ask: it took that for a running primary, and every launch
    // ended at once without a window. Only a process that holds the file's flock is one. What
    // QLockFile never makes (a FIFO, a socket, a link, another user's file) goes before it looks:
    // it read a FIFO there and waited for a writer for good.
    constexpr int kCheckMs = 10;
    constexpr int kMaxClears = 3;
    int cleared = 0;
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        QString what;
        const LockHolder::Verdict verdict = LockHolder::clearUnheld(m_lockPath, &what);
        if (verdict == LockHolder::Verdict::Failed) {
            if (!moveOn(m_lockPath, what))
                return false;
            continue;
        }
        if (verdict == LockHolder::Verdict::Cleared) {
            if (!what.isEmpty())
                note(QStringLiteral("SingleApplication: removed what stood at the instance lock %1, held by no "
                                    "process of this user: %2").arg(m_lockPath, what));
            // The socket goes with the lock: one of another user's beside it would take the
            // launches' messages, and anything but a socket (a folder, say) keeps the primary
            // from listening, and every launch from reaching it.
            QString besideWhat;
            if (!LockHolder::clearForSocket(m_serverPath, &besideWhat)) {
                if (!moveOn(m_serverPath, besideWhat))
                    return false;
                continue;
            }
            if (!besideWhat.isEmpty())
                note(QStringLiteral("SingleApplication: removed %1 at the instance socket %2").arg(besideWhat, m_serverPath));
            if (m_lock->tryLock(0))
                return true;
            if (m_lock->error() != QLockFile::LockFailedError) {
                qWarning() << "SingleApplication: cannot make the instance lock" << m_lockPath << "(error"
                           << int(m_lock->error()) << ")";
                return false;
            }
            // Another launch made it meanwhile: looked at again at once. A file that keeps coming
            // back is someone's after all.
            if (++cleared < kMaxClears)
                continue;
        }
        if (waiting.elapsed() >= waitMs)
            return false;
        QThread::msleep(kCheckMs);
    }
}

bool SingleApplication::moveOn(QString blocked, const QString& what)
{
    if (m_place + 1 >= LockHolder::kPlaces) {
        qWarning().noquote() << "SingleApplication:" << what << "stands at" << blocked
                             << "and cannot be removed; no other place for the instance lock is left";
        return false;
    }
    usePlace(m_place + 1);
    note(QStringLiteral("SingleApplication: %1 stands at %2 and cannot be removed; using %3 instead")
             .arg(what, blocked, m_lockPath));
    return true;
}

void SingleApplication::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(m_serverPath);
    if (!m_server->listen(m_serverPath)) {
        // Before the log is set up, most likely: said there too.
        const QString line = QStringLiteral("SingleApplication: cannot listen on %1 (%2); later launches cannot reach "
                                            "this one").arg(m_serverPath, m_server->errorString());
        qWarning().noquote() << line;
        m_notes << line;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleApplication::onNewConnection);
}

void SingleApplication::takeOverWhenFree(int intervalMs)
{
    if (m_primary || m_takeOver.isActive())
        return;
    m_takeOver.setInterval(intervalMs);
    connect(&m_takeOver, &QTimer::timeout, this, [this] {
        if (!lockUnlessHeld(0))
            return;
        m_takeOver.stop();
        becomePrimary();
        logTakeOver();
    });
    m_takeOver.start();
}

void SingleApplication::logNotes() const
{
    for (const QString& line : m_notes)
        qInfo().noquote() << line;
}

void SingleApplication::logTakeOver()
{
    qInfo() << "SingleApplication: the earlier instance ended; this one is primary now";
}

bool SingleApplication::takeOver(int timeoutMs)
{
    if (m_primary)
        return true;
    // A launch racing for the lock tries for 100 ms at most (its constructor's time-out); a
    // check every 10 ms takes the lock first.
    constexpr int kCheckMs = 10;
    QElapsedTimer clock;
    clock.start();
    while (!lockUnlessHeld(0)) {
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(kCheckMs);
    }
    m_takeOver.stop();
    becomePrimary();
    return true;
}

void SingleApplication::becomePrimary()
{
    m_primary = true;
    m_instanceId = 0;
    listen();
    emit becamePrimary();
}

SingleApplication::~SingleApplication()
{
    if (m_server)
        m_server->close();
    if (m_lock && m_primary)
        m_lock->unlock();
}

bool SingleApplication::isPrimary() const { return m_primary; }
bool SingleApplication::isSecondary() const { return !m_primary; }
quint32 SingleApplication::instanceId() const { return m_instanceId; }
QString SingleApplication::serverName() const { return m_serverPath; }

bool SingleApplication::sendMessage(const QByteArray& message, int timeout)
{
    if (m_primary)
        return false;
    return connectAndSend(kTypeMessage, message, timeout);
}

bool SingleApplication::connectAndSend(quint8 type, const QByteArray& message, int timeout)
{
    if (static_cast<quint32>(message.size()) > kMaxMessage)
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverPath);
    if (!socket.waitForConnected(timeout)) {
        // The launch ends either way; without this line nothing would tell why nothing happened.
        qWarning().noquote() << "SingleApplication: cannot reach the running instance at" << m_serverPath << "("
                                 + socket.errorString() + "); the message is lost";
        return false;
    }
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << type << m_instanceId << static_cast<quint32>(message.size());
    frame.append(message);
    socket.write(frame);
    const bool written = socket.waitForBytesWritten(timeout);
    if (!written)
        qWarning().noquote() << "SingleApplication: the running instance did not take the message within" << timeout
                             << "ms (" + socket.errorString() + ")";
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeout);
    return written;
}

void SingleApplication::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto readFrames = [this, socket]() {
            while (socket->bytesAvailable() >= kHeaderSize) {
                QByteArray header = socket->peek(kHeaderSize);
                QDataStream in(header);
                quint8 type = 0;
                quint32 id = 0;
                quint32 length = 0;
                in >> type >> id >> length;
                if (length > kMaxMessage || (type != kTypeMessage && type != kTypeNewInstance)) {
                    qWarning() << "SingleApplication: dropping a malformed message";
                    socket->abort();
                    return;
                }
                if (socket->bytesAvailable() < kHeaderSize + static_cast<qint64>(length))
                    return;
                socket->read(kHeaderSize);
                deliver({type, id, socket->read(length)});
            }
        };
        connect(socket, &QLocalSocket::readyRead, this, readFrames);
        readFrames();
    }
}

void SingleApplication::deliver(Frame frame)
{
    if (m_held.size() >= kMaxHeld) {
        qWarning() << "SingleApplication: too many messages while nothing receives them; the oldest is dropped";
        m_held.removeFirst();
    }
    m_held.append(std::move(frame));
    deliverHeld();
}

void SingleApplication::deliverHeld()
{
    const QMetaMethod started = QMetaMethod::fromSignal(&SingleApplication::instanceStarted);
    const QMetaMethod received = QMetaMethod::fromSignal(&SingleApplication::receivedMessage);
    // In the order they came; a receiver may run an event loop that takes in the next ones.
    while (!m_held.isEmpty()) {
        const bool newInstance = m_held.first().type == kTypeNewInstance;
        if (!isSignalConnected(newInstance ? started : received))
            return;
        const Frame frame = m_held.takeFirst();
        if (newInstance)
            emit instanceStarted();
        else
            emit receivedMessage(frame.instanceId, frame.message);
    }
}

void SingleApplication::connectNotify(const QMetaMethod& signal)
{
    QApplication::connectNotify(signal);
    if (m_held.isEmpty())
        return;
    // Not inside the connect: the receiver is still being set up (the window is connected before
    // it is shown).
    if (signal == QMetaMethod::fromSignal(&SingleApplication::instanceStarted)
        || signal == QMetaMethod::fromSignal(&SingleApplication::receivedMessage))
        QMetaObject::invokeMethod(this, &SingleApplication::deliverHeld, Qt::QueuedConnection);
}

#include "moc_SingleApplication.cpp"
