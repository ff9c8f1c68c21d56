#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include "kits/MediaSignature.h"

#include <functional>
#include <memory>

class QFile;
class QNetworkReply;
class QTimer;

// Private copies of the service's videos and voice messages for the players. The players'
// backend (GStreamer) opens HTTPS addresses with a TLS stack of its own, which does not trust
// the service's certificate as our network layer does by configuration; so a player is given a
// local file that was fetched through our network layer instead.
//
// What is handed to a player must be what the program itself records and uploads, checked by
// the file's first bytes: an MP4 or QuickTime video, a voice message in Ogg, WAV, MP4, FLAC or
// MP3. Anything else (a streaming playlist above all, which makes the player's backend fetch
// other addresses and open local files) is refused as soon as its first bytes arrive, and
// logged; a copy is never handed to a caller that asked for another kind.
//
// The bytes are asked for as they are (Accept-Encoding: identity); an answer compressed all the
// same is refused when its headers arrive, since inflated it could be any size. The network
// thread reads at most Downloader::kReadAheadBytes ahead of the file.
//
// Only http and https addresses are fetched, and none on the reader's own machine or network
// link unless the service is on that host (LocalAddressGuard): any member can post a voice or
// video address, which every reader's program would otherwise ask for. A host given by name is
// looked up first. Redirects are followed only to http or https (never from https to http) and
// to hosts the same guard allows, each checked before it is followed.
//
// A file is written into a folder of this process that only the user can read, at most
// kMaxFileBytes (a larger one fails as soon as its size is known), and the copies together are
// kept at most kMaxTotalBytes: the least recently used go first (a player still playing one
// keeps reading it; the next play fetches it again). One download serves every caller of the
// same address. A download that receives nothing for kStallMs (a host lookup that does not end
// included) fails. The folder goes with the process.
//
// GUI thread only; callbacks arrive there.
class MediaFileCache : public QObject
{
    Q_OBJECT
public:
    // Attachments are limited to 300 MiB.
    static constexpr qint64 kMaxFileBytes = 320LL * 1024 * 1024;
    static constexpr qint64 kMaxTotalBytes = 1024LL * 1024 * 1024;
    static constexpr int kStallMs = 30000;

    // The path of the private copy, or an empty path and why not.
    using Callback = std::function<void(const QString& path, const QString& error)>;

    enum class Kind { Video, Voice };
    using Container = MediaSignature::Container;
    static bool isAccepted(Kind kind, Container container);

    // Created on first use as a child of the application object.
    static MediaFileCache& instance();
    ~MediaFileCache() override;

    // Calls `done` with the copy of `url`: at once when there is one; otherwise once its
    // download (started or joined) has ended, unless `context` is gone by then. An address that
    // is not fetched fails from the event loop.
    void fetch(const QString& url, Kind kind, QObject* context, Callback done);
    QString cachedPath(const QString& url) const;
    // Every copy removed (downloads under way go on).
    void clear();
    qint64 totalBytes() const { return m_totalBytes; }

private:
    explicit MediaFileCache(QObject* parent);
    struct Waiter {
        QPointer<QObject> context;
        Kind kind = Kind::Video;
        Callback done;
    };
    struct Download {
        // Null until the host is allowed.
        QNetworkReply* reply = nullptr;
        // Where the request stands: the address, then each redirect followed.
        QUrl at;
        // A host lookup under way (QHostInfo's id), or -1.
        int lookup = -1;
        std::unique_ptr<QFile> file;
        QList<Waiter> waiters;
        qint64 received = 0;
        // The first bytes, until the container is known.
        QByteArray head;
        Container container = Container::Unknown;
        QString error;
        QElapsedTimer sinceData;
    };
    struct Entry {
        QString path;
        qint64 bytes = 0;
        qint64 lastUse = 0;
        Container container = Container::Unknown;
    };

    static QString refusal(Kind kind);

    // Calls `allowed` once the host of `target` may be fetched from (looked up first when given
    // by name); otherwise the download of `url` fails.
    void whenAllowed(const QString& url, const QUrl& target, std::function<void()> allowed);
    void request(const QString& url);
    void onRedirected(const QString& url, const QUrl& target);
    void onReadyRead(const QString& url);
    void onFinished(const QString& url);
    // The copy kept and every waiter told, or the error told.
    void deliver(const QString& url, Download& download);
    void fail(const QString& url, const QString& error);
    void evict();
    void checkStalls();

    QTemporaryDir m_dir;
    QNetworkAccessManager m_manager;
    QHash<QString, std::shared_ptr<Download>> m_downloads;
    QHash<QString, Entry> m_entries;
    qint64 m_totalBytes = 0;
    qint64 m_useCounter = 0;
    int m_fileCounter = 0;
    QTimer* m_stallTimer = nullptr;
};
