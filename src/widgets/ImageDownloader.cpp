#include "widgets/ImageDownloader.h"

#include "api/LogMasking.h"
#include "core/Utils.h"
#include "kits/ExifImageHeader.h"
#include "platform/UsableCores.h"
#include "widgets/BoundedNetworkManager.h"
#include "widgets/Downloader.h"
#include "widgets/LocalAddressGuard.h"
#include "widgets/PictureHeader.h"
#include "widgets/PixmapCache.h"

#include <QBuffer>
#include <QDebug>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QSemaphore>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

// Counted in blocks of 1024 pixels, so the semaphore's int holds the budget.
constexpr qint64 kPixelBlock = 1024;

QSemaphore& pixelsInFlight()
{
    static QSemaphore semaphore(int(ImageDownloader::kMaxPixelsInFlight / kPixelBlock));
    return semaphore;
}

// Holds full-size pixels of the budget while one decode runs.
class PixelReservation
{
public:
    explicit PixelReservation(qint64 pixels)
        : m_blocks(int(std::min(ImageDownloader::kMaxPixelsInFlight / kPixelBlock,
                                (pixels + kPixelBlock - 1) / kPixelBlock)))
    {
        pixelsInFlight().acquire(m_blocks);
    }
    ~PixelReservation() { pixelsInFlight().release(m_blocks); }
    PixelReservation(const PixelReservation&) = delete;
    PixelReservation& operator=(const PixelReservation&) = delete;

private:
    int m_blocks;
};

// Only scheme, host and path: a query may carry a signature or token.
QString forLog(const QString& url)
{
    return QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

qint64 nowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// Another round of decoding is asked for when callers wanted sizes the last one did not make;
// a caller that keeps asking for pictures the cache cannot hold is not served for ever.
constexpr int kMaxDecodeRounds = 4;

} // namespace

ImageDownloader::ImageDownloader(QObject* parent)
    : QObject(parent)
    , m_slowMemory(4096)
    , m_slowCheck(new QTimer(this))
    , m_allowedHosts(1024)
    , m_decoders(new QThreadPool(this))
    , m_sizes(16384)
    , m_failures(4096)
{
    // A 1080p JPEG takes 10-20 ms to decode: never on the GUI thread, a few at a time.
    m_decoders->setMaxThreadCount(qBound(1, UsableCores::count() / 2, 4));
    // Slowness is judged over seconds: once a second is soon enough to give a slot back.
    m_slowCheck->setInterval(1000);
    connect(m_slowCheck, &QTimer::timeout, this, &ImageDownloader::checkSlow);
}

ImageDownloader::~ImageDownloader()
{
    for (auto it = m_active.cbegin(); it != m_active.cend(); ++it) {
        it.key()->disconnect(this);
        delete it.key();
        delete it.value();
    }
    for (const int lookup : qAsConst(m_lookups))
        QHostInfo::abortHostLookup(lookup);
    // Decodes under way report to this object: they end first (their results are dropped).
    m_decoders->clear();
    m_decoders->waitForDone();
}

QNetworkAccessManager* ImageDownloader::nextManager()
{
    const int index = m_nextManager;
    m_nextManager = (m_nextManager + 1) % 2;
    if (!m_managers[index])
        m_managers[index] = new BoundedNetworkManager(this);
    return m_managers[index];
}

bool ImageDownloader::isServiceUrl(const QString& url)
{
    const QUrl address(url);
    const QUrl service(apiUrl());
    if (address.host().isEmpty() || service.host().isEmpty())
        return false;
    const auto portOf = [](const QUrl& u) {
        return u.port(u.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ? 80 : 443);
    };
    return address.host().compare(service.host(), Qt::CaseInsensitive) == 0 && portOf(address) == portOf(service);
}

QSize ImageDownloader::pictureSize(const QString& url) const
{
    const QSize* size = m_sizes.object(url);
    return size ? *size : QSize();
}

