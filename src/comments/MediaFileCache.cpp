#include "comments/MediaFileCache.h"

#include "api/LogMasking.h"
#include "comments/SafeTextDocument.h"
#include "widgets/Downloader.h"
#include "widgets/LocalAddressGuard.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Without its query, which may hold a signed link's secrets.
QString forLog(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery);
}

} // namespace

MediaFileCache& MediaFileCache::instance()
{
    static QPointer<MediaFileCache> cache;
    if (!cache)
        cache = new MediaFileCache(QCoreApplication::instance());
    return *cache;
}

MediaFileCache::MediaFileCache(QObject* parent)
    : QObject(parent)
    , m_dir(QDir::temp().filePath(QStringLiteral("tovi-media-XXXXXX")))
{
    m_stallTimer = new QTimer(this);
    m_stallTimer->setInterval(1000);
    connect(m_stallTimer, &QTimer::timeout, this, &MediaFileCache::checkStalls);
}

MediaFileCache::~MediaFileCache()
{
    for (const std::shared_ptr<Download>& download : qAsConst(m_downloads)) {
        if (download->lookup >= 0)
            QHostInfo::abortHostLookup(download->lookup);
        if (!download->reply)
            continue;
        download->reply->disconnect(this);
        download->reply->abort();
        delete download->reply;
    }
}

QString MediaFileCache::cachedPath(const QString& url) const
{
    const auto it = m_entries.constFind(url);
    if (it == m_entries.constEnd() || !QFile::exists(it->path))
        return QString();
    return it->path;
}

bool MediaFileCache::isAccepted(Kind kind, Container container)
{
    if (kind == Kind::Video)
        return container == Container::Mp4;
    return container != Container::Unknown;
}

QString MediaFileCache::refusal(Kind kind)
{
    return kind == Kind::Video ? tr("The file is not an MP4 or QuickTime video")
                               : tr("The file is not a voice message (Ogg, WAV, MP4, FLAC or MP3)");
}

void MediaFileCache::fetch(const QString& url, Kind kind, QObject* context, Callback done)
{
    const QString cached = cachedPath(url);
    if (!cached.isEmpty()) {
        Entry& entry = m_entries[url];
        entry.lastUse = ++m_useCounter;
        if (isAccepted(kind, entry.container))
            done(cached, QString());
        else
            done(QString(), refusal(kind));
        return;
    }
    if (m_entries.contains(url)) {
        m_totalBytes -= m_entries.value(url).bytes;
        m_entries.remove(url);
    }
    if (auto it = m_downloads.find(url); it != m_downloads.end()) {
        (*it)->waiters.append(Waiter{context, kind, std::move(done)});
        return;
    }
    const auto refuse = [&](const QString& why) {
        QPointer<QObject> guard(context);
        QTimer::singleShot(0, this, [guard, done, why] {
            if (guard)
                done(QString(), why);
        });
    };
    if (!SafeTextDocument::isWebUrl(url))
        return refuse(tr("Only web addresses are played"));
    if (LocalAddressGuard::verdictOf(QUrl(url).host()) == LocalAddressGuard::Verdict::Refused) {
        qWarning().noquote() << "MediaFileCache: not fetched, a host on this computer or its link:" << forLog(QUrl(url));
        return refuse(LocalAddressGuard::refusal());
    }
    if (!m_dir.isValid())
        return refuse(tr("No folder for media files: %1").arg(m_dir.errorString()));

    auto download = std::make_shared<Download>();
    download->file = std::make_unique<QFile>(m_dir.filePath(QStringLiteral("media-%1").arg(++m_fileCounter)));
    if (!download->file->open(QIODevice::WriteOnly))
        return refuse(tr("The media file could not be written: %1").arg(download->file->errorString()));
    download->waiters.append(Waiter{context, kind, std::move(done)});
    download->sinceData.start();
    download->at = QUrl(url);
    m_downloads.insert(url, download);
    // A lookup that never ends fails as a silent server does.
    m_stallTimer->start();
    whenAllowed(url, download->at, [this, url] { request(url); });
}

