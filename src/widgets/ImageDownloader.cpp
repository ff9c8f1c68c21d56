#include "widgets/ImageDownloader.h"

#include "api/LogMasking.h"
#include "kits/ExifImageHeader.h"
#include "platform/UsableCores.h"
#include "widgets/Downloader.h"
#include "widgets/PixmapCache.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QThreadPool>
#include <QDebug>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>

ImageDownloader::ImageDownloader(QObject* parent)
    : QObject(parent)
    , m_decoders(new QThreadPool(this))
{
    // A 1080p JPEG takes 10-20 ms to decode: never on the GUI thread, a few at a time.
    m_decoders->setMaxThreadCount(qBound(1, UsableCores::count() / 2, 4));
}

ImageDownloader::~ImageDownloader()
{
    for (auto it = m_active.cbegin(); it != m_active.cend(); ++it) {
        it.key()->disconnect(this);
        delete it.key();
        delete it.value();
    }
    // Decodes under way report to this object: they end first (their results are dropped).
    m_decoders->clear();
    m_decoders->waitForDone();
}

QNetworkAccessManager* ImageDownloader::nextManager()
{
    const int index = m_nextManager;
    m_nextManager = (m_nextManager + 1) % 2;
    if (!m_managers[index])
        m_managers[index] = new QNetworkAccessManager(this);
    return m_managers[index];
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

void ImageDownloader::getScaled(const QString& url, const QSize& size,
                                std::function<void(const QImage&, const JpgExif&)> onScaled,
                                std::function<void(QNetworkReply::NetworkError, const QString&)> onError)
{
    if (url.isEmpty() || !onScaled)
        return;
    QPixmap whole;
    if (PixmapCache::find(url, whole)) {
        const QImage image = whole.toImage();
        m_decoders->start([this, image, size, onScaled = std::move(onScaled)] {
            const QImage scaled = image.scaled(coverSize(image.size(), size), Qt::KeepAspectRatio,
                                               Qt::SmoothTransformation);
            QMetaObject::invokeMethod(this, [onScaled, scaled] { onScaled(scaled, JpgExif()); },
                                      Qt::QueuedConnection);
        });
        return;
    }
    DownloadCallbacks callbacks;
    callbacks.onScaled = std::move(onScaled);
    callbacks.scaledTo = size;
    callbacks.onError = std::move(onError);
    if (acceptUrl(url, callbacks))
        registerAndStart(url, std::move(callbacks));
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

QImage ImageDownloader::Decoded::scaledTo(const QSize& size) const
{
    for (const auto& entry : scaled) {
        if (entry.first == size)
            return entry.second;
    }
    return QImage();
}

ImageDownloader::Decoded ImageDownloader::decode(const QByteArray& bytes, bool whole, const QList<QSize>& sizes)
{
    Decoded result;
    result.exif = readExif(bytes);
    QBuffer device;
    device.setData(bytes);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device);
    const QSize full = reader.size();
    if (!full.isValid() || qint64(full.width()) * full.height() > kMaxPixels) {
        qDebug() << "ImageDownloader: picture not decoded, size" << full;
        return result;
    }
    QImage source;
    if (whole) {
        source = reader.read();
        result.whole = source;
    } else if (!sizes.isEmpty()) {
        // Only thumbnails wanted: a JPEG decoder skips most of the work at a reduced scale.
        QSize largest;
        for (const QSize& size : sizes)
            largest = largest.expandedTo(size);
        reader.setScaledSize(coverSize(full, largest));
        source = reader.read();
    }
    result.readable = !source.isNull();
    if (!result.readable)
        return result;
    for (const QSize& size : sizes) {
        const QSize cover = coverSize(source.size(), size);
        result.scaled.append({size, cover == source.size()
                                        ? source
                                        : source.scaled(cover, Qt::KeepAspectRatio, Qt::SmoothTransformation)});
    }
    return result;
}

bool ImageDownloader::acceptUrl(const QString& url, const DownloadCallbacks& callbacks)
{
    const QUrl address(url);
    if (Downloader::isFetchable(address))
        return true;
    qDebug().noquote() << "ImageDownloader: not fetched, scheme" << address.scheme();
    if (callbacks.onError) {
        QTimer::singleShot(0, this, [onError = callbacks.onError, scheme = address.scheme()] {
            onError(QNetworkReply::ProtocolUnknownError,
                    tr("Addresses of the scheme \"%1\" are not fetched").arg(scheme));
        });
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
    m_queue.append(url);
    if (m_running < kMaxRunning) {
        startNext();
        emit downloadingStarted();
    }
}

void ImageDownloader::startNext()
{
    QString url;
    do {
        if (m_queue.isEmpty())
            return;
        url = m_queue.takeFirst();
    } while (url.isEmpty());

    ++m_running;
    auto* downloader = new Downloader(nextManager());
    auto* buffer = new QByteArray();
    m_active.insert(downloader, buffer);
    downloader->setStallTimeout(m_stallTimeoutMs);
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

void ImageDownloader::onProgress(const QString& url, qint64 received, qint64 total)
{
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
    if (code == QNetworkReply::TimeoutError) {
        // Only scheme, host and path: a query may carry a signature or token.
        qWarning().noquote() << "Image download abandoned:"
                             << QUrl(url).toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)
                             << text;
    }
    const QList<DownloadCallbacks> registrations = m_callbacks.values(url);
    for (const DownloadCallbacks& callbacks : registrations) {
        if (callbacks.onError)
            callbacks.onError(code, text);
    }
}

void ImageDownloader::onFinished(const QString& url, Downloader* downloader, QByteArray* buffer)
{
    m_active.remove(downloader);
    const bool failed = downloader->errorCode() != QNetworkReply::NoError;
    const QByteArray bytes = *buffer;
    delete buffer;
    downloader->deleteLater();
    if (failed || bytes.isEmpty()) {
        deliver(url, bytes, Decoded());
        return;
    }
    // The whole picture unless every caller asked for a thumbnail only.
    bool whole = false;
    QList<QSize> sizes;
    for (auto it = m_callbacks.constFind(url); it != m_callbacks.constEnd() && it.key() == url; ++it) {
        if (!it->onScaled)
            whole = true;
        else if (!sizes.contains(it->scaledTo))
            sizes.append(it->scaledTo);
    }
    m_decoders->start([this, url, bytes, whole, sizes] {
        const Decoded decoded = decode(bytes, whole, sizes);
        QMetaObject::invokeMethod(this, [this, url, bytes, decoded] { deliver(url, bytes, decoded); },
                                  Qt::QueuedConnection);
    });
}

void ImageDownloader::deliver(const QString& url, const QByteArray& bytes, const Decoded& decoded)
{
    QPixmap pixmap;
    if (!decoded.whole.isNull())
        pixmap = QPixmap::fromImage(decoded.whole);
    // Also a null picture: the cache drops it on the next lookup, so a later request retries.
    // A picture wanted only as thumbnails is not kept whole.
    if (!decoded.readable || !pixmap.isNull())
        PixmapCache::insert(url, pixmap);

    for (auto it = m_callbacks.find(url); it != m_callbacks.end(); it = m_callbacks.find(url)) {
        const DownloadCallbacks callbacks = it.value();
        m_callbacks.erase(it);
        if (!decoded.readable)
            continue;
        if (callbacks.onScaled) {
            QImage scaled = decoded.scaledTo(callbacks.scaledTo);
            if (scaled.isNull()) {
                // Asked for while the decode ran.
                const QImage source = decoded.whole.isNull() ? decode(bytes, true, {}).whole : decoded.whole;
                scaled = source.scaled(coverSize(source.size(), callbacks.scaledTo), Qt::KeepAspectRatio,
                                       Qt::SmoothTransformation);
            }
            callbacks.onScaled(scaled, decoded.exif);
            continue;
        }
        if (pixmap.isNull()) {
            // Asked for whole while only thumbnails were decoded.
            pixmap = decodeBounded(bytes);
            PixmapCache::insert(url, pixmap);
            if (pixmap.isNull())
                continue;
        }
        if (callbacks.onPixmap)
            callbacks.onPixmap(pixmap);
        else if (callbacks.onPixmapExif)
            callbacks.onPixmapExif(pixmap, decoded.exif);
    }

    emit urlFinished(url, bytes);

    --m_running;
    if (!m_queue.isEmpty())
        startNext();
    else if (m_running == 0)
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
