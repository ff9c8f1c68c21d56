#include "TestHttpServer.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Utils.h"
#include "widgets/BoundedHttpReply.h"
#include "widgets/BoundedNetworkManager.h"
#include "widgets/Downloader.h"
#include "widgets/ImageDownloader.h"
#include "widgets/LocalAddressGuard.h"
#include "widgets/PixmapCache.h"

#include <QBuffer>
#include <QHostAddress>
#include <QSet>
#include <QUrl>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QImage>
#include <QScopeGuard>
#include <QtEndian>

#include <memory>

using tovi::test::waitFor;

namespace {

QByteArray encoded(const QColor& color, const char* format, const QSize& size = QSize(6, 4))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A TIFF block with Software in IFD 0 and DateTimeOriginal in the Exif IFD, in either byte
// order; `corrupt` points the Exif IFD past the end of the block.
QByteArray tiffBlock(bool littleEndian, const QByteArray& software, const QByteArray& date,
                     bool corrupt = false)
{
    QByteArray out;
    auto u16 = [&](quint16 v) {
        char b[2];
        littleEndian ? qToLittleEndian(v, b) : qToBigEndian(v, b);
        out.append(b, 2);
    };
    auto u32 = [&](quint32 v) {
        char b[4];
        littleEndian ? qToLittleEndian(v, b) : qToBigEndian(v, b);
        out.append(b, 4);
    };
    const QByteArray softwareZ = software + '\0';
    const QByteArray dateZ = date + '\0';
    // Values of up to 4 bytes would sit inside their entry: callers pass longer ones.
    // Layout: header (8), IFD 0 (2 + 2 * 12 + 4 = 30), Exif IFD (2 + 12 + 4 = 18), values.
    const quint32 exifIfd = corrupt ? 5000 : 8 + 30;
    const quint32 softwareAt = 8 + 30 + 18;
    const quint32 dateAt = softwareAt + quint32(softwareZ.size());
    out += littleEndian ? "II" : "MM";
    u16(42);
    u32(8);
    u16(2);
    u16(305); u16(2); u32(quint32(softwareZ.size())); u32(softwareAt);
    u16(34665); u16(4); u32(1); u32(exifIfd);
    u32(0);
    u16(1);
    u16(36867); u16(2); u32(quint32(dateZ.size())); u32(dateAt);
    u32(0);
    out += softwareZ;
    out += dateZ;
    return out;
}

// A JPEG with an EXIF APP1 segment right after its APP0 segment.
QByteArray jpegWithExif(const QByteArray& tiff)
{
    QByteArray jpeg = encoded(Qt::darkCyan, "JPEG", QSize(16, 16));
    const int app0Length = (uchar(jpeg.at(4)) << 8) | uchar(jpeg.at(5));
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    segment += payload;
    jpeg.insert(4 + app0Length, segment);
    return jpeg;
}

struct Calls
{
    QStringList log;
    std::function<void(const QPixmap&)> pixmap(const QString& name)
    {
        return [this, name](const QPixmap& p) { log << QStringLiteral("%1:%2").arg(name).arg(p.width()); };
    }
    std::function<void(QNetworkReply::NetworkError, const QString&)> error(const QString& name)
    {
        return [this, name](QNetworkReply::NetworkError code, const QString&) {
            log << QStringLiteral("%1:error %2").arg(name).arg(int(code));
        };
    }
};

} // namespace

class TestImageDownloader : public QObject
{
    Q_OBJECT
private:
    TestHttpServer* m_server = nullptr;
    int m_serial = 0;
    // A path no earlier test used, so the process-wide pixmap cache never answers for it.
    QString fresh(const QString& stem) { return QStringLiteral("/%1-%2.png").arg(stem).arg(++m_serial); }

private slots:
    void init()
    {
        m_server = new TestHttpServer(this);
        QVERIFY(m_server->listen());
    }
    void cleanup() { delete m_server; }

    void cacheHitAnswersAtOnce()
    {
        ImageDownloader downloader;
        QSignalSpy started(&downloader, &ImageDownloader::downloadingStarted);
        const QString url = m_server->url(fresh("cached"));
        QPixmap picture(5, 5);
        picture.fill(Qt::red);
        PixmapCache::insert(url, picture);
        Calls calls;
        auto progress = [&](qint64, qint64) { calls.log << "progress"; };
        const QPixmap got = downloader.get(url, calls.pixmap("a"), progress,
                                           calls.error("a"));
        QCOMPARE(got.cacheKey(), picture.cacheKey());
        QTest::qWait(50);
        QVERIFY(calls.log.isEmpty());
        QCOMPARE(started.count(), 0);
        QCOMPARE(m_server->requests().size(), 0);
    }

