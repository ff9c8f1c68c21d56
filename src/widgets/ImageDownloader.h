#pragma once

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSet>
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
    // When valid, `onPixmap` gets the picture scaled down to fit inside this size instead of
    // the whole one.
    QSize fitTo;
};

// The program's remote images. Answers from `PixmapCache` when it can; otherwise downloads each
// URL once however many callers ask, at most `kMaxRunning` at a time (the rest wait in a queue),
// decodes the bytes, caches the picture under its URL and hands it to every caller, the most
// recent first.
//
// Downloads share two network managers (their connections and TLS sessions are reused; two, as a
// manager opens at most six connections to a host). Pictures are decoded, and scaled for the
// callers that want them smaller (`getScaled`, `getFitted`), on worker threads; a picture asked
// for only at a smaller size is never kept whole.
//
// Addresses come from other people's comments, so what is fetched and decoded is bounded:
// - only http and https (another scheme is refused: no picture, `onError` with
//   ProtocolUnknownError from the event loop), at most kMaxBytes of body, counted as sent: a
//   compressed answer is refused (Downloader), never inflated;
// - a download that receives nothing for `stallTimeout`, that is not complete after
//   `deadline`, or that brings fewer than `minimumRate` bytes a second over a window, is
//   abandoned (its callers' `onError` get QNetworkReply::TimeoutError), so slow servers cannot
//   hold the slots; and of the kMaxRunning slots, kServiceSlots are kept for the service's own
//   address (the API's host and port): other hosts never run more than the rest at once;
// - only PNG, JPEG and GIF are decoded, chosen by their magic bytes, and only when the header
//   (read before any decoder sees the bytes) names at most kMaxPixels; anything else is refused
//   and logged, like a failed download without `onError`. Decodes in flight together hold at
//   most kMaxPixelsInFlight pixels of full-size picture.
// GUI thread only.
class ImageDownloader : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 8;
    static constexpr int kServiceSlots = 3;
    static constexpr int kDefaultStallTimeoutMs = 30000;
    // A 64 MiB picture at the minimum rate would take longer; such a server is too slow anyway.
    static constexpr int kDefaultDeadlineMs = 120000;
    static constexpr qint64 kDefaultMinimumRate = 1024;
    static constexpr int kDefaultRateWindowMs = 20000;
    static constexpr qint64 kMaxBytes = 64 * 1024 * 1024;
    // 40 megapixels: 160 MB decoded, beyond any screenshot of a 5K screen.
    static constexpr qint64 kMaxPixels = 40 * 1000 * 1000;
    // One picture of the largest size at a time, or several smaller ones.
    static constexpr qint64 kMaxPixelsInFlight = kMaxPixels;
    // A picture that failed or was refused is not asked for again by `recentlyFailed` callers
    // for this long.
    static constexpr int kFailureMemoryMs = 60000;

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

    // Like `get`, for the picture as it is shown: scaled down (aspect ratio kept, never up) to
    // fit inside `size` pixels, decoded at that size and cached under its own key, so the whole
    // picture is never kept for it. Returns the cached picture at once when there is one (the
    // whole picture when it fits already); otherwise null, and `onPixmap` gets it later.
    QPixmap getFitted(const QString& url, const QSize& size, std::function<void(const QPixmap&)> onPixmap,
                      std::function<void(QNetworkReply::NetworkError, const QString&)> onError = {});

    // Gives up the downloads of `urls` that wait for a slot or are running: their callers'
    // `onError` get QNetworkReply::OperationCanceledError and nothing else comes of them. Not
    // counted as a failure: a later request fetches the picture. A picture already being
    // decoded is delivered.
    void cancel(const QStringList& urls);

    // No download running or waiting.
    bool isIdle() const { return m_running == 0 && m_queue.isEmpty(); }
    // Whether `url` waits for a slot (a URL already downloading is not queued).
    bool isQueued(const QString& url) const { return m_queue.contains(url); }
    // The size its header gave, for a picture decoded earlier; invalid when not known.
    QSize pictureSize(const QString& url) const;
    // Whether the last download of `url` failed or was refused less than kFailureMemoryMs ago.
    bool recentlyFailed(const QString& url) const;

    // How long a download may receive nothing before it is abandoned; applies to downloads
    // started afterwards. 0 waits for ever.
    void setStallTimeout(int ms) { m_stallTimeoutMs = ms; }
    int stallTimeout() const { return m_stallTimeoutMs; }
    // The longest one download may take, and the rate it must keep over each window; apply to
    // downloads started afterwards. 0 turns each off.
    void setDeadline(int ms) { m_deadlineMs = ms; }
    int deadline() const { return m_deadlineMs; }
    void setMinimumRate(qint64 bytesPerSecond, int windowMs)
    {
        m_minimumRate = bytesPerSecond;
        m_rateWindowMs = windowMs;
    }

    // Whether `url` is on the service's own host and port (the API address).
    static bool isServiceUrl(const QString& url);

    // The Software and DateTimeOriginal values of a JPEG's EXIF header; default when the bytes
    // are not a JPEG or have no readable header.
    static JpgExif readExif(const QByteArray& bytes);
    // The picture in `bytes`, when it passes the checks above; else null.
    static QPixmap decodeBounded(const QByteArray& bytes);