bool ImageDownloader::recentlyFailed(const QString& url) const
{
    const qint64* when = m_failures.object(url);
    return when && nowMs() - *when < kFailureMemoryMs;
}

QPixmap ImageDownloader::get(const QString& url, std::function<void(const QPixmap&)> onPixmap,
                             std::function<void(qint64, qint64)> onProgress,
                             std::function<void(QNetworkReply::NetworkError, const QString&)> onError)
{
    QPixmap pixmap;
    if (PixmapCache::find(url, pixmap))
        return pixmap;
    if (url.isEmpty())
        return pixmap;
    DownloadCallbacks callbacks;
    callbacks.onPixmap = std::move(onPixmap);
    callbacks.onProgress = std::move(onProgress);
    callbacks.onError = std::move(onError);
    if (acceptUrl(url, callbacks))
        registerAndStart(url, std::move(callbacks));
    return pixmap;
}

std::pair<QPixmap, JpgExif> ImageDownloader::getWithExif(
    const QString& exifKey, const QString& url,
    std::function<void(const QPixmap&, const JpgExif&)> onPixmapExif,
    std::function<void(qint64, qint64)> onProgress,
    std::function<void(QNetworkReply::NetworkError, const QString&)> onError)
{
    QPixmap pixmap;
    JpgExif exif;
    const bool havePixmap = PixmapCache::find(url, pixmap);
    if (havePixmap && PixmapCache::findExif(exifKey, exif))
        return {pixmap, exif};
    if (url.isEmpty())
        return {pixmap, JpgExif()};
    DownloadCallbacks callbacks;
    callbacks.onPixmapExif = std::move(onPixmapExif);
    callbacks.onProgress = std::move(onProgress);
    callbacks.onError = std::move(onError);
    if (acceptUrl(url, callbacks))
        registerAndStart(url, std::move(callbacks));
    return {pixmap, JpgExif()};
}