    void oneDownloadPerUrlNewestFirst()
    {
        const QString path = fresh("shared");
        const QByteArray png = encoded(Qt::green, "PNG");
        m_server->setRoute(path, 200, png, TestHttpServer::Hold, "image/png");
        const QString url = m_server->url(path);

        ImageDownloader downloader;
        QSignalSpy started(&downloader, &ImageDownloader::downloadingStarted);
        QSignalSpy finished(&downloader, &ImageDownloader::downloadingFinished);
        Calls calls;
        QList<qint64> progressTotals;
        connect(&downloader, &ImageDownloader::urlFinished, this,
                [&](const QString& u, const QByteArray& bytes) {
                    calls.log << QStringLiteral("urlFinished %1").arg(bytes == png);
                    QCOMPARE(u, url);
                });
        for (const char* name : {"first", "second", "third"}) {
            QVERIFY(downloader.get(url, calls.pixmap(name),
                                   [&, name](qint64, qint64 total) {
                                       if (QByteArray(name) == "first")
                                           progressTotals << total;
                                   })
                        .isNull());
        }
        QCOMPARE(started.count(), 1);
        QVERIFY(waitFor([&] { return m_server->inFlight() == 1; }));
        m_server->release(path);
        QVERIFY(waitFor([&] { return finished.count() == 1; }));

        QCOMPARE(calls.log, QStringList({"third:6", "second:6", "first:6", "urlFinished 1"}));
        QCOMPARE(m_server->requestCount(path), 1);
        QVERIFY(!progressTotals.isEmpty());
        QCOMPARE(progressTotals.last(), qint64(png.size()));

        // Now in the cache: answered at once, without a request.
        QCOMPARE(downloader.get(url, calls.pixmap("again")).size(), QSize(6, 4));
        QCOMPARE(m_server->requestCount(path), 1);
    }

    void atMostEightAtOnce()
    {
        // The service's own pictures may take every slot.
        const QString api = apiUrl();
        setApiUrl(m_server->url("/v2"));
        auto restore = qScopeGuard([api] { setApiUrl(api); });
        ImageDownloader downloader;
        QSignalSpy started(&downloader, &ImageDownloader::downloadingStarted);
        QSignalSpy finished(&downloader, &ImageDownloader::downloadingFinished);
        QSignalSpy urlFinished(&downloader, &ImageDownloader::urlFinished);
        const QByteArray png = encoded(Qt::blue, "PNG");
        QStringList paths;
        QStringList urls;
        int delivered = 0;
        for (int i = 0; i < 10; ++i) {
            paths << fresh("slot");
            urls << m_server->url(paths.last());
            m_server->setRoute(paths.last(), 200, png, TestHttpServer::Hold, "image/png");
            downloader.get(urls.last(), [&](const QPixmap&) { ++delivered; });
        }
        QVERIFY(waitFor([&] { return m_server->inFlight() == 8; }));
        QCOMPARE(started.count(), 8);
        QVERIFY(!downloader.isQueued(urls[0]));
        QVERIFY(!downloader.isQueued(urls[7]));
        QVERIFY(downloader.isQueued(urls[8]));
        QVERIFY(downloader.isQueued(urls[9]));
        QCOMPARE(m_server->requestCount(paths[8]), 0);

        // Each finished download starts one queued URL.
        m_server->release(paths[0]);
        QVERIFY(waitFor([&] { return m_server->requestCount(paths[8]) == 1; }));
        QVERIFY(!downloader.isQueued(urls[8]));
        QVERIFY(downloader.isQueued(urls[9]));
        m_server->release(paths[1]);
        QVERIFY(waitFor([&] { return m_server->requestCount(paths[9]) == 1; }));
        QVERIFY(!downloader.isQueued(urls[9]));

        QVERIFY(waitFor([&] { return m_server->inFlight() == 8; }));
        m_server->releaseAll();
        QVERIFY(waitFor([&] { return urlFinished.count() == 10; }));
        QCOMPARE(delivered, 10);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(started.count(), 8);
        QCOMPARE(m_server->maxInFlight(), 8);
    }