signals:
    void downloadingStarted();
    void downloadingFinished();
    void urlFinished(const QString& url, const QByteArray& buffer);

public:
    // One smaller picture a caller wants: scaled to cover `size`, or to fit inside it.
    struct Target
    {
        QSize size;
        bool fit = false;
        bool operator==(const Target& other) const { return size == other.size && fit == other.fit; }
        // The size a picture of `picture` takes for this target; never larger than the picture.
        QSize applied(const QSize& picture) const;
    };
    // A picture decoded from downloaded bytes: whole when asked for, and scaled to each target.
    struct Decoded
    {
        QImage whole;
        QList<QPair<Target, QImage>> scaled;
        JpgExif exif;
        // The size the header gave.
        QSize natural;
        bool readable = false;
        // Why the bytes were not decoded; empty when they were, or failed inside the decoder.
        QString refusal;

        QImage scaledTo(const Target& target) const;
    };
    // Thread-safe.
    static Decoded decode(const QByteArray& bytes, bool whole, const QList<Target>& targets);
    // The size, aspect ratio kept, at which a picture of `picture` just covers `target`; never
    // larger than the picture.
    static QSize coverSize(const QSize& picture, const QSize& target);
    // The size, aspect ratio kept, at which a picture of `picture` just fits inside `target`;
    // never larger than the picture.
    static QSize fitSize(const QSize& picture, const QSize& target);
    // The cache key of `url` fitted into `size`.
    static QString fittedKey(const QString& url, const QSize& size);

private:
    void registerAndStart(const QString& url, DownloadCallbacks callbacks);
    // False (and the caller's onError told later) for an address that is not fetched.
    bool acceptUrl(const QString& url, const DownloadCallbacks& callbacks);
    // Starts queued downloads while slots are free; how many started.
    int pump();
    void start(const QString& url);
    void onProgress(const QString& url, qint64 received, qint64 total);
    void onError(const QString& url, QNetworkReply::NetworkError code, const QString& text);
    void onFinished(const QString& url, Downloader* downloader, QByteArray* buffer);
    void startDecode(const QString& url, const QByteArray& bytes, int round);
    void deliver(const QString& url, const QByteArray& bytes, const Decoded& decoded, int round);
    void finish(const QString& url, const QByteArray& bytes);
    void scaleCached(const QImage& image, const Target& target,
                     std::function<void(const QImage&)> done);
    QNetworkAccessManager* nextManager();

    // Newest registration of a URL first.
    QMultiMap<QString, DownloadCallbacks> m_callbacks;
    QStringList m_queue;
    int m_running = 0;
    // Running downloads of other hosts than the service's.
    QSet<QString> m_foreignRunning;
    int m_stallTimeoutMs = kDefaultStallTimeoutMs;
    int m_deadlineMs = kDefaultDeadlineMs;
    qint64 m_minimumRate = kDefaultMinimumRate;
    int m_rateWindowMs = kDefaultRateWindowMs;
    // Running downloads and their buffers, freed here if the downloader goes first.
    QHash<Downloader*, QByteArray*> m_active;
    QHash<QString, Downloader*> m_activeByUrl;
    QNetworkAccessManager* m_managers[2] = {nullptr, nullptr};
    int m_nextManager = 0;
    QThreadPool* m_decoders = nullptr;
    mutable QCache<QString, QSize> m_sizes;
    // When each recent failure happened (monotonic ms).
    mutable QCache<QString, qint64> m_failures;
};
