#include "core/AccessToken.h"

#include "core/Scrambler.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <qt5keychain/keychain.h>

#include <algorithm>
#include <type_traits>
#include <memory>
#include <vector>

namespace {

// Fixed: where the token is stored.
const QString kGroup = QStringLiteral("Authentication");
const QString kKey = QStringLiteral("access_token");
// Fixed: set while the keychain missed the last change of the token (a write or a removal), so
// the file, with or without a token, is newer than what the keychain holds.
const QString kKeychainOutdatedKey = QStringLiteral("keychain_outdated");
const QString kKeychainService = QStringLiteral("Kestrile Tovi");

// A keychain normally answers in milliseconds; a session bus that hangs must not freeze the
// window for long, so give up after two seconds and keep the token in the file for this run.
constexpr int kKeychainWaitMs = 2000;

class SystemKeychain : public TokenKeychain
{
public:
    Result read(QString* token) override
    {
        auto* job = new QKeychain::ReadPasswordJob(kKeychainService);
        job->setKey(kKey);
        return run(job, [token](QKeychain::Job* finished) {
            *token = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
        });
    }

    Result write(const QString& token) override
    {
        auto* job = new QKeychain::WritePasswordJob(kKeychainService);
        job->setKey(kKey);
        job->setTextData(token);
        return run(job, nullptr);
    }

    Result remove() override
    {
        auto* job = new QKeychain::DeletePasswordJob(kKeychainService);
        job->setKey(kKey);
        const Result result = run(job, nullptr);
        return result == Result::NotFound ? Result::Ok : result;
    }

private:
    template <typename OnSuccess>
    Result run(QKeychain::Job* rawJob, OnSuccess onSuccess)
    {
        std::unique_ptr<QKeychain::Job> job(rawJob);
        if (m_unavailable)
            return Result::Unavailable;
        // The jobs need this thread's event loop; without an application there is none to run.
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() != app->thread())
            return Result::Unavailable;

        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        QEventLoop loop;
        bool done = false;
        QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&done, &loop] {
            done = true;
            loop.quit();
        });
        QTimer::singleShot(kKeychainWaitMs, &loop, &QEventLoop::quit);
        job->start();
        if (!done)
            loop.exec(QEventLoop::ExcludeUserInputEvents);

        if (!done) {
            // The job may still answer later; let it finish and delete itself.
            job->setAutoDelete(true);
            job.release();
            markUnavailable(QStringLiteral("no answer within %1 ms").arg(kKeychainWaitMs));
            return Result::Unavailable;
        }
        switch (job->error()) {
        case QKeychain::NoError:
            if constexpr (!std::is_same_v<OnSuccess, std::nullptr_t>)
                onSuccess(job.get());
            return Result::Ok;
        case QKeychain::EntryNotFound:
            return Result::NotFound;
        default:
            markUnavailable(QStringLiteral("error %1: %2").arg(int(job->error())).arg(job->errorString()));
            return Result::Unavailable;
        }
    }

    void markUnavailable(const QString& why)
    {
        // Asked once per run: the session does not gain a keychain while the program runs, and
        // every failed attempt would cost another wait.
        m_unavailable = true;
        qInfo() << "AccessToken: no system keychain (" << why << "), the token is kept in the settings file";
    }

    bool m_unavailable = false;
};

TokenKeychain* s_keychain = nullptr;

TokenKeychain* keychain()
{
    static SystemKeychain systemKeychain;
    return s_keychain ? s_keychain : &systemKeychain;
}

std::vector<AccessToken*>& liveTokens()
{
    static std::vector<AccessToken*> tokens;
    return tokens;
}

// Writes the settings out and keeps the file readable by the user alone (the token may be in it).
void saveSettings(QSettings& settings)
{
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning() << "AccessToken: could not write the settings file" << settings.fileName();
    if (QFile::exists(settings.fileName())
        && !QFile::setPermissions(settings.fileName(), QFile::ReadOwner | QFile::WriteOwner))
        qWarning() << "AccessToken: could not restrict the settings file" << settings.fileName();
}