    void failuresReachOnErrorAndRetryLater_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("HTTP 404") << 404 << QByteArray("nope") << int(QNetworkReply::ContentNotFoundError);
        QTest::newRow("HTTP 500") << 500 << QByteArray("down") << int(QNetworkReply::InternalServerError);
        QTest::newRow("not an image") << 200 << QByteArray("plain text") << -1;
    }
    void failuresReachOnErrorAndRetryLater()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, errorCode);
        const QString path = fresh("fail");
        m_server->setRoute(path, status, body);
        const QString url = m_server->url(path);

        ImageDownloader downloader;
        QSignalSpy urlFinished(&downloader, &ImageDownloader::urlFinished);
        QSignalSpy finished(&downloader, &ImageDownloader::downloadingFinished);
        Calls calls;
        downloader.get(url, calls.pixmap("a"), {}, calls.error("a"));
        downloader.get(url, calls.pixmap("b"), {}, calls.error("b"));
        QVERIFY(waitFor([&] { return finished.count() == 1; }));
        QStringList expected;
        if (errorCode >= 0)
            expected << QStringLiteral("b:error %1").arg(errorCode)
                     << QStringLiteral("a:error %1").arg(errorCode);
        QCOMPARE(calls.log, expected);
        QCOMPARE(urlFinished.count(), 1);
        QCOMPARE(urlFinished.at(0).at(1).toByteArray(), body);

        // Nothing usable was kept: the next request downloads again.
        m_server->setRoute(path, 200, encoded(Qt::yellow, "PNG"), TestHttpServer::Answer, "image/png");
        calls.log.clear();
        QVERIFY(downloader.get(url, calls.pixmap("c"), {}, calls.error("c")).isNull());
        QVERIFY(waitFor([&] { return finished.count() == 2; }));
        QCOMPARE(calls.log, QStringList({"c:6"}));
        QCOMPARE(m_server->requestCount(path), 2);
    }

    // Qt's error text quotes the URL with its query: the access token in it never reaches a
    // callback (which shows or logs it), whatever characters the token holds.
    void errorTextHidesTheToken()
    {
        const QString path = fresh("secret");
        m_server->setRoute(path, 404, "nope");
        const QString url = m_server->url(path) + QStringLiteral("?access_token=tok%20en%23part%2Bx&size=2");

        ImageDownloader downloader;
        QSignalSpy finished(&downloader, &ImageDownloader::downloadingFinished);
        QString text;
        downloader.get(url, {}, {}, [&text](QNetworkReply::NetworkError, const QString& error) { text = error; });
        QVERIFY(waitFor([&] { return finished.count() == 1; }));
        QVERIFY2(text.contains(QStringLiteral("access_token=***")), qPrintable(text));
        for (const char* piece : {"=tok", "part", "en%23", "en#", "%2Bx", "+x"})
            QVERIFY2(!text.contains(QLatin1String(piece)), qPrintable(text));
    }

    void emptyUrlRegistersNothing()
    {
        ImageDownloader downloader;
        QSignalSpy started(&downloader, &ImageDownloader::downloadingStarted);
        Calls calls;
        QVERIFY(downloader.get(QString(), calls.pixmap("a")).isNull());
        QVERIFY(downloader.getWithExif("k", QString(), [](const QPixmap&, const JpgExif&) {}).first.isNull());
        QCOMPARE(started.count(), 0);
        QVERIFY(!downloader.isQueued(QString()));
    }

    // Stalled servers must not hold every slot: each stalled download gives up after the
    // interval, reports TimeoutError once, and lets the waiting one through.
    void stalledDownloadsTimeOut()
    {
        ImageDownloader downloader;
        downloader.setStallTimeout(300);
        QSignalSpy finished(&downloader, &ImageDownloader::downloadingFinished);
        Calls calls;
        QStringList stalled;
        for (int i = 0; i < 8; ++i) {
            stalled << fresh("stalled");
            m_server->setRoute(stalled.last(), 200, encoded(Qt::red, "PNG", QSize(64, 64)),
                               i % 2 ? TestHttpServer::Silent : TestHttpServer::StallAfterHeaders,
                               "image/png");
            downloader.get(m_server->url(stalled.last()), calls.pixmap(stalled.last()), {},
                           calls.error(stalled.last()));
        }
        const QString good = fresh("good");
        m_server->setRoute(good, 200, encoded(Qt::green, "PNG"), TestHttpServer::Answer, "image/png");
        downloader.get(m_server->url(good), calls.pixmap("good"), {}, calls.error("good"));
        QVERIFY(downloader.isQueued(m_server->url(good)));

        QVERIFY(waitFor([&] { return finished.count() == 1; }));
        QVERIFY(calls.log.contains("good:6"));
        const int timeout = QNetworkReply::TimeoutError;
        for (const QString& path : stalled)
            QCOMPARE(calls.log.count(QStringLiteral("%1:error %2").arg(path).arg(timeout)), 1);
        QCOMPARE(calls.log.size(), 9);
        QVERIFY(waitFor([&] { return m_server->inFlight() == 0; })); // connections were closed
    }

    // Slow is not stalled: bytes arriving keep a download alive past the interval.
    void slowDownloadKeepsGoing()
    {
        ImageDownloader downloader;
        downloader.setStallTimeout(400);
        const QString path = fresh("slow");
        TestHttpServer::Route route;
        route.body = encoded(Qt::magenta, "PNG", QSize(32, 32));
        route.mode = TestHttpServer::Trickle;
        route.chunks = 8;
        route.intervalMs = 100; // 800 ms in all, twice the interval
        m_server->setRoute(path, route);
        Calls calls;
        downloader.get(m_server->url(path), calls.pixmap("slow"), {}, calls.error("slow"));
        QVERIFY(waitFor([&] { return !calls.log.isEmpty(); }));
        QCOMPARE(calls.log, QStringList({"slow:32"}));
    }

    // Slow foreign servers cannot take the slots the service's own pictures need: foreign
    // addresses run at most kMaxRunning - kServiceSlots at once, and the service's start at once.
    void foreignHostsLeaveSlotsForTheService()
    {
        TestHttpServer service;
        QVERIFY(service.listen());
        const QString api = apiUrl();
        setApiUrl(service.url("/v2"));
        auto restore = qScopeGuard([api] { setApiUrl(api); });
        ImageDownloader downloader;
        const QByteArray png = encoded(Qt::blue, "PNG");
        QStringList foreign;
        for (int i = 0; i < ImageDownloader::kMaxRunning; ++i) {
            foreign << fresh("foreign");
            m_server->setRoute(foreign.last(), 200, png, TestHttpServer::Hold, "image/png");
            downloader.get(m_server->url(foreign.last()), [](const QPixmap&) {});
        }
        const int share = ImageDownloader::kMaxRunning - ImageDownloader::kServiceSlots;
        QVERIFY(waitFor([&] { return m_server->inFlight() == share; }));
        Calls calls;
        for (int i = 0; i < ImageDownloader::kServiceSlots; ++i) {
            const QString own = fresh("own");
            service.setRoute(own, 200, encoded(Qt::green, "PNG", QSize(7, 7)), TestHttpServer::Answer, "image/png");
            downloader.get(service.url(own), calls.pixmap(own));
        }
        QVERIFY(waitFor([&] { return calls.log.size() == ImageDownloader::kServiceSlots; }));
        QCOMPARE(m_server->inFlight(), share);
        QCOMPARE(m_server->maxInFlight(), share);
        QVERIFY(downloader.isQueued(m_server->url(foreign.last())));
        m_server->releaseAll();
        QVERIFY(waitFor([&] { return m_server->requestCount(foreign.last()) == 1; }));
        m_server->releaseAll();
    }

    // A server that drips its pictures a byte at a time holds back only those: its ordinary
    // pictures and other servers' pictures are fetched while the drips go on (the downloads'
    // own cut-offs are off, so nothing but the slow lane lets them through). The server never
    // has more connections open than the network layer's six.
    void slowServerHoldsBackOnlyItsOwn_data()
    {
        QTest::addColumn<int>("drips");
        QTest::addColumn<bool>("sameServer");
        QTest::addColumn<int>("ordinary");
        QTest::newRow("eight drips, then the same server's picture") << 8 << true << 1;
        QTest::newRow("five drips, then another server's seven") << 5 << false << 7;
    }
    void slowServerHoldsBackOnlyItsOwn()
    {
        QFETCH(int, drips);
        QFETCH(bool, sameServer);
        QFETCH(int, ordinary);
        TestHttpServer other;
        QVERIFY(other.listen());
        TestHttpServer& second = sameServer ? *m_server : other;
        ImageDownloader downloader;
        downloader.setStallTimeout(0);
        downloader.setDeadline(0);
        downloader.setMinimumRate(0, 0);
        TestHttpServer::Route dripping;
        dripping.body = encoded(Qt::red, "PNG", QSize(64, 64));
        dripping.contentType = "image/png";
        dripping.mode = TestHttpServer::Drip;
        dripping.intervalMs = 200;
        Calls calls;
        QStringList dripped;
        for (int i = 0; i < drips; ++i) {
            dripped << fresh("drip");
            m_server->setRoute(dripped.last(), dripping);
            downloader.get(m_server->url(dripped.last()), calls.pixmap(dripped.last()), {}, calls.error(dripped.last()));
        }
        QStringList plain;
        for (int i = 0; i < ordinary; ++i) {
            plain << fresh("plain");
            second.setRoute(plain.last(), 200, encoded(Qt::green, "PNG", QSize(5, 5)), TestHttpServer::Answer, "image/png");
            downloader.get(second.url(plain.last()), calls.pixmap(plain.last()), {}, calls.error(plain.last()));
        }
        QStringList expected;
        for (const QString& path : qAsConst(plain))
            expected << path + ":5";
        QVERIFY2(waitFor([&] { return calls.log.size() >= ordinary; }, 60000), qPrintable(calls.log.join(", ")));
        QCOMPARE(QSet<QString>(calls.log.cbegin(), calls.log.cend()), QSet<QString>(expected.cbegin(), expected.cend()));
        // The drips still go on, running or waiting.
        QVERIFY(m_server->inFlight() > 0);
        QVERIFY(!downloader.isIdle());
        QVERIFY2(m_server->maxInFlight() <= ImageDownloader::kHostSlots + ImageDownloader::kSlowHostSlots,
                 qPrintable(QString::number(m_server->maxInFlight())));
    }

    // Addresses on this machine or its link are not asked for, unless the service is on the
    // same host; another address of the machine (its network) is.
    void localAddressesNotFetched_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("listenOn");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("fetched");
        const QString here = QStringLiteral("127.0.0.1");
        QTest::newRow("the service's host") << here << "127.0.0.1" << "" << true;
        QTest::newRow("the service's host by name") << "localhost" << "127.0.0.1" << "localhost" << true;
        QTest::newRow("another loopback address") << here << "127.0.0.2" << "" << false;
        QTest::newRow("IPv6 loopback") << here << "::1" << "" << false;
        QTest::newRow("loopback as IPv4-mapped") << here << "127.0.0.2" << "[::ffff:127.0.0.2]" << false;
        QTest::newRow("loopback as IPv4-compatible") << here << "127.0.0.2" << "[::127.0.0.2]" << false;
        QTest::newRow("link-local as IPv4-compatible") << here << "" << "[::169.254.169.254]" << false;
        QTest::newRow("loopback by name") << "127.0.0.3" << "127.0.0.1" << "localhost" << false;
        QTest::newRow("this host") << here << "127.0.0.2" << "0.0.0.0" << false;
        QTest::newRow("link-local, a cloud's metadata") << here << "" << "169.254.169.254" << false;
        QTest::newRow("the machine's network") << here << "network" << "" << true;
    }
    void localAddressesNotFetched()
    {
        QFETCH(QString, service);
        QFETCH(QString, listenOn);
        QFETCH(QString, host);
        QFETCH(bool, fetched);
        const tovi::test::ServiceHostScope serviceHost(service);
        TestHttpServer server;
        if (listenOn == QLatin1String("network")) {
            const QHostAddress found = tovi::test::networkAddress();
            if (found.isNull())
                QSKIP("this machine has no network address besides loopback");
            QVERIFY(server.listen(found));
        } else if (!listenOn.isEmpty()) {
            QVERIFY(server.listen(QHostAddress(listenOn)));
        }
        const QString path = fresh("local");
        server.setRoute(path, 200, encoded(Qt::blue, "PNG", QSize(3, 3)), TestHttpServer::Answer, "image/png");
        QString url = listenOn.isEmpty() ? QStringLiteral("http://%1/latest/meta-data").arg(host) : server.url(path);
        if (!host.isEmpty() && !listenOn.isEmpty())
            url = QStringLiteral("http://%1:%2%3").arg(host).arg(QUrl(url).port()).arg(path);
        ImageDownloader downloader;
        Calls calls;
        QString why;
        downloader.get(url, calls.pixmap("picture"), {}, [&](QNetworkReply::NetworkError code, const QString& text) {
            calls.error("picture")(code, text);
            why = text;
        });
        QVERIFY(waitFor([&] { return !calls.log.isEmpty(); }));
        if (fetched) {
            QCOMPARE(calls.log, QStringList({"picture:3"}));
            return;
        }
        // Refused here, not by a server at the address.
        QCOMPARE(calls.log, QStringList({QStringLiteral("picture:error %1").arg(int(QNetworkReply::ContentAccessDenied))}));
        QCOMPARE(why, LocalAddressGuard::refusal());
        QVERIFY(downloader.recentlyFailed(url));
        QVERIFY(downloader.isIdle());
        QCOMPARE(server.requests(), QStringList());
    }

    // A server that keeps sending a little is cut off by the minimum rate, one that sends fast
    // enough for too long by the deadline: slots are not held for days.
    void slowServersAreCutOff_data()
    {
        QTest::addColumn<int>("chunks");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("deadlineMs");
        // 32 bytes every 150 ms for 30 s: about 200 bytes a second, under the 2000 asked for.
        QTest::newRow("below the minimum rate") << 200 << 150 << 0;
        // 4 KiB every 100 ms for 6 s: fast enough, but longer than the deadline.
        QTest::newRow("past the deadline") << 60 << 100 << 1200;
    }
    void slowServersAreCutOff()
    {
        QFETCH(int, chunks);
        QFETCH(int, intervalMs);
        QFETCH(int, deadlineMs);
        ImageDownloader downloader;
        downloader.setMinimumRate(2000, 800);
        downloader.setDeadline(deadlineMs);
        const QString path = fresh("slow");
        TestHttpServer::Route route;
        route.body = QByteArray(chunks == 200 ? 6400 : 60 * 4096, 'x');
        route.body.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
        route.mode = TestHttpServer::Trickle;
        route.chunks = chunks;
        route.intervalMs = intervalMs;
        m_server->setRoute(path, route);
        Calls calls;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Image download abandoned"));
        downloader.get(m_server->url(path), calls.pixmap("slow"), {}, calls.error("slow"));
        // Cut off, not sent to its end: the time-out is the downloader's own.
        QVERIFY(waitFor([&] { return !calls.log.isEmpty(); }));
        QCOMPARE(calls.log, QStringList({QStringLiteral("slow:error %1").arg(int(QNetworkReply::TimeoutError))}));
        QVERIFY(waitFor([&] { return m_server->inFlight() == 0; }));
    }

    // Pictures are held within the cache's budget, the least recently used going first; one
    // larger than the whole budget is not kept; the large ones go when asked.
    void cacheKeepsWithinBudget()
    {
        const qint64 budget = PixmapCache::budget();
        auto restore = qScopeGuard([budget] { PixmapCache::setBudget(budget); });
        const auto picture = [](int side) {
            QPixmap p(side, side);
            p.fill(Qt::red);
            return p;
        };
        const qint64 cost = PixmapCache::costOf(picture(100));
        QVERIFY(cost >= 100 * 100 * 3);
        PixmapCache::setBudget(0);
        QCOMPARE(PixmapCache::bytes(), 0);
        PixmapCache::setBudget(3 * cost);
        PixmapCache::insert("budget-a", picture(100));
        PixmapCache::insert("budget-b", picture(100));
        PixmapCache::insert("budget-c", picture(100));
        QPixmap out;
        QVERIFY(PixmapCache::find("budget-a", out)); // a is now the most recent
        PixmapCache::insert("budget-d", picture(100));
        QVERIFY(!PixmapCache::find("budget-b", out));
        QVERIFY(PixmapCache::find("budget-a", out));
        QVERIFY(PixmapCache::find("budget-c", out));
        QVERIFY(PixmapCache::find("budget-d", out));
        QCOMPARE(PixmapCache::bytes(), 3 * cost);
        PixmapCache::insert("budget-huge", picture(200));
        QVERIFY(!PixmapCache::find("budget-huge", out));
        QCOMPARE(PixmapCache::bytes(), 3 * cost);

        PixmapCache::setBudget(budget);
        PixmapCache::insert("budget-large", picture(400));
        PixmapCache::insert("budget-small", picture(40));
        PixmapCache::releaseLarge();
        QVERIFY(!PixmapCache::find("budget-large", out));
        QVERIFY(PixmapCache::find("budget-small", out));
        QVERIFY(PixmapCache::find("budget-a", out));
    }

    // A picture asked for at the size it is shown is decoded at that size and never kept whole;
    // the next caller at that size gets it at once, and its header size is remembered.
    void fittedPicturesAreNotKeptWhole()
    {
        ImageDownloader downloader;
        const QString path = fresh("fitted");
        m_server->setRoute(path, 200, encoded(Qt::darkGreen, "PNG", QSize(1600, 1200)), TestHttpServer::Answer,
                           "image/png");
        const QString url = m_server->url(path);
        QPixmap first;
        QPixmap second;
        QVERIFY(downloader.getFitted(url, QSize(200, 200), [&](const QPixmap& p) { first = p; }).isNull());
        QVERIFY(downloader.getFitted(url, QSize(100, 40), [&](const QPixmap& p) { second = p; }).isNull());
        QVERIFY(waitFor([&] { return !first.isNull() && !second.isNull(); }));
        QCOMPARE(first.size(), QSize(200, 150));
        QCOMPARE(second.size(), QSize(53, 40));
        QCOMPARE(m_server->requestCount(path), 1);
        QPixmap whole;
        QVERIFY(!PixmapCache::find(url, whole));
        QCOMPARE(downloader.pictureSize(url), QSize(1600, 1200));
        QCOMPARE(downloader.getFitted(url, QSize(200, 200), [](const QPixmap&) {}).size(), QSize(200, 150));
        QCOMPARE(m_server->requestCount(path), 1);
        // Asked for whole later: downloaded again, kept whole.
        QPixmap full;
        downloader.get(url, [&](const QPixmap& p) { full = p; });
        QVERIFY(waitFor([&] { return !full.isNull(); }));
        QCOMPARE(full.size(), QSize(1600, 1200));
    }

    void exifFromJpeg_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("software");
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("little endian") << jpegWithExif(tiffBlock(true, "Cam X 1.0", "2021:03:04 05:06:07"))
                                       << "Cam X 1.0" << QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7));
        QTest::newRow("big endian") << jpegWithExif(tiffBlock(false, "Tovi 0.1", "1999:12:31 23:59:58"))
                                    << "Tovi 0.1" << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58));
        QTest::newRow("unparsable date") << jpegWithExif(tiffBlock(true, "Snap 2.0", "yesterday"))
                                         << "Snap 2.0" << QDateTime();
        QTest::newRow("Exif IFD past the end")
            << jpegWithExif(tiffBlock(true, "Snap 2.0", "2021:03:04 05:06:07", true))
                                               << "Snap 2.0" << QDateTime();
        QTest::newRow("JPEG without EXIF") << encoded(Qt::gray, "JPEG") << QString() << QDateTime();
        QTest::newRow("PNG") << encoded(Qt::gray, "PNG") << QString() << QDateTime();
    }
    void exifFromJpeg()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, software);
        QFETCH(QDateTime, date);
        const QString path = fresh("exif");
        m_server->setRoute(path, 200, body);
        const QString url = m_server->url(path);

        ImageDownloader downloader;
        QSignalSpy finished(&downloader, &ImageDownloader::downloadingFinished);
        QList<JpgExif> got;
        Calls calls;
        // A plain registration and one with EXIF share the download.
        downloader.get(url, calls.pixmap("plain"));
        const auto immediate = downloader.getWithExif(
            "exif:" + path, url, [&](const QPixmap& p, const JpgExif& e) {
                QVERIFY(!p.isNull());
                got << e;
            });
        QVERIFY(immediate.first.isNull());
        QVERIFY(waitFor([&] { return finished.count() == 1; }));
        QCOMPARE(m_server->requestCount(path), 1);
        QCOMPARE(got.size(), 1);
        QCOMPARE(calls.log.size(), 1);
        QCOMPARE(got[0].software, software);
        QCOMPARE(got[0].date, date);
        if (date.isValid())
            QCOMPARE(got[0].date.timeSpec(), Qt::LocalTime);

        // The picture is cached but its record is not (callers store it): downloaded again.
        got.clear();
        downloader.getWithExif("exif:" + path, url, [&](const QPixmap&, const JpgExif& e) { got << e; });
        QVERIFY(waitFor([&] { return finished.count() == 2; }));
        QCOMPARE(m_server->requestCount(path), 2);
        QCOMPARE(got.size(), 1);

        // Both cached: answered at once.
        PixmapCache::insertExif("exif:" + path, got[0]);
        const auto cached = downloader.getWithExif("exif:" + path, url, [&](const QPixmap&, const JpgExif&) {
            QFAIL("called for a cached picture");
        });
        QVERIFY(!cached.first.isNull());
        QCOMPARE(cached.second.software, software);
        QCOMPARE(m_server->requestCount(path), 2);
    }

    void destroyedWhileDownloading()
    {
        const QString path = fresh("held");
        m_server->setRoute(path, 200, encoded(Qt::red, "PNG"), TestHttpServer::Hold);
        Calls calls;
        auto downloader = std::make_unique<ImageDownloader>();
        downloader->get(m_server->url(path), calls.pixmap("a"), {}, calls.error("a"));
        QVERIFY(waitFor([&] { return m_server->inFlight() == 1; }));
        downloader.reset();
        QVERIFY(waitFor([&] { return m_server->inFlight() == 0; }));
        QTest::qWait(50);
        QVERIFY(calls.log.isEmpty());
    }

    // Pictures and posters are asked for as they are sent; an answer compressed all the same is
    // refused at its headers, before any of it is inflated or held: a small picture as much as a
    // bomb of 256 MiB from under 2 MB on the wire.
    void compressedAnswersAreRefused_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("poster");
        const QByteArray png = encoded(Qt::green, "PNG", QSize(40, 30));
        const QByteArray bomb = tovi::test::zlibBomb(256LL << 20);
        QTest::newRow("gzip picture") << QByteArray("gzip") << tovi::test::gzipOf(png) << false;
        QTest::newRow("deflate picture") << QByteArray("deflate") << tovi::test::zlibOf(png) << false;
        QTest::newRow("deflate bomb") << QByteArray("deflate") << bomb << false;
        QTest::newRow("deflate bomb as a poster") << QByteArray("Deflate") << bomb << true;
    }
    void compressedAnswersAreRefused()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(bool, poster);
        const QString path = fresh("compressed");
        TestHttpServer::Route route;
        route.body = body;
        route.contentType = "image/png";
        route.headers = "Content-Encoding: " + encoding + "\r\n";
        m_server->setRoute(path, route);
        const QString url = m_server->url(path);

        ImageDownloader downloader;
        QSignalSpy finished(&downloader, &ImageDownloader::downloadingFinished);
        QSignalSpy urlFinished(&downloader, &ImageDownloader::urlFinished);
        Calls calls;
        QString errorText;
        const auto onError = [&](QNetworkReply::NetworkError code, const QString& text) {
            calls.log << QStringLiteral("error %1").arg(int(code));
            errorText = text;
        };
        qint64 mostReceived = 0;
        if (poster)
            downloader.getFitted(url, QSize(320, 180), calls.pixmap("poster"), onError);
        else
            downloader.get(url, calls.pixmap("picture"), [&](qint64 received, qint64) {
                mostReceived = std::max(mostReceived, received);
            }, onError);
        QVERIFY(waitFor([&] { return finished.count() == 1; }, 30000));
        QVERIFY2(mostReceived <= body.size(), qPrintable(QString::number(mostReceived)));
        QCOMPARE(calls.log, QStringList({QStringLiteral("error %1").arg(int(QNetworkReply::UnknownContentError))}));
        QVERIFY2(errorText.contains("compressed"), qPrintable(errorText));
        QVERIFY(urlFinished.at(0).at(1).toByteArray().isEmpty());
        QVERIFY(downloader.recentlyFailed(url));
        QCOMPARE(m_server->requestHeader(path, "Accept-Encoding"), QByteArray("identity"));
    }

    // An answer without end is cut off at the cap, with no more than the cap held: the server
    // got to send the cap and what the sockets and the network thread's read-ahead hold, no
    // more, however fast it sends.
    void endlessAnswerStopsAtTheCap()
    {
        const qint64 cap = 8LL << 20;
        const QString path = fresh("endless");
        TestHttpServer::Route route;
        route.mode = TestHttpServer::Endless;
        route.body = QByteArray(256 * 1024, 'x');
        route.body.replace(0, 8, QByteArray("\x89PNG\r\n\x1a\n", 8));
        m_server->setRoute(path, route);
        Downloader downloader;
        downloader.setMaximumBytes(cap);
        QByteArray output;
        qint64 mostHeld = 0;
        QSignalSpy finished(&downloader, &Downloader::finished);
        QSignalSpy error(&downloader, &Downloader::error);
        connect(&downloader, &Downloader::updateProgress, this, [&] { mostHeld = std::max<qint64>(mostHeld, output.size()); });
        downloader.get(QUrl(m_server->url(path)), &output);
        QVERIFY(finished.wait(30000));
        QCOMPARE(downloader.errorCode(), QNetworkReply::UnknownContentError);
        QCOMPARE(error.count(), 1);
        QVERIFY(output.isEmpty());
        QVERIFY2(mostHeld <= cap, qPrintable(QString::number(mostHeld)));
        // What loopback sockets buffer between the two ends is a few megabytes.
        const qint64 sent = m_server->sentBytes(path);
        qInfo() << "endless answer: the server sent" << sent / 1024 << "KiB for a cap of" << cap / 1024 << "KiB";
        QVERIFY2(sent <= cap + (16LL << 20), qPrintable(QString::number(sent)));
        QCOMPARE(m_server->requestHeader(path, "Accept-Encoding"), QByteArray("identity"));
    }

    // An answer whose head does not end (header lines without end, one line without end,
    // interim answers without end) or is far too large: the download fails at the head's bound,
    // its connection closed at once, so the server stops sending while what it got to send
    // stays within the bound and what the sockets hold. After it the same server's picture
    // comes.
    void endlessHeadIsCutOff_data()
    {
        QTest::addColumn<int>("kind");
        const auto heads = TestHttpServer::hostileHeads(encoded(Qt::red, "PNG"));
        for (int i = 0; i < heads.size(); ++i)
            QTest::newRow(qPrintable(heads.at(i).first)) << i;
    }
    void endlessHeadIsCutOff()
    {
        QFETCH(int, kind);
        const QString path = fresh("head");
        m_server->setRoute(path, TestHttpServer::hostileHeads(encoded(Qt::red, "PNG")).at(kind).second);
        const QString picture = fresh("after");
        m_server->setRoute(picture, 200, encoded(Qt::green, "PNG", QSize(7, 7)), TestHttpServer::Answer, "image/png");
        ImageDownloader downloader;
        Calls calls;
        QString why;
        const auto onError = [&](QNetworkReply::NetworkError code, const QString& text) {
            calls.error("head")(code, text);
            why = text;
        };
        downloader.get(m_server->url(path), calls.pixmap("head"), {}, onError);
        QVERIFY(waitFor([&] { return !calls.log.isEmpty(); }));
        QCOMPARE(calls.log, QStringList({QStringLiteral("head:error %1").arg(int(QNetworkReply::ProtocolFailure))}));
        QVERIFY2(why.contains("head") || why.contains("field"), qPrintable(why));
        // The connection is closed: the server stops.
        QVERIFY(waitFor([&] { return m_server->openEndless(path) == 0; }));
        const qint64 sent = m_server->sentBytes(path);
        QVERIFY2(sent <= BoundedHttpReply::kMaxHeadBytes + (16LL << 20), qPrintable(QString::number(sent)));
        downloader.get(m_server->url(picture), calls.pixmap("after"), {}, calls.error("after"));
        QVERIFY(waitFor([&] { return calls.log.size() == 2; }));
        QCOMPARE(calls.log.last(), QString("after:7"));
    }

    // Answers of other servers as they frame their bodies, read by the download's own client:
    // what arrives is the body, and an answer cut short or framed wrongly fails (its bytes are
    // then whatever had come).
    void answersAsServersFrameThem_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("error");
        const QByteArray body = encoded(Qt::blue, "PNG", QSize(9, 9));
        QByteArray chunked;
        for (int at = 0; at < body.size(); at += 50)
            chunked += QByteArray::number(qMin(50, body.size() - at), 16) + ";name=value\r\n" + body.mid(at, 50)
                       + "\r\n";
        const QByteArray ok("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n");
        const QByteArray length = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        const QByteArray inChunks = ok + "Transfer-Encoding: chunked\r\n\r\n";
        QTest::newRow("with its length") << ok + length + "\r\n" + body << body << 0;
        QTest::newRow("in chunks, with a trailer")
            << inChunks + chunked + "0\r\nX-Checked: yes\r\n\r\n" << body << 0;
        QTest::newRow("until the connection ends") << ok + "\r\n" + body << body << 0;
        QTest::newRow("after an interim answer")
            << "HTTP/1.1 100 Continue\r\n\r\n" + ok + length + "\r\n" + body << body << 0;
        QTest::newRow("lines ending in LF alone")
            << QByteArray(ok + length).replace("\r\n", "\n") + "X-Folded: one\n two\n\n" + body << body << 0;
        const int closed = QNetworkReply::RemoteHostClosedError;
        const int protocol = QNetworkReply::ProtocolFailure;
        const QByteArray half = body.left(body.size() / 2);
        QTest::newRow("cut short of its length") << ok + length + "\r\n" + half << QByteArray() << closed;
        QTest::newRow("cut short in its chunks") << inChunks + chunked << QByteArray() << closed;
        QTest::newRow("a chunk of no size") << inChunks + "zz\r\n" + body << QByteArray() << protocol;
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << QByteArray() << protocol;
        QTest::newRow("a length that is no number")
            << ok + "Content-Length: many\r\n\r\n" + body << QByteArray() << protocol;
        QTest::newRow("no body after 204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << QByteArray() << 0;
    }
    void answersAsServersFrameThem()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, body);
        QFETCH(int, error);
        const QString path = fresh("framed");
        TestHttpServer::Route route;
        route.mode = TestHttpServer::Raw;
        route.body = answer;
        m_server->setRoute(path, route);
        Downloader downloader;
        QByteArray output;
        QSignalSpy finished(&downloader, &Downloader::finished);
        downloader.get(QUrl(m_server->url(path)), &output);
        QVERIFY(finished.wait(30000));
        QCOMPARE(int(downloader.errorCode()), error);
        if (error == 0)
            QCOMPARE(output, body);
    }

    // A head that comes a line at a time, for longer than the head's time-out: the download
    // fails then, even without a stall time-out of its own, and its connection closes.
    void slowHeadTimesOut()
    {
        const QString path = fresh("slow-head");
        TestHttpServer::Route route;
        route.mode = TestHttpServer::DripRaw;
        route.body = "HTTP/1.1 200 OK\r\n" + QByteArray("X-Slow: 1\r\n").repeated(1000);
        route.dripBytes = 11;
        route.intervalMs = 100;
        m_server->setRoute(path, route);
        BoundedNetworkManager manager;
        manager.setHeadTimeout(1500);
        Downloader downloader(&manager);
        QByteArray output;
        QSignalSpy finished(&downloader, &Downloader::finished);
        QSignalSpy error(&downloader, &Downloader::error);
        downloader.get(QUrl(m_server->url(path)), &output);
        QVERIFY(waitFor([&] { return m_server->inFlight() == 1; }));
        QVERIFY(finished.wait(30000));
        QCOMPARE(downloader.errorCode(), QNetworkReply::TimeoutError);
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.at(0).at(1).toString(), QString("No answer within 1.5 s"));
        QVERIFY(waitFor([&] { return m_server->inFlight() == 0; }));
    }

    void downloaderOnItsOwn()
    {
        const QString path = fresh("plain");
        m_server->setRoute(path, 200, "0123456789");
        Downloader downloader;
        QByteArray output;
        QSignalSpy finished(&downloader, &Downloader::finished);
        QSignalSpy progress(&downloader, &Downloader::updateProgress);
        QSignalSpy error(&downloader, &Downloader::error);
        downloader.get(QUrl(m_server->url(path)), &output);
        QVERIFY(finished.wait());
        QCOMPARE(output, QByteArray("0123456789"));
        QCOMPARE(error.count(), 0);
        QCOMPARE(downloader.errorCode(), QNetworkReply::NoError);
        QVERIFY(progress.count() >= 1);
        QCOMPARE(progress.last().at(0).toLongLong(), 10);
    }

    void globalsOwnsOne()
    {
        Globals& globals = Globals::instance();
        QPointer<ImageDownloader> shared = globals.imageDownloader();
        QVERIFY(shared);
        QCOMPARE(globals.imageDownloader(), shared.data());
        QVERIFY(!shared->parent());
        globals.shutdown();
        QVERIFY(shared.isNull());
    }
};

TOVI_TEST_MAIN(TestImageDownloader)
#include "tst_imagedownloader.moc"