void ImageDownloader::scaleCached(const QImage& image, const Target& target, std::function<void(const QImage&)> done)
{
    m_decoders->start([this, image, target, done = std::move(done)] {
        const QImage scaled = image.scaled(target.applied(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QMetaObject::invokeMethod(this, [done, scaled] { done(scaled); }, Qt::QueuedConnection);
    });
}

void ImageDownloader::getScaled(const QString& url, const QSize& size,
                                std::function<void(const QImage&, const JpgExif&)> onScaled,
                                std::function<void(QNetworkReply::NetworkError, const QString&)> onError)
{
    if (url.isEmpty() || !onScaled)
        return;
    QPixmap whole;
    if (PixmapCache::find(url, whole)) {
        scaleCached(whole.toImage(), Target{size, false},
                    [onScaled = std::move(onScaled)](const QImage& scaled) { onScaled(scaled, JpgExif()); });
        return;
    }
    DownloadCallbacks callbacks;
    callbacks.onScaled = std::move(onScaled);
    callbacks.scaledTo = size;
    callbacks.onError = std::move(onError);
    if (acceptUrl(url, callbacks))
        registerAndStart(url, std::move(callbacks));
}

QPixmap ImageDownloader::getFitted(const QString& url, const QSize& size, std::function<void(const QPixmap&)> onPixmap,
                                   std::function<void(QNetworkReply::NetworkError, const QString&)> onError)
{
    if (url.isEmpty() || size.isEmpty())
        return QPixmap();
    const QString key = fittedKey(url, size);
    QPixmap pixmap;
    if (PixmapCache::find(key, pixmap))
        return pixmap;
    QPixmap whole;
    if (PixmapCache::find(url, whole)) {
        if (fitSize(whole.size(), size) == whole.size())
            return whole;
        scaleCached(whole.toImage(), Target{size, true}, [key, onPixmap = std::move(onPixmap)](const QImage& scaled) {
            const QPixmap picture = QPixmap::fromImage(scaled);
            PixmapCache::insert(key, picture);
            if (onPixmap)
                onPixmap(picture);
        });
        return QPixmap();
    }
    DownloadCallbacks callbacks;
    callbacks.onPixmap = std::move(onPixmap);
    callbacks.fitTo = size;
    callbacks.onError = std::move(onError);
    if (acceptUrl(url, callbacks))
        registerAndStart(url, std::move(callbacks));
    return QPixmap();
}

QString ImageDownloader::fittedKey(const QString& url, const QSize& size)
{
    // No URL begins with "fit|": the key cannot name another picture.
    return QStringLiteral("fit|%1x%2|%3").arg(size.width()).arg(size.height()).arg(url);
}

QSize ImageDownloader::coverSize(const QSize& picture, const QSize& target)
{
    if (picture.isEmpty() || target.isEmpty())
        return picture;
    const double factor = std::max(double(target.width()) / picture.width(),
                                   double(target.height()) / picture.height());
    if (factor >= 1.0)
        return picture;
    return QSize(qMax(1, int(std::ceil(picture.width() * factor))), qMax(1, int(std::ceil(picture.height() * factor))));
}

QSize ImageDownloader::fitSize(const QSize& picture, const QSize& target)
{
    if (picture.isEmpty() || target.isEmpty())
        return picture;
    const double factor = std::min(double(target.width()) / picture.width(),
                                   double(target.height()) / picture.height());
    if (factor >= 1.0)
        return picture;
    return QSize(qBound(1, int(std::lround(picture.width() * factor)), target.width()),
                 qBound(1, int(std::lround(picture.height() * factor)), target.height()));
}

QSize ImageDownloader::Target::applied(const QSize& picture) const
{
    return fit ? fitSize(picture, size) : coverSize(picture, size);
}

QImage ImageDownloader::Decoded::scaledTo(const Target& target) const
{
    for (const auto& entry : scaled) {
        if (entry.first == target)
            return entry.second;
    }
    return QImage();
}

ImageDownloader::Decoded ImageDownloader::decode(const QByteArray& bytes, bool whole, const QList<Target>& targets)
{
    Decoded result;
    const PictureHeader header = PictureHeader::read(bytes);
    if (header.format == PictureHeader::Unknown) {
        result.refusal = QStringLiteral("not a PNG, JPEG or GIF picture");
        return result;
    }
    if (!header.isValid()) {
        result.refusal = QStringLiteral("no size in its %1 header").arg(QLatin1String(header.formatName()));
        return result;
    }
    if (header.pixels() > kMaxPixels) {
        result.refusal = QStringLiteral("%1 x %2 pixels").arg(header.size.width()).arg(header.size.height());
        return result;
    }
    if (header.format == PictureHeader::Jpeg)
        result.exif = readExif(bytes);
    result.natural = header.size;

    const PixelReservation reservation(header.pixels());
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    // The decoder of the format the bytes begin with, and no other: no guessing from content.
    QImageReader reader(&device, header.formatName());
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    const QSize full = reader.size();
    if (!full.isValid() || qint64(full.width()) * full.height() > kMaxPixels) {
        result.refusal = QStringLiteral("the decoder reads a size of %1 x %2").arg(full.width()).arg(full.height());
        return result;
    }
    QImage source;
    if (whole) {
        source = reader.read();
        result.whole = source;
    } else if (!targets.isEmpty()) {
        // Only smaller pictures wanted: a JPEG decoder skips most of the work at a reduced scale.
        QSize largest;
        for (const Target& target : targets)
            largest = largest.expandedTo(target.applied(full));
        reader.setScaledSize(largest);
        source = reader.read();
    }
    result.readable = !source.isNull();
    if (!result.readable)
        return result;
    for (const Target& target : targets) {
        const QSize size = target.applied(source.size());
        result.scaled.append({target, size == source.size()
                                          ? source
                                          : source.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)});
    }
    return result;
}

bool ImageDownloader::acceptUrl(const QString& url, const DownloadCallbacks& callbacks)
{
    const QUrl address(url);
    QNetworkReply::NetworkError code = QNetworkReply::NoError;
    QString text;
    if (!Downloader::isFetchable(address)) {
        qDebug().noquote() << "ImageDownloader: not fetched, scheme" << address.scheme();
        code = QNetworkReply::ProtocolUnknownError;
        text = tr("Addresses of the scheme \"%1\" are not fetched").arg(address.scheme());
    } else if (LocalAddressGuard::verdictOf(address.host()) == LocalAddressGuard::Verdict::Refused) {
        qWarning().noquote() << "ImageDownloader: not fetched, a host on this computer or its link:" << forLog(url);
        m_failures.insert(url, new qint64(nowMs()));
        code = QNetworkReply::ContentAccessDenied;
        text = LocalAddressGuard::refusal();
    } else {
        return true;
    }
    if (callbacks.onError) {
        QTimer::singleShot(0, this, [onError = callbacks.onError, code, text] { onError(code, text); });
    }
    return false;
}

void ImageDownloader::registerAndStart(const QString& url, DownloadCallbacks callbacks)
{
    const bool isNew = !m_callbacks.contains(url);
    // QMultiMap puts a new value before the older ones of its key: newest first.
    m_callbacks.insert(url, std::move(callbacks));
    if (!isNew)
        return;
    const QUrl address(url);
    m_addresses.insert(url, Address{QStringLiteral("%1:%2").arg(address.host().toLower()).arg(address.port()),
                                    isServiceUrl(url)});
    const qint64* slow = m_slowMemory.object(url);
    if (slow && nowMs() - *slow < kFailureMemoryMs)
        m_slowQueue.append(url);
    else
        m_queue.append(url);
    if (pump() > 0)
        emit downloadingStarted();
}

int ImageDownloader::runningOfHost(const QString& host, bool slow) const
{
    int count = 0;
    for (const QString& url : slow ? m_slowRunning : m_foreignRunning) {
        if (m_addresses.value(url).host == host)
            ++count;
    }
    return count;
}

bool ImageDownloader::mayStart(const QString& url) const
{
    // The service's own whenever a slot is free; others while they hold fewer than their share,
    // so slow foreign servers never take the slots the discussion's own pictures need, and
    // each host fewer than its own share, so one slow host leaves the others room.
    const Address address = m_addresses.value(url);
    if (address.service)
        return true;
    return m_foreignRunning.size() < kMaxRunning - kServiceSlots && runningOfHost(address.host, false) < kHostSlots;
}

int ImageDownloader::pump()
{
    int started = 0;
    for (int i = 0; i < m_queue.size() && m_running < kMaxRunning;) {
        // An empty URL is never downloaded and never counted in `running`.
        if (m_queue.at(i).isEmpty()) {
            m_queue.removeAt(i);
            continue;
        }
        if (!mayStart(m_queue.at(i))) {
            ++i;
            continue;
        }
        start(m_queue.takeAt(i), false);
        ++started;
    }
    for (int i = 0; i < m_slowQueue.size() && m_slowRunning.size() < kSlowSlots;) {
        if (runningOfHost(m_addresses.value(m_slowQueue.at(i)).host, true) >= kSlowHostSlots) {
            ++i;
            continue;
        }
        start(m_slowQueue.takeAt(i), true);
        ++started;
    }
    return started;
}

void ImageDownloader::start(const QString& url, bool slow)
{
    if (slow) {
        m_slowRunning.insert(url);
    } else {
        ++m_running;
        if (!m_addresses.value(url).service)
            m_foreignRunning.insert(url);
    }
    const QString host = QUrl(url).host();
    if (LocalAddressGuard::verdictOf(host) != LocalAddressGuard::Verdict::LookUp) {
        begin(url);
        return;
    }
    const qint64* allowed = m_allowedHosts.object(host.toLower());
    if (allowed && nowMs() - *allowed < kFailureMemoryMs) {
        begin(url);
        return;
    }
    const int lookup = QHostInfo::lookupHost(host, this, [this, url, host](const QHostInfo& info) {
        if (!m_lookups.remove(url))
            return;
        if (!LocalAddressGuard::allows(info)) {
            refuse(url);
            return;
        }
        m_allowedHosts.insert(host.toLower(), new qint64(nowMs()));
        begin(url);
    });
    m_lookups.insert(url, lookup);
}

void ImageDownloader::refuse(const QString& url)
{
    qWarning().noquote() << "ImageDownloader: not fetched, a host on this computer or its link:" << forLog(url);
    onError(url, QNetworkReply::ContentAccessDenied, LocalAddressGuard::refusal());
    deliver(url, QByteArray(), Decoded(), 0);
}

void ImageDownloader::begin(const QString& url)
{
    m_startedAt.insert(url, nowMs());
    m_receivedBytes.insert(url, 0);
    if (!m_slowRunning.contains(url) && !m_slowCheck->isActive())
        m_slowCheck->start();
    auto* downloader = new Downloader(nextManager());
    auto* buffer = new QByteArray();
    m_active.insert(downloader, buffer);
    m_activeByUrl.insert(url, downloader);
    downloader->setStallTimeout(m_stallTimeoutMs);
    downloader->setDeadline(m_deadlineMs);
    downloader->setMinimumRate(m_minimumRate, m_rateWindowMs);
    downloader->setMaximumBytes(kMaxBytes);
    connect(downloader, &Downloader::finished, this,
            [this, url, downloader, buffer] { onFinished(url, downloader, buffer); });
    connect(downloader, &Downloader::error, this,
            [this, url](QNetworkReply::NetworkError code, const QString& text) {
                onError(url, code, text);
            });
    connect(downloader, &Downloader::updateProgress, this,
            [this, url](qint64 received, qint64 total) { onProgress(url, received, total); });
    downloader->get(QUrl(url), buffer);
}

void ImageDownloader::checkSlow()
{
    const qint64 now = nowMs();
    QStringList slow;
    int ordinary = 0;
    for (auto it = m_activeByUrl.cbegin(); it != m_activeByUrl.cend(); ++it) {
        const QString& url = it.key();
        if (m_slowRunning.contains(url))
            continue;
        const qint64 elapsed = now - m_startedAt.value(url, now);
        if (elapsed >= kSlowAfterMs && m_receivedBytes.value(url) * 1000 / elapsed < kSlowRate)
            slow.append(url);
        else
            ++ordinary;
    }
    if (ordinary == 0)
        m_slowCheck->stop();
    if (slow.isEmpty())
        return;
    for (const QString& url : qAsConst(slow)) {
        qInfo().noquote() << "ImageDownloader: a slow download leaves its slot:" << forLog(url)
                          << m_receivedBytes.value(url) << "bytes in" << (now - m_startedAt.value(url)) << "ms";
        m_slowMemory.insert(url, new qint64(now));
        releaseSlot(url);
        if (m_slowRunning.size() < kSlowSlots
            && runningOfHost(m_addresses.value(url).host, true) < kSlowHostSlots) {
            m_slowRunning.insert(url);
            continue;
        }
        // No room in the slow lane: it starts there again from the beginning later.
        stopRunning(url);
        m_startedAt.remove(url);
        m_receivedBytes.remove(url);
        m_slowQueue.append(url);
    }
    pump();
}

bool ImageDownloader::stopRunning(const QString& url)
{
    if (m_lookups.contains(url)) {
        QHostInfo::abortHostLookup(m_lookups.take(url));
        return true;
    }
    Downloader* downloader = m_activeByUrl.take(url);
    if (!downloader)
        return false;
    downloader->disconnect(this);
    QByteArray* buffer = m_active.take(downloader);
    // Gone at once, its reply aborted, before its buffer: bytes that arrive later would be
    // written into the buffer (not called from the download's own signals).
    delete downloader;
    delete buffer;
    return true;
}

void ImageDownloader::releaseSlot(const QString& url)
{
    if (m_slowRunning.remove(url))
        return;
    --m_running;
    m_foreignRunning.remove(url);
}

void ImageDownloader::onProgress(const QString& url, qint64 received, qint64 total)
{
    if (auto it = m_receivedBytes.find(url); it != m_receivedBytes.end())
        *it = std::max(*it, received);
    // A copy: a function may register again while we walk.
    const QList<DownloadCallbacks> registrations = m_callbacks.values(url);
    for (const DownloadCallbacks& callbacks : registrations) {
        if (callbacks.onProgress)
            callbacks.onProgress(received, total);
    }
}

void ImageDownloader::onError(const QString& url, QNetworkReply::NetworkError code,
                              const QString& errorText)
{
    // Qt's error text quotes the URL, access token included; callbacks show and log it.
    const QString text = maskSecrets(errorText, QUrl(url));
    if (code == QNetworkReply::TimeoutError)
        qWarning().noquote() << "Image download abandoned:" << forLog(url) << text;
    const QList<DownloadCallbacks> registrations = m_callbacks.values(url);
    for (const DownloadCallbacks& callbacks : registrations) {
        if (callbacks.onError)
            callbacks.onError(code, text);
    }
}

void ImageDownloader::cancel(const QStringList& urls)
{
    bool stopped = false;
    for (const QString& url : urls) {
        const bool queued = m_queue.removeAll(url) + m_slowQueue.removeAll(url) > 0;
        const bool running = !queued && stopRunning(url);
        if (!queued && !running)
            continue;
        if (running) {
            releaseSlot(url);
            m_startedAt.remove(url);
            m_receivedBytes.remove(url);
            stopped = true;
        }
        m_addresses.remove(url);
        const QList<DownloadCallbacks> registrations = m_callbacks.values(url);
        m_callbacks.remove(url);
        for (const DownloadCallbacks& callbacks : registrations) {
            if (callbacks.onError)
                callbacks.onError(QNetworkReply::OperationCanceledError, tr("The download was given up"));
        }
    }
    if (!stopped)
        return;
    pump();
    if (isIdle())
        emit downloadingFinished();
}

void ImageDownloader::onFinished(const QString& url, Downloader* downloader, QByteArray* buffer)
{
    m_active.remove(downloader);
    m_activeByUrl.remove(url);
    const bool failed = downloader->errorCode() != QNetworkReply::NoError;
    const QByteArray bytes = *buffer;
    delete buffer;
    downloader->deleteLater();
    if (failed || bytes.isEmpty()) {
        deliver(url, bytes, Decoded(), 0);
        return;
    }
    startDecode(url, bytes, 0);
}

void ImageDownloader::startDecode(const QString& url, const QByteArray& bytes, int round)
{
    // The whole picture unless every caller asked for a smaller one only.
    bool whole = false;
    QList<Target> targets;
    for (auto it = m_callbacks.constFind(url); it != m_callbacks.constEnd() && it.key() == url; ++it) {
        Target target;
        if (it->onScaled)
            target = Target{it->scaledTo, false};
        else if (it->fitTo.isValid() && it->onPixmap)
            target = Target{it->fitTo, true};
        else {
            whole = true;
            continue;
        }
        if (!targets.contains(target))
            targets.append(target);
    }
    m_decoders->start([this, url, bytes, whole, targets, round] {
        const Decoded decoded = decode(bytes, whole, targets);
        QMetaObject::invokeMethod(this, [this, url, bytes, decoded, round] { deliver(url, bytes, decoded, round); },
                                  Qt::QueuedConnection);
    });
}

void ImageDownloader::deliver(const QString& url, const QByteArray& bytes, const Decoded& decoded, int round)
{
    if (!decoded.refusal.isEmpty())
        qWarning().noquote() << "ImageDownloader: picture refused," << decoded.refusal << ":" << forLog(url);
    if (decoded.natural.isValid())
        m_sizes.insert(url, new QSize(decoded.natural));
    if (!decoded.readable)
        m_failures.insert(url, new qint64(nowMs()));
    else
        m_failures.remove(url);

    QPixmap pixmap;
    if (!decoded.whole.isNull())
        pixmap = QPixmap::fromImage(decoded.whole);
    // Also a null picture: the cache drops it on the next lookup, so a later request retries.
    // A picture wanted only smaller is not kept whole.
    if (!decoded.readable || !pixmap.isNull())
        PixmapCache::insert(url, pixmap);

    // Every registration of this round, newest first; a function may register again meanwhile.
    QList<DownloadCallbacks> registrations;
    for (auto it = m_callbacks.find(url); it != m_callbacks.end() && it.key() == url; it = m_callbacks.erase(it))
        registrations.append(it.value());
    QList<DownloadCallbacks> unserved;
    for (const DownloadCallbacks& callbacks : qAsConst(registrations)) {
        if (!decoded.readable)
            continue;
        if (callbacks.onScaled) {
            const QImage scaled = decoded.scaledTo(Target{callbacks.scaledTo, false});
            if (scaled.isNull())
                unserved.append(callbacks);
            else
                callbacks.onScaled(scaled, decoded.exif);
            continue;
        }
        if (callbacks.fitTo.isValid() && callbacks.onPixmap) {
            const QImage fitted = decoded.scaledTo(Target{callbacks.fitTo, true});
            if (fitted.isNull()) {
                unserved.append(callbacks);
                continue;
            }
            const QPixmap picture = QPixmap::fromImage(fitted);
            PixmapCache::insert(fittedKey(url, callbacks.fitTo), picture);
            callbacks.onPixmap(picture);
            continue;
        }
        if (pixmap.isNull()) {
            // Asked for whole while only smaller pictures were decoded.
            unserved.append(callbacks);
            continue;
        }
        if (callbacks.onPixmap)
            callbacks.onPixmap(pixmap);
        else if (callbacks.onPixmapExif)
            callbacks.onPixmapExif(pixmap, decoded.exif);
    }
    // Back in their order, oldest first, so the newest stays first.
    for (auto it = unserved.crbegin(); it != unserved.crend(); ++it)
        m_callbacks.insert(url, *it);

    // Asked for while this round decoded: another round on a worker, never on this thread.
    if (decoded.readable && m_callbacks.contains(url) && round + 1 < kMaxDecodeRounds) {
        startDecode(url, bytes, round + 1);
        return;
    }
    m_callbacks.remove(url);
    finish(url, bytes);
}

void ImageDownloader::finish(const QString& url, const QByteArray& bytes)
{
    emit urlFinished(url, bytes);

    releaseSlot(url);
    m_startedAt.remove(url);
    m_receivedBytes.remove(url);
    m_addresses.remove(url);
    pump();
    if (isIdle())
        emit downloadingFinished();
}

QPixmap ImageDownloader::decodeBounded(const QByteArray& bytes)
{
    return QPixmap::fromImage(decode(bytes, true, {}).whole);
}

JpgExif ImageDownloader::readExif(const QByteArray& bytes)
{
    JpgExif exif;
    if (bytes.size() < 11 || !bytes.startsWith(QByteArray("\xFF\xD8", 2)))
        return exif;
    QBuffer device;
    device.setData(bytes);
    if (!device.open(QIODevice::ReadOnly))
        return exif;
    ExifImageHeader header;
    if (header.loadFromJpeg(&device)) {
        for (auto it = header.imageTags().cbegin(); it != header.imageTags().cend(); ++it) {
            if (it.key() == ExifImageHeader::Software)
                exif.software = it.value().toString();
        }
        for (auto it = header.extendedTags().cbegin(); it != header.extendedTags().cend(); ++it) {
            if (it.key() == ExifImageHeader::DateTimeOriginal) {
                const QString text = it.value().toString().replace(QLatin1Char(' '),
                                                                   QLatin1Char('.'));
                exif.date = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd.hh:mm:ss"));
            }
        }
    }
    device.close();
    return exif;
}

#include "moc_ImageDownloader.cpp"