void MediaFileCache::whenAllowed(const QString& url, const QUrl& target, std::function<void()> allowed)
{
    const QString host = target.host();
    const LocalAddressGuard::Verdict verdict = LocalAddressGuard::verdictOf(host);
    if (verdict == LocalAddressGuard::Verdict::Allowed) {
        allowed();
        return;
    }
    const auto refuse = [this, url, target] {
        qWarning().noquote() << "MediaFileCache: not fetched, a host on this computer or its link:" << forLog(target);
        fail(url, LocalAddressGuard::refusal());
    };
    if (verdict == LocalAddressGuard::Verdict::Refused) {
        refuse();
        return;
    }
    const int lookup = QHostInfo::lookupHost(host, this, [this, url, refuse, allowed](const QHostInfo& info) {
        const auto it = m_downloads.constFind(url);
        if (it == m_downloads.constEnd() || (*it)->lookup != info.lookupId())
            return;
        (*it)->lookup = -1;
        if (LocalAddressGuard::allows(info))
            allowed();
        else
            refuse();
    });
    // Answered from the event loop, also from the lookup cache.
    if (const auto it = m_downloads.constFind(url); it != m_downloads.constEnd())
        (*it)->lookup = lookup;
}

void MediaFileCache::request(const QString& url)
{
    const auto it = m_downloads.constFind(url);
    if (it == m_downloads.constEnd())
        return;
    const std::shared_ptr<Download> download = *it;
    QNetworkRequest request{QUrl(url)};
    // Each redirect is checked before it is followed (onRedirected).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // The bytes as they are sent: asked for nothing else, the network layer asks for compressed
    // answers and inflates them whole, past the size counted here.
    request.setRawHeader("Accept-Encoding", "identity");
    download->reply = m_manager.get(request);
    // The network thread reads this far ahead of the file at most.
    download->reply->setReadBufferSize(Downloader::kReadAheadBytes);
    connect(download->reply, &QNetworkReply::redirected, this, [this, url](const QUrl& target) { onRedirected(url, target); });
    connect(download->reply, &QNetworkReply::readyRead, this, [this, url] { onReadyRead(url); });
    connect(download->reply, &QNetworkReply::finished, this, [this, url] { onFinished(url); });
    connect(download->reply, &QNetworkReply::metaDataChanged, this, [this, url] {
        const auto it = m_downloads.constFind(url);
        if (it == m_downloads.constEnd())
            return;
        const QByteArray encoding = (*it)->reply->rawHeader("Content-Encoding");
        if (!Downloader::isIdentityEncoding(encoding)) {
            fail(url, tr("The media file came compressed (%1), which is not taken")
                          .arg(QString::fromLatin1(encoding.left(40))));
            return;
        }
        const qint64 announced = (*it)->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > kMaxFileBytes)
            fail(url, tr("The media file is larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024)));
    });
}

void MediaFileCache::onRedirected(const QString& url, const QUrl& target)
{
    const auto it = m_downloads.constFind(url);
    if (it == m_downloads.constEnd())
        return;
    Download& download = **it;
    download.sinceData.start();
    if (!SafeTextDocument::isWebUrl(target)) {
        fail(url, tr("The media file's address leads to an address of the scheme \"%1\", which is not followed")
                      .arg(target.scheme().left(40)));
        return;
    }
    if (download.at.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
        && target.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        fail(url, tr("The media file's address leads from https to http, which is not followed"));
        return;
    }
    whenAllowed(url, target, [this, url, target] {
        const auto it = m_downloads.constFind(url);
        if (it == m_downloads.constEnd() || !(*it)->reply)
            return;
        (*it)->at = target;
        emit (*it)->reply->redirectAllowed();
    });
}

void MediaFileCache::onReadyRead(const QString& url)
{
    const auto it = m_downloads.constFind(url);
    if (it == m_downloads.constEnd())
        return;
    Download& download = **it;
    const QByteArray bytes = download.reply->readAll();
    download.sinceData.start();
    download.received += bytes.size();
    if (download.container == Container::Unknown && download.head.size() < MediaSignature::kHeadBytes) {
        download.head += bytes.left(MediaSignature::kHeadBytes - download.head.size());
        if (download.head.size() >= MediaSignature::kHeadBytes) {
            download.container = MediaSignature::containerOf(download.head);
            // Not media at all: no more of it is fetched.
            if (download.container == Container::Unknown) {
                fail(url, tr("The file is neither a video nor a voice message"));
                return;
            }
        }
    }
    if (download.received > kMaxFileBytes) {
        fail(url, tr("The media file is larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024)));
        return;
    }
    if (download.file->write(bytes) != bytes.size())
        fail(url, tr("The media file could not be written: %1").arg(download.file->errorString()));
}

void MediaFileCache::fail(const QString& url, const QString& error)
{
    const auto it = m_downloads.constFind(url);
    if (it == m_downloads.constEnd() || !(*it)->error.isEmpty())
        return;
    (*it)->error = error;
    if ((*it)->lookup >= 0) {
        QHostInfo::abortHostLookup((*it)->lookup);
        (*it)->lookup = -1;
    }
    // Finishes the reply, whose handler reports the error; without one, finished here.
    if ((*it)->reply)
        (*it)->reply->abort();
    else
        onFinished(url);
}

void MediaFileCache::checkStalls()
{
    QStringList stalled;
    for (auto it = m_downloads.cbegin(); it != m_downloads.cend(); ++it) {
        if ((*it)->sinceData.elapsed() > kStallMs)
            stalled << it.key();
    }
    for (const QString& url : stalled)
        fail(url, tr("No data received for %1 s").arg(kStallMs / 1000));
    if (m_downloads.isEmpty())
        m_stallTimer->stop();
}

void MediaFileCache::onFinished(const QString& url)
{
    const std::shared_ptr<Download> download = m_downloads.take(url);
    if (!download)
        return;
    if (download->lookup >= 0)
        QHostInfo::abortHostLookup(download->lookup);
    QNetworkReply* reply = download->reply;
    if (!reply) {
        deliver(url, *download);
        return;
    }
    reply->deleteLater();
    if (download->error.isEmpty() && reply->bytesAvailable() > 0) {
        const QByteArray bytes = reply->readAll();
        download->received += bytes.size();
        if (download->head.size() < MediaSignature::kHeadBytes)
            download->head += bytes.left(MediaSignature::kHeadBytes - download->head.size());
        if (download->received > kMaxFileBytes)
            download->error = tr("The media file is larger than %1 MiB").arg(kMaxFileBytes / (1024 * 1024));
        else if (download->file->write(bytes) != bytes.size())
            download->error = tr("The media file could not be written: %1").arg(download->file->errorString());
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (download->error.isEmpty() && reply->error() != QNetworkReply::NoError)
        download->error = maskSecrets(reply->errorString(), reply->url());
    if (download->error.isEmpty() && status >= 400)
        download->error = tr("The service answered %1").arg(status);
    if (download->error.isEmpty() && MediaSignature::containerOf(download->head) == Container::Unknown)
        download->error = tr("The file is neither a video nor a voice message");
    deliver(url, *download);
}

void MediaFileCache::deliver(const QString& url, Download& download)
{
    const Container container = MediaSignature::containerOf(download.head);
    const QString path = download.file->fileName();
    // The last bytes wait in the file's buffer: a disk that refuses them (full, failing) leaves
    // the copy cut short, which must not be played as the whole file for the rest of the run.
    if (download.error.isEmpty() && !download.file->flush())
        download.error = tr("The media file could not be written: %1").arg(download.file->errorString());
    download.file->close();
    if (download.error.isEmpty() && download.file->error() != QFileDevice::NoError)
        download.error = tr("The media file could not be written: %1").arg(download.file->errorString());

    if (download.error.isEmpty()) {
        m_entries.insert(url, Entry{path, download.received, ++m_useCounter, container});
        m_totalBytes += download.received;
        evict();
    } else {
        QFile::remove(path);
        qWarning().noquote() << "MediaFileCache: media not fetched:"
                             << forLog(QUrl(url)) << download.error;
    }
    const QString result = download.error.isEmpty() ? cachedPath(url) : QString();
    for (const Waiter& waiter : qAsConst(download.waiters)) {
        if (!waiter.context)
            continue;
        if (!result.isEmpty() && !isAccepted(waiter.kind, container)) {
            qWarning().noquote() << "MediaFileCache: media refused:"
                                 << forLog(QUrl(url)) << refusal(waiter.kind);
            waiter.done(QString(), refusal(waiter.kind));
        } else {
            waiter.done(result, download.error);
        }
    }
}

void MediaFileCache::evict()
{
    while (m_totalBytes > kMaxTotalBytes && m_entries.size() > 1) {
        auto oldest = m_entries.begin();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->lastUse < oldest->lastUse)
                oldest = it;
        }
        QFile::remove(oldest->path);
        m_totalBytes -= oldest->bytes;
        m_entries.erase(oldest);
    }
}

void MediaFileCache::clear()
{
    for (const Entry& entry : qAsConst(m_entries))
        QFile::remove(entry.path);
    m_entries.clear();
    m_totalBytes = 0;
}

#include "moc_MediaFileCache.cpp"
