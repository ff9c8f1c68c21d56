#include "CommentsFixture.h"
#include "ComposerTestSupport.h"
#include "FifoWatch.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "comments/CommentAudioLabel.h"
#include "comments/CommentMarkup.h"
#include "comments/CommentVideoLabel.h"
#include "comments/MediaFileCache.h"
#include "entities/CommentFile.h"
#include "comments/SafeTextDocument.h"
#include "core/Globals.h"
#include "widgets/ImageDownloader.h"
#include "widgets/LocalAddressGuard.h"
#include "widgets/PixmapCache.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

QSizeF layOut(const QString& html)
{
    SafeTextDocument document;
    document.setTextWidth(600);
    document.setHtml(html);
    const QSizeF size = document.size();
    QImage canvas(600, int(std::min(2000.0, size.height())) + 1, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    document.drawContents(&painter);
    return size;
}

QByteArray pngOf(const QSize& size)
{
    return tovi::test::pngOf(size, Qt::blue);
}

// The header of a BMP of width × height: enough for a reader to tell its size.
QByteArray bmpHeader(int width, int height)
{
    QByteArray bytes(54, '\0');
    bytes[0] = 'B';
    bytes[1] = 'M';
    auto put32 = [&](int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    put32(2, 54 + 16);
    put32(10, 54);
    put32(14, 40);
    put32(18, quint32(width));
    put32(22, quint32(height));
    qToLittleEndian<quint16>(1, bytes.data() + 26);
    qToLittleEndian<quint16>(24, bytes.data() + 28);
    return bytes + QByteArray(16, '\0');
}

// The gzip form of `bytes` (what a compressed SVG is).
} // namespace

// Comment markup comes from other people: nothing in it may make the program read the user's
// files. A FIFO stands for a file whose reading hangs (and tells when it is opened), a local PNG
// for one whose reading shows.
class TestSafeMarkup : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_fifo;
    QString m_png;
    std::unique_ptr<FifoWatch> m_watch;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fifo = m_dir.filePath("fifo");
        m_png = m_dir.filePath("big.png");
        m_watch = std::make_unique<FifoWatch>(m_fifo);
        QVERIFY(m_watch->isCreated());
        QVERIFY(tovi::test::writeFile(m_png, pngOf(QSize(300, 300))));
        // Relative names resolve against the working folder.
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    void cleanupTestCase() { m_watch.reset(); }

    // The fixture itself: a plain document does read the picture, and the FIFO tells a read.
    void aPlainDocumentReadsFiles()
    {
        QTextDocument document;
        document.setHtml(QStringLiteral("<img src=\"%1\">").arg(m_png));
        QVERIFY(document.size().height() >= 300);
        QFile fifo(m_fifo);
        const int before = m_watch->reads();
        QVERIFY(fifo.open(QIODevice::ReadOnly));
        fifo.readAll();
        QVERIFY(QTest::qWaitFor([&] { return m_watch->reads() > before; }, 2000));
    }

    void hostileMarkup_data()
    {
        QTest::addColumn<QString>("text");
        const QString fifo = m_dir.filePath("fifo");
        const QString png = m_dir.filePath("big.png");
        const QMap<QString, QString> names{{"FIFO path", fifo},
                                          {"FIFO file URL", QUrl::fromLocalFile(fifo).toString()},
                                          {"FIFO relative name", "fifo"},
                                          {"PNG path", png},
                                          {"PNG file URL", QUrl::fromLocalFile(png).toString()},
                                          {"PNG relative name", "big.png"}};
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            const QString& name = it.value();
            QTest::addRow("img, %s", qPrintable(it.key()))
                << QStringLiteral("<div data-uid=\"a\">x<img src=\"%1\"></div><div>y</div>").arg(name);
            QTest::addRow("CSS background, %s", qPrintable(it.key()))
                << QStringLiteral("<div style=\"background-image: url('%1')\">x<span style=\"background:url(%1)\">y</span></div>")
                       .arg(name);
            QTest::addRow("background attributes, %s", qPrintable(it.key()))
                << QStringLiteral("<body background=\"%1\"><table background=\"%1\"><tr><td background=\"%1\">x</td></tr>"
                                  "</table><div>y</div></body>")
                       .arg(name);
            QTest::addRow("style sheet, %s", qPrintable(it.key()))
                << QStringLiteral("<link rel=\"stylesheet\" href=\"%1\"><style>@import url(%1); div { background: url(%1) }"
                                  "</style><div>x</div>")
                       .arg(name);
            QTest::addRow("caption, %s", qPrintable(it.key()))
                << QStringLiteral("<div class=\"bu-image-wrapper\" data-uid=\"i\"><img class=\"bu-image\" data-id=\"1\" "
                                  "src=\"%1\" /><div class=\"bu-image-comment\">c <img src=\"%1\"></div></div>")
                       .arg(name);
        }
        QTest::newRow("data URL") << QStringLiteral("<div>x<img src=\"data:image/png;base64,%1\"></div>")
                                         .arg(QString::fromLatin1(pngOf(QSize(300, 300)).toBase64()));
        QTest::newRow("qrc picture") << "<div>x<img src=\"qrc:/assets/images/tick.svg\"><img src=\":/assets/images/tick.svg\"></div>";
    }
    void hostileMarkup()
    {
        QFETCH(QString, text);
        const int reads = m_watch->reads();
        CommentsFixture f;
        f.load({CommentsFixture::comment(1, 1, text, {{"comment_files", QJsonArray{CommentsFixture::file(1, "a.png", false)}}})});
        for (const CommentItem& item : f.sections()) {
            QVERIFY2(!item.html.contains("fifo") && !item.html.contains("big.png") && !item.html.contains("data:"),
                     qPrintable(item.html));
            QVERIFY(layOut(item.html).height() < 150);
        }
        // Laid out as it came, too: the document itself refuses.
        QVERIFY(layOut(text).height() < 150);
        QVERIFY(layOut(CommentMarkup::reduce(text)).height() < 150);
        QCOMPARE(SafeTextDocument::plainText(text).contains(QChar(QChar::ObjectReplacementCharacter)),
                 text.contains("<img"));
        QCOMPARE(m_watch->reads(), reads);
    }

    // Web pictures come through the shared downloader and are laid out when they arrive.
    void webPicturesArrive()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/p.png", 200, pngOf(QSize(200, 120)), TestHttpServer::Answer, "image/png");
        SafeTextDocument document;
        QSignalSpy loaded(&document, &SafeTextDocument::imageLoaded);
        document.setHtml(QStringLiteral("<p>x</p><img src=\"%1\">").arg(server.url("/p.png")));
        const qreal before = document.size().height();
        QVERIFY(before < 100);
        QVERIFY(loaded.wait(10000));
        QVERIFY2(document.size().height() >= 120 + 2,
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(document.size().height())));
        QCOMPARE(server.requestCount("/p.png"), 1);
        // A second document takes it from the cache.
        SafeTextDocument again;
        again.setHtml(QStringLiteral("<img src=\"%1\">").arg(server.url("/p.png")));
        QVERIFY(again.size().height() >= 120);
        QCOMPARE(server.requestCount("/p.png"), 1);
    }

    // The shared downloader fetches web addresses only; nothing else is read.
    void downloaderRefusesOtherSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file URL of a FIFO") << QUrl::fromLocalFile(m_dir.filePath("fifo")).toString();
        QTest::newRow("path of a FIFO") << m_dir.filePath("fifo");
        QTest::newRow("relative name") << "fifo";
        QTest::newRow("file URL of a PNG") << QUrl::fromLocalFile(m_dir.filePath("big.png")).toString();
        QTest::newRow("qrc") << "qrc:/assets/images/tick.svg";
        QTest::newRow("data") << "data:image/png;base64," + QString::fromLatin1(pngOf(QSize(8, 8)).toBase64());
        QTest::newRow("ftp") << "ftp://127.0.0.1:9/x.png";
    }
    void downloaderRefusesOtherSchemes()
    {
        QFETCH(QString, url);
        const int reads = m_watch->reads();
        ImageDownloader downloader;
        bool gotPixmap = false;
        int errorCode = -1;
        const QPixmap now = downloader.get(
            url, [&](const QPixmap&) { gotPixmap = true; }, {},
            [&](QNetworkReply::NetworkError code, const QString&) { errorCode = code; });
        QVERIFY(now.isNull());
        QVERIFY(QTest::qWaitFor([&] { return errorCode != -1; }, 5000));
        QCOMPARE(errorCode, int(QNetworkReply::ProtocolUnknownError));
        QVERIFY(!gotPixmap);
        QVERIFY(!downloader.isQueued(url));
        QTest::qWait(50);
        QCOMPARE(m_watch->reads(), reads);
    }

    // Players take only web addresses: a file, medium or voice address of another scheme plays
    // nothing and reads nothing.
    void playersTakeWebAddressesOnly_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file URL of a FIFO") << QUrl::fromLocalFile(m_dir.filePath("fifo")).toString();
        QTest::newRow("path of a FIFO") << m_dir.filePath("fifo");
        QTest::newRow("relative name") << "fifo";
        QTest::newRow("ftp") << "ftp://127.0.0.1:9/v.mp4";
        QTest::newRow("data") << "data:video/mp4;base64,AAAA";
    }
    void playersTakeWebAddressesOnly()
    {
        QFETCH(QString, url);
        const int reads = m_watch->reads();
        CommentVideoLabel video(url, 1, QDateTime(), nullptr);
        video.startPlay();
        QVERIFY(!video.player());

        CommentFile file;
        QJsonObject json = CommentsFixture::file(5, "voice.ogg", true, url);
        file.fromJson(json);
        CommentAudioLabel voice;
        voice.setFile(&file);
        QVERIFY(voice.url().isEmpty());
        voice.onPlayPauseButton();
        voice.onCurrentPositionChanged(500);
        QVERIFY(!voice.player());

        QString error;
        bool called = false;
        QObject context;
        MediaFileCache::instance().fetch(url, MediaFileCache::Kind::Video, &context, [&](const QString& path, const QString& why) {
            called = path.isEmpty();
            error = why;
        });
        QVERIFY(!called);
        QVERIFY(QTest::qWaitFor([&] { return called; }, 3000));
        QVERIFY(!error.isEmpty());
        QTest::qWait(50);
        QCOMPARE(m_watch->reads(), reads);
    }

    // A link opens only as a web address with a host, or a mail address; the anchor of any other
    // keeps its text and loses its address.
    void openableLinks_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("openable");
        QTest::newRow("https") << "https://example.test/a?b=1#c" << true;
        QTest::newRow("upper-case http") << "HTTP://EXAMPLE.TEST/" << true;
        QTest::newRow("non-Latin path") << QString::fromUtf8("https://ru.example.test/wiki/Москва") << true;
        QTest::newRow("brackets in the query") << "https://example.test/?a[]=1" << true;
        QTest::newRow("IPv4 with port") << "http://10.0.0.2:8080/x" << true;
        QTest::newRow("mail") << "mailto:ann@example.test?subject=Hi" << true;
        QTest::newRow("script as a path") << "http:javascript:alert(8)" << false;
        QTest::newRow("three slashes") << "http:///etc/passwd" << false;
        QTest::newRow("one slash") << "http:/etc/passwd" << false;
        QTest::newRow("no slash") << "https:evil.test" << false;
        QTest::newRow("empty host, port") << "http://:80/x" << false;
        QTest::newRow("mail with a host") << "mailto://evil.test/x" << false;
        QTest::newRow("mail without recipient") << "mailto:" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(8)" << false;
    }
    void openableLinks()
    {
        QFETCH(QString, href);
        QFETCH(bool, openable);
        QCOMPARE(CommentMarkup::isOpenableLink(href), openable);
        QCOMPARE(CommentMarkup::openableUrl(href).isEmpty(), !openable);
        const QString written = CommentMarkup::reduce(QStringLiteral("<a href=\"%1\">the text</a>").arg(href.toHtmlEscaped()));
        QCOMPARE(written.contains(QLatin1String("href=")), openable);
        QVERIFY(written.contains(QLatin1String(">the text</a>")));
    }

    // Only PNG, JPEG and GIF are decoded, chosen by their first bytes, and only within the pixel
    // cap read from their own header: other formats (which inflate, or open the files they
    // name, while a plugin merely measures them) are refused and logged, whatever the server
    // calls them.
    void downloadedPicturesByMagicBytes_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QSize>("decoded");
        const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                               "width=\"8\" height=\"8\">";
        QTest::newRow("SVG naming a FIFO")
            << svg + "<image x=\"0\" y=\"0\" width=\"8\" height=\"8\" xlink:href=\"" + m_fifo.toUtf8() + "\"/></svg>"
            << QByteArray("image/svg+xml") << QSize();
        QTest::newRow("compressed SVG")
            << tovi::test::gzipOf(svg + "<rect width=\"8\" height=\"8\" fill=\"red\"/>" + QByteArray(200000, ' ') + "</svg>")
            << QByteArray("image/svg+xml") << QSize();
        QTest::newRow("XPM") << QByteArray("/* XPM */\nstatic char * x[] = {\"2 2 1 1\", \". c #ff0000\", \"..\", \"..\"};\n")
                             << QByteArray("image/png") << QSize();
        QTest::newRow("BMP") << bmpHeader(4, 4) << QByteArray("image/png") << QSize();
        QByteArray png = pngOf(QSize(8, 8));
        qToBigEndian<quint32>(100000, png.data() + 16);
        qToBigEndian<quint32>(100000, png.data() + 20);
        QTest::newRow("PNG header of 100000 x 100000") << png << QByteArray("image/png") << QSize();
        QByteArray jpeg("\xff\xd8\xff\xc0\x00\x11\x08\xea\x60\xea\x60\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 21);
        QTest::newRow("JPEG frame of 60000 x 60000") << jpeg + QByteArray(64, '\0') << QByteArray("image/jpeg") << QSize();
        QTest::newRow("GIF screen of 65535 x 65535")
            << QByteArray("GIF89a\xff\xff\xff\xff\x00\x00\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 29)
            << QByteArray("image/gif") << QSize();
        QTest::newRow("PNG served as a JPEG") << pngOf(QSize(9, 5)) << QByteArray("image/jpeg") << QSize(9, 5);
    }
    void downloadedPicturesByMagicBytes()
    {
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(QSize, decoded);
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/picture", 200, body, TestHttpServer::Answer, contentType);
        const int reads = m_watch->reads();
        if (!decoded.isValid())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ImageDownloader: picture refused"));
        ImageDownloader downloader;
        QSignalSpy finished(&downloader, &ImageDownloader::urlFinished);
        QPixmap picture;
        downloader.get(server.url("/picture"), [&](const QPixmap& pixmap) { picture = pixmap; });
        QVERIFY(finished.wait(10000));
        QCOMPARE(picture.isNull(), !decoded.isValid());
        if (decoded.isValid())
            QCOMPARE(picture.size(), decoded);
        QTest::qWait(50);
        QCOMPARE(m_watch->reads(), reads);
        const QPixmap again = ImageDownloader::decodeBounded(body);
        QCOMPARE(again.isNull(), !decoded.isValid());
        QCOMPARE(m_watch->reads(), reads);
    }

    // A body past 64 MiB is abandoned; a picture of more pixels than allowed is not decoded.
    void downloaderBounds()
    {
        TestHttpServer server;
        QVERIFY(server.listen());
        server.setRoute("/huge.png", 200, QByteArray(ImageDownloader::kMaxBytes + 1024, 'x'));
        server.setRoute("/wide.bmp", 200, bmpHeader(20000, 20000), TestHttpServer::Answer, "image/bmp");
        server.setRoute("/fine.png", 200, pngOf(QSize(40, 30)), TestHttpServer::Answer, "image/png");
        ImageDownloader downloader;
        QSignalSpy finished(&downloader, &ImageDownloader::urlFinished);

        int hugeError = -1;
        bool hugePixmap = false;
        downloader.get(server.url("/huge.png"), [&](const QPixmap&) { hugePixmap = true; }, {},
                       [&](QNetworkReply::NetworkError code, const QString&) { hugeError = code; });
        bool widePixmap = false;
        downloader.get(server.url("/wide.bmp"), [&](const QPixmap&) { widePixmap = true; });
        QPixmap fine;
        downloader.get(server.url("/fine.png"), [&](const QPixmap& pixmap) { fine = pixmap; });
        QVERIFY(QTest::qWaitFor([&] { return finished.count() == 3; }, 20000));
        QCOMPARE(hugeError, int(QNetworkReply::UnknownContentError));
        QVERIFY(!hugePixmap);
        QVERIFY(!widePixmap);
        QCOMPARE(fine.size(), QSize(40, 30));
        QVERIFY(ImageDownloader::decodeBounded(bmpHeader(20000, 20000)).isNull());
        QCOMPARE(ImageDownloader::decodeBounded(pngOf(QSize(12, 7))).size(), QSize(12, 7));
    }

    // Videos and voice messages are asked for as they are sent; one that comes compressed all
    // the same is refused at its headers, before any of it is inflated or written: a small clip
    // as much as a bomb of 64 MiB from under half a megabyte.
    void compressedMediaIsRefused_data()
    {
        QTest::addColumn<QByteArray>("encoding");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QByteArray clip("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2", 24);
        clip += QByteArray(4096, '\0');
        QTest::newRow("gzip video") << QByteArray("gzip") << tovi::test::gzipOf(clip) << int(MediaFileCache::Kind::Video);
        QTest::newRow("deflate voice message") << QByteArray("deflate") << tovi::test::zlibOf(clip)
                                               << int(MediaFileCache::Kind::Voice);
        QTest::newRow("deflate bomb video") << QByteArray("deflate") << tovi::test::zlibBomb(64LL << 20)
                                            << int(MediaFileCache::Kind::Video);
    }
    void compressedMediaIsRefused()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, body);
        QFETCH(int, kind);
        TestHttpServer server;
        QVERIFY(server.listen());
        TestHttpServer::Route route;
        route.body = body;
        route.contentType = "video/mp4";
        route.headers = "Content-Encoding: " + encoding + "\r\n";
        server.setRoute("/clip.mp4", route);
        const QString url = server.url("/clip.mp4");
        MediaFileCache::instance().clear();
        const qint64 before = MediaFileCache::instance().totalBytes();
        bool called = false;
        QString path;
        QString error;
        QObject context;
        MediaFileCache::instance().fetch(url, MediaFileCache::Kind(kind), &context, [&](const QString& p, const QString& why) {
            called = true;
            path = p;
            error = why;
        });
        QVERIFY(QTest::qWaitFor([&] { return called; }, 30000));
        QCOMPARE(server.requestHeader("/clip.mp4", "Accept-Encoding"), QByteArray("identity"));
        QVERIFY(path.isEmpty());
        QVERIFY2(error.contains("compressed"), qPrintable(error));
        QVERIFY(MediaFileCache::instance().cachedPath(url).isEmpty());
        QCOMPARE(MediaFileCache::instance().totalBytes(), before);
    }

    // A voice or video address on this machine or its link is not fetched, nor followed there by
    // a redirect, unless the service is on that host; the machine's network is. Each server
    // says what it was asked.
    void localMediaNotFetched_data()
    {
        QTest::addColumn<QString>("service");
        // Where the address points: the first server's address, or a host written instead
        // (with that server's port).
        QTest::addColumn<QString>("listenOn");
        QTest::addColumn<QString>("host");
        // Where the first server redirects: the second server's address, or "" for no redirect.
        QTest::addColumn<QString>("redirectTo");
        QTest::addColumn<QString>("redirectHost");
        QTest::addColumn<bool>("fetched");
        const QString here = QStringLiteral("127.0.0.1");
        QTest::newRow("the service's host") << here << here << "" << "" << "" << true;
        QTest::newRow("another loopback address") << here << "127.0.0.2" << "" << "" << "" << false;
        QTest::newRow("IPv6 loopback") << here << "::1" << "" << "" << "" << false;
        QTest::newRow("loopback as IPv4-mapped") << here << "127.0.0.2" << "[::ffff:127.0.0.2]" << "" << "" << false;
        QTest::newRow("loopback as IPv4-compatible") << here << "127.0.0.2" << "[::127.0.0.2]" << "" << "" << false;
        QTest::newRow("the service's host by name") << "localhost" << here << "localhost" << "" << "" << true;
        QTest::newRow("loopback by name") << "127.0.0.3" << here << "localhost" << "" << "" << false;
        // A connection to 0.0.0.0 reaches 127.0.0.1.
        QTest::newRow("this host") << "127.0.0.3" << here << "0.0.0.0" << "" << "" << false;
        QTest::newRow("link-local, a cloud's metadata") << here << "" << "169.254.169.254" << "" << "" << false;
        QTest::newRow("the machine's network") << here << "network" << "" << "" << "" << true;
        QTest::newRow("redirect on the service's host") << here << here << "" << here << "" << true;
        QTest::newRow("redirect to another loopback address") << here << here << "" << "127.0.0.2" << "" << false;
        QTest::newRow("redirect to IPv6 loopback") << here << here << "" << "::1" << "" << false;
        QTest::newRow("redirect to loopback by name") << "127.0.0.2" << "127.0.0.2" << "" << here << "localhost" << false;
        QTest::newRow("redirect to link-local") << here << here << "" << "" << "169.254.169.254" << false;
        QTest::newRow("redirect to the machine's network") << here << here << "" << "network" << "" << true;
    }
    void localMediaNotFetched()
    {
        QFETCH(QString, service);
        QFETCH(QString, listenOn);
        QFETCH(QString, host);
        QFETCH(QString, redirectTo);
        QFETCH(QString, redirectHost);
        QFETCH(bool, fetched);
        const tovi::test::ServiceHostScope serviceHost(service);
        const auto listen = [](TestHttpServer& server, const QString& where) {
            const QHostAddress address = where == QLatin1String("network") ? tovi::test::networkAddress() : QHostAddress(where);
            return !address.isNull() && server.listen(address);
        };
        if ((listenOn == QLatin1String("network") || redirectTo == QLatin1String("network")) && tovi::test::networkAddress().isNull())
            QSKIP("this machine has no network address besides loopback");
        // Written the way a recording starts: enough for the first bytes to say MP4.
        QByteArray clip("\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2", 24);
        clip += QByteArray(4096, '\0');
        TestHttpServer first;
        TestHttpServer second;
        QVERIFY(listenOn.isEmpty() || listen(first, listenOn));
        QVERIFY(redirectTo.isEmpty() || listen(second, redirectTo));
        const QString path = QStringLiteral("/%1.mp4").arg(QString::number(qHash(QTest::currentDataTag())));
        const auto withHost = [](const QString& url, const QString& host) {
            return host.isEmpty() ? url : QStringLiteral("http://%1:%2%3").arg(host).arg(QUrl(url).port()).arg(QUrl(url).path());
        };
        if (!redirectTo.isEmpty() || !redirectHost.isEmpty()) {
            const QString target = redirectTo.isEmpty() ? QStringLiteral("http://%1/latest/meta-data").arg(redirectHost)
                                                        : withHost(second.url(path), redirectHost);
            TestHttpServer::Route redirect;
            redirect.status = 302;
            redirect.headers = "Location: " + target.toUtf8() + "\r\n";
            first.setRoute(path, redirect);
            second.setRoute(path, 200, clip, TestHttpServer::Answer, "video/mp4");
        } else {
            first.setRoute(path, 200, clip, TestHttpServer::Answer, "video/mp4");
        }
        const QString url = listenOn.isEmpty() ? QStringLiteral("http://%1/latest/meta-data.mp4").arg(host)
                                               : withHost(first.url(path), host);
        bool called = false;
        QString copy;
        QString error;
        QObject context;
        MediaFileCache::instance().fetch(url, MediaFileCache::Kind::Video, &context, [&](const QString& p, const QString& why) {
            called = true;
            copy = p;
            error = why;
        });
        QVERIFY(tovi::test::waitFor([&] { return called; }));
        QTest::qWait(0);
        const QStringList askedFirst = first.requests();
        const QStringList askedSecond = second.requests();
        if (fetched) {
            QVERIFY2(!copy.isEmpty(), qPrintable(error));
            QCOMPARE(tovi::test::readFile(copy), clip);
            QCOMPARE(askedFirst, QStringList({path}));
            QCOMPARE(askedSecond, redirectTo.isEmpty() ? QStringList() : QStringList({path}));
            return;
        }
        // Refused here, before a server at the address was asked.
        QVERIFY(copy.isEmpty());
        QCOMPARE(error, LocalAddressGuard::refusal());
        QCOMPARE(askedFirst, redirectTo.isEmpty() && redirectHost.isEmpty() ? QStringList() : QStringList({path}));
        QCOMPARE(askedSecond, QStringList());
        QVERIFY(MediaFileCache::instance().cachedPath(url).isEmpty());
    }
};

TOVI_TEST_MAIN(TestSafeMarkup)
#include "tst_safemarkup.moc"
