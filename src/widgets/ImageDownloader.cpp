#include "widgets/ImageDownloader.h"

#include "api/LogMasking.h"
#include "kits/ExifImageHeader.h"
#include "widgets/Downloader.h"
#include "widgets/PixmapCache.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QTimer>
#include <QUrl>

ImageDownloader::ImageDownloader(QObject* parent) : QObject(parent) {}

ImageDownloader::~ImageDownloader()
{
    for (auto it = m_active.cbegin(); it != m_active.cend(); ++it) {
        it.key()->disconnect(this);
        delete it.key();
        delete it.value();
    }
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
    auto* downloader = new Downloader();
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
    QPixmap pixmap;
    if (!failed)
        pixmap = decodeBounded(*buffer);
    // Also a null picture: the cache drops it on the next lookup, so a later request retries.
    PixmapCache::insert(url, pixmap);

    bool exifRead = false;
    JpgExif exif;
    for (auto it = m_callbacks.find(url); it != m_callbacks.end(); it = m_callbacks.find(url)) {
        const DownloadCallbacks callbacks = it.value();
        m_callbacks.erase(it);
        if (pixmap.isNull())
            continue;
        if (callbacks.onPixmap) {
            callbacks.onPixmap(pixmap);
        } else if (callbacks.onPixmapExif) {
            if (!exifRead) {
                exif = readExif(*buffer);
                exifRead = true;
            }
            callbacks.onPixmapExif(pixmap, exif);
        }
    }

    emit urlFinished(url, *buffer);

    --m_running;
    if (!m_queue.isEmpty())
        startNext();
    else if (m_running == 0)
        emit downloadingFinished();

    delete buffer;
    downloader->deleteLater();
}

QPixmap ImageDownloader::decodeBounded(const QByteArray& bytes)
{
    QBuffer device;
    device.setData(bytes);
    if (!device.open(QIODevice::ReadOnly))
        return QPixmap();
    QImageReader reader(&device);
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPixels) {
        qDebug() << "ImageDownloader: picture not decoded, size" << size;
        return QPixmap();
    }
    return QPixmap::fromImage(reader.read());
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