QString readTokenFromFile()
{
    QSettings settings;
    settings.beginGroup(kGroup);
    QByteArray bytes = decodeToken(settings.value(kKey, QString()).toByteArray());
    settings.endGroup();
    const int end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return QString::fromUtf8(bytes);
}

bool keychainOutdated()
{
    QSettings settings;
    return settings.value(kGroup + QLatin1Char('/') + kKeychainOutdatedKey, false).toBool();
}

// Only called when the keychain refused the token: it may still hold an older one.
void writeTokenToFile(const QString& token)
{
    QSettings settings;
    settings.beginGroup(kGroup);
    // UTF-8 both ways (tokens are ASCII, for which it equals Latin-1).
    settings.setValue(kKey, encodeToken(token.toUtf8()));
    settings.setValue(kKeychainOutdatedKey, true);
    settings.endGroup();
    saveSettings(settings);
}

void removeTokenFromFile(bool keychainMissedIt = false)
{
    QSettings settings;
    settings.beginGroup(kGroup);
    const bool present = settings.contains(kKey) || settings.contains(kKeychainOutdatedKey);
    settings.remove(kKey);
    if (keychainMissedIt)
        settings.setValue(kKeychainOutdatedKey, true);
    else
        settings.remove(kKeychainOutdatedKey);
    settings.endGroup();
    if (present || keychainMissedIt)
        saveSettings(settings);
}

} // namespace

QByteArray encodeToken(const QByteArray& bytes)
{
    return scrambleBytes(bytes, scrambleSeed(ScrambleStore::Token)).toBase64();
}

QByteArray decodeToken(const QByteArray& base64)
{
    return scrambleBytes(QByteArray::fromBase64(base64), scrambleSeed(ScrambleStore::Token));
}

AccessToken::AccessToken()
{
    liveTokens().push_back(this);
    load();
}

AccessToken::~AccessToken()
{
    auto& tokens = liveTokens();
    tokens.erase(std::remove(tokens.begin(), tokens.end(), this), tokens.end());
}

void AccessToken::load()
{
    m_token.clear();
    if (keychainOutdated()) {
        m_token = readTokenFromFile();
        const TokenKeychain::Result synced = m_token.isEmpty() ? keychain()->remove() : keychain()->write(m_token);
        if (synced == TokenKeychain::Result::Ok) {
            removeTokenFromFile();
            qInfo() << "AccessToken: the system keychain caught up with the settings file";
        }
        return;
    }
    QString fromKeychain;
    const TokenKeychain::Result result = keychain()->read(&fromKeychain);
    if (result == TokenKeychain::Result::Ok && !fromKeychain.isEmpty()) {
        m_token = fromKeychain;
        removeTokenFromFile();
        return;
    }
    m_token = readTokenFromFile();
    // A token left in the file by a run without a keychain moves into the keychain now there is one.
    if (result == TokenKeychain::Result::NotFound && !m_token.isEmpty()
        && keychain()->write(m_token) == TokenKeychain::Result::Ok) {
        removeTokenFromFile();
        qInfo() << "AccessToken: token moved from the settings file to the system keychain";
    }
}

void AccessToken::setValue(const QString& token)
{
    m_token = token;
    if (token.isEmpty()) {
        removeTokenFromFile(keychain()->remove() != TokenKeychain::Result::Ok);
        return;
    }
    if (keychain()->write(token) == TokenKeychain::Result::Ok) {
        removeTokenFromFile();
        return;
    }
    writeTokenToFile(token);
}

void AccessToken::remove()
{
    for (AccessToken* token : liveTokens())
        token->m_token.clear();
    removeTokenFromFile(keychain()->remove() != TokenKeychain::Result::Ok);
}

void AccessToken::setKeychain(TokenKeychain* keychain) { s_keychain = keychain; }
