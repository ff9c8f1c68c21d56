#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSize>
#include <QMultiMap>
#include <QNetworkReply>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

#include "widgets/JpgExif.h"

class Downloader;
class QNetworkAccessManager;
class QThreadPool;

// One caller's interest in a URL; any of the functions may be empty.
struct DownloadCallbacks
{
    std::function<void(const QPixmap&)> onPixmap;
    std::function<void(qint64 received, qint64 total)> onProgress;
    std::function<void(QNetworkReply::NetworkError code, const QString& text)> onError;
    std::function<void(const QPixmap&, const JpgExif&)> onPixmapExif;
    // A picture scaled down to cover `scaledTo`, with the EXIF record, in place of the whole one.
    std::function<void(const QImage&, const JpgExif&)> onScaled;
    QSize scaledTo;
};

// The program's remote images. Answers from `PixmapCache` when it can; otherwise downloads each
// URL once however many callers ask, at most `kMaxRunning` at a time (the rest wait in a queue),
// decodes the bytes, caches the picture under its URL and hands it to every caller, the most
// recent first. A download that receives nothing for `stallTimeout` is abandoned (its callers'
// `onError` get QNetworkReply::TimeoutError), so stalled servers cannot hold every slot.
//
// Downloads share two network managers (their connections and TLS sessions are reused; two, as a
// manager opens at most six connections to a host). Pictures are decoded, and scaled for the
// callers that want a thumbnail only (`getScaled`), on worker threads; a picture asked for only
// as a thumbnail is not kept whole.
//
// Addresses come from other people's comments, so what is fetched is bounded: only http and
// https (another scheme is refused: no picture, `onError` with ProtocolUnknownError from the
// event loop), at most kMaxBytes of body, and a picture is decoded only when its header names
// a size of at most kMaxPixels (anything else counts as a failed download).
// GUI thread only.
class ImageDownloader : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 8;
    static constexpr int kDefaultStallTimeoutMs = 30000;
    static constexpr qint64 kMaxBytes = 64 * 1024 * 1024;
    // 40 megapixels: 160 MB decoded, beyond any screenshot of a 5K screen.
    static constexpr qint64 kMaxPixels = 40 * 1000 * 1000;

    explicit ImageDownloader(QObject* parent = nullptr);
    ~ImageDownloader() override;

    // The cached picture of `url` (nothing else happens), or a null one after registering the
    // functions and starting or queueing the download when `url` is not under way yet. An empty
    // URL gives a null picture and registers nothing.
    QPixmap get(const QString& url, std::function<void(const QPixmap&)> onPixmap,
                std::function<void(qint64, qint64)> onProgress = {},
                std::function<void(QNetworkReply::NetworkError, const QString&)> onError = {});
    // Like `get`, for a picture together with its EXIF record: both come from the caches when
    // the picture is cached under `url` and the record under `exifKey` (the caller stores the
    // records it receives there itself); otherwise the image is downloaded (again) and the record
    // read from it. Returns the cached picture if any, with a default record on a miss.
    std::pair<QPixmap, JpgExif> getWithExif(
        const QString& exifKey, const QString& url,
        std::function<void(const QPixmap&, const JpgExif&)> onPixmapExif,
        std::function<void(qint64, qint64)> onProgress = {},
        std::function<void(QNetworkReply::NetworkError, const QString&)> onError = {});

    // The picture of `url` decoded and scaled down (aspect ratio kept) until it just covers
    // `size`, with its EXIF record; it comes through `onScaled` in the GUI thread, also when
    // the whole picture is cached (scaled on a worker then). Nothing happens for an empty URL.
    void getScaled(const QString& url, const QSize& size,
                   std::function<void(const QImage&, const JpgExif&)> onScaled,
                   std::function<void(QNetworkReply::NetworkError, const QString&)> onError = {});

    // Whether `url` waits for a slot (a URL already downloading is not queued).
    bool isQueued(const QString& url) const { return m_queue.contains(url); }

    // How long a download may receive nothing before it is abandoned; applies to downloads
    // started afterwards. 0 waits for ever.
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }
    int stallTimeout() const { return m_stallTimeoutMs; }

    // The Software and DateTimeOriginal values of a JPEG's EXIF header; default when the bytes
    // are not a JPEG or have no readable header.
    static JpgExif readExif(const QByteArray& bytes);
    // The picture in `bytes`, when its header names a size within kMaxPixels; else null.
    static QPixmap decodeBounded(const QByteArray& bytes);

signals:
    void downloadingStarted();
    void downloadingFinished();
    void urlFinished(const QString& url, const QByteArray& buffer);

public:
    // A picture decoded from downloaded bytes: whole when asked for, and scaled to cover each
    // size asked for.
    struct Decoded
    {
        QImage whole;
        QList<QPair<QSize, QImage>> scaled;
        JpgExif exif;
        bool readable = false;

        QImage scaledTo(const QSize& size) const;
    };
    // Thread-safe.
    static Decoded decode(const QByteArray& bytes, bool whole, const QList<QSize>& sizes);
    // The size, aspect ratio kept, at which a picture of `picture` just covers `target`; never
    // larger than the picture.
    static QSize coverSize(const QSize& picture, const QSize& target);

private:
    void registerAndStart(const QString& url, DownloadCallbacks callbacks);
    // False (and the caller's onError told later) for an address that is not fetched.
    bool acceptUrl(const QString& url, const DownloadCallbacks& callbacks);
    void startNext();
    void onProgress(const QString& url, qint64 received, qint64 total);
    void onError(const QString& url, QNetworkReply::NetworkError code, const QString& text);
    void onFinished(const QString& url, Downloader* downloader, QByteArray* buffer);
    void deliver(const QString& url, const QByteArray& bytes, const Decoded& decoded);
    QNetworkAccessManager* nextManager();

    // Newest registration of a URL first.
    QMultiMap<QString, DownloadCallbacks> m_callbacks;
    QStringList m_queue;
    int m_running = 0;
    int m_stallTimeoutMs = kDefaultStallTimeoutMs;
    // Running downloads and their buffers, freed here if the downloader goes first.
    QHash<Downloader*, QByteArray*> m_active;
    QNetworkAccessManager* m_managers[2] = {nullptr, nullptr};
    int m_nextManager = 0;
    QThreadPool* m_decoders = nullptr;
};
