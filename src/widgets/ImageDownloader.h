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
class QTimer;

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
// Downloads share two network managers (BoundedNetworkManager): the service's pictures reuse
// their connections and TLS sessions (two managers, as one opens at most six connections to a
// host); other hosts' pictures each have a connection of their own. Pictures are decoded, and
// scaled for the callers that want them smaller (`getScaled`, `getFitted`), on worker threads; a
// picture asked for only at a smaller size is never kept whole.
//
// Addresses come from other people's comments, so what is fetched and decoded is bounded:
// - only http and https (another scheme is refused: no picture, `onError` with
//   ProtocolUnknownError from the event loop), at most kMaxBytes of body, counted as sent: a
//   compressed answer is refused (Downloader), never inflated;
// - the answer of another host than the service's is read by a client of the program's own
//   (BoundedHttpReply), not by Qt's network layer, which reads a head without end into memory,
//   and on, after the download was given up: a head larger than its bound fails at once
//   (QNetworkReply::ProtocolFailure), one that has not ended within its time-out fails with
//   TimeoutError, and a download given up (cancelled, stopped, failed) closes its connection
//   at once, so nothing more of it is read;
// - a download that receives nothing for `stallTimeout`, that is not complete after
//   `deadline`, or that brings fewer than `minimumRate` bytes a second over a window, is
//   abandoned (its callers' `onError` get QNetworkReply::TimeoutError), so slow servers cannot
//   hold the slots; and of the kMaxRunning slots, kServiceSlots are kept for the service's own
//   address (the API's host and port): other hosts never run more than the rest at once, and
//   one of them no more than kHostSlots;
// - a slow server holds back only its own pictures: a download still running after kSlowAfterMs
//   that brought less than kSlowRate bytes a second gives up its slot. It goes on in a lane of
//   kSlowSlots of its own (kSlowHostSlots a host); when that is full it is stopped, and starts
//   again from the beginning once the lane has room. An address seen slow waits for the lane
//   when it is asked for again within kFailureMemoryMs. A host never has more downloads than
//   kHostSlots and kSlowHostSlots together (five, one under the six connections Qt's network
//   layer opens to the service's host), so its other pictures are never held back elsewhere;
// - hosts on the reader's own machine or network link are not fetched unless the service is
//   on them (LocalAddressGuard): refused like another scheme, with ContentAccessDenied; a host
//   given by name is looked up first, holding its slot meanwhile;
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
    // Three of the five slots other hosts share, so a second host always has two.
    static constexpr int kHostSlots = 3;
    // A picture of a few hundred kilobytes comes in well under this on any line people read
    // comments over; a server that drips its bytes is far below the rate.
    static constexpr int kSlowAfterMs = 3000;
    static constexpr qint64 kSlowRate = 16 * 1024;
    // With kHostSlots, five connections to a host at most: one under the network layer's six.
    static constexpr int kSlowSlots = 4;
    static constexpr int kSlowHostSlots = 2;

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
    bool isIdle() const
    {
        return m_running == 0 && m_queue.isEmpty() && m_slowRunning.isEmpty() && m_slowQueue.isEmpty();
    }
    // Whether `url` waits for a slot (a URL already downloading is not queued).
    bool isQueued(const QString& url) const { return m_queue.contains(url) || m_slowQueue.contains(url); }
    // Whether `url` was judged slow and runs or waits in the slow lane.
    bool isSlow(const QString& url) const { return m_slowRunning.contains(url) || m_slowQueue.contains(url); }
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
    // Whether a queued address may take a slot now.
    bool mayStart(const QString& url) const;
    int runningOfHost(const QString& host, bool slow) const;
    // Takes a slot (of the slow lane when `slow`), then looks the host up when it must be.
    void start(const QString& url, bool slow);
    // The download itself, once its host is allowed.
    void begin(const QString& url);
    // A host looked up and found on this machine: its callers told, its slot given back.
    void refuse(const QString& url);
    // Running downloads judged slow leave their slots.
    void checkSlow();
    // Ends the running download of `url` (its host lookup or its transfer) without a word to
    // its callers; its slot is not given back here. False when none ran.
    bool stopRunning(const QString& url);
    // Gives back the slot `url` held.
    void releaseSlot(const QString& url);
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
    // Running downloads of other hosts than the service's, in the ordinary slots.
    QSet<QString> m_foreignRunning;
    // Of every address registered: its host (and port) and whether it is the service's.
    struct Address
    {
        QString host;
        bool service = false;
    };
    QHash<QString, Address> m_addresses;
    // Running downloads judged slow, outside the ordinary slots, and those waiting for room there.
    QSet<QString> m_slowRunning;
    QStringList m_slowQueue;
    // When each address was last judged slow (monotonic ms).
    QCache<QString, qint64> m_slowMemory;
    // When each running download began (monotonic ms), and the body bytes it brought so far.
    QHash<QString, qint64> m_startedAt;
    QHash<QString, qint64> m_receivedBytes;
    QTimer* m_slowCheck = nullptr;
    // Host lookups under way, by address; hosts found not local lately (monotonic ms).
    QHash<QString, int> m_lookups;
    QCache<QString, qint64> m_allowedHosts;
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
