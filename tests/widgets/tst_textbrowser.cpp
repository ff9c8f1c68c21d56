#include "TestHttpServer.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapCache.h"
#include "widgets/TextBrowser.h"

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextDocument>

#include <cmath>

using tovi::test::waitFor;

namespace {

QByteArray png(const QColor& color, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int expectedHeight(TextBrowser& browser)
{
    const QMargins m = browser.contentsMargins();
    return m.top() + m.bottom() + int(std::ceil(browser.document()->size().height()));
}

QVariant imageResource(TextBrowser& browser, const QString& url)
{
    return browser.document()->resource(QTextDocument::ImageResource, QUrl(url));
}

} // namespace

// Receives the links the browser hands to the desktop.
class LinkSink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class TextBrowserTest : public QObject
{
    Q_OBJECT
private:
    TestHttpServer* m_server = nullptr;
    int m_serial = 0;
    QString fresh(const QString& stem) { return QStringLiteral("/%1-%2.png").arg(stem).arg(++m_serial); }

private slots:
    void init()
    {
        m_server = new TestHttpServer(this);
        QVERIFY(m_server->listen());
    }
    void cleanup() { delete m_server; }

    void growsInsteadOfScrolling()
    {
        TextBrowser browser;
        QCOMPARE(browser.document()->documentMargin(), 0.0);
        QCOMPARE(browser.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QVERIFY(!browser.verticalScrollBar()->isEnabled());
        browser.setPlainText(QString(QStringLiteral("word ")).repeated(120));
        browser.resize(400, 10);
        browser.show();
        const int wide = browser.height();
        QCOMPARE(wide, expectedHeight(browser));
        QVERIFY(wide > 3 * browser.fontMetrics().height());

        browser.resize(200, browser.height());
        const int narrow = browser.height();
        QVERIFY2(narrow > wide, qPrintable(QStringLiteral("%1 vs %2").arg(narrow).arg(wide)));
        QCOMPARE(browser.sizeHint().height(), narrow);
        QVERIFY(!browser.verticalScrollBar()->isVisible());
    }

    void emptyDocumentHeight()
    {
        TextBrowser browser;
        browser.resize(300, 50);
        const int height = browser.documentHeight();
        QCOMPARE(height, expectedHeight(browser));
        QVERIFY(browser.documentHeight() > 0);
    }

    void localImagesOnlyWithoutRemoteImages()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("local.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png(Qt::blue, QSize(4, 4)));
        file.close();
        const QUrl url = QUrl::fromLocalFile(path);

        TextBrowser plain;
        QVERIFY(!plain.loadResource(QTextDocument::ImageResource, url).isNull());

        // HTML from the service must not read the disk.
        TextBrowser remote;
        remote.enableRemoteImages();
        QVERIFY(remote.loadResource(QTextDocument::ImageResource, url).isNull());
        QVERIFY(remote.loadResource(QTextDocument::StyleSheetResource, url).isNull());
        QVERIFY(remote.loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("local.png")))
                    .isNull());
        QCOMPARE(m_server->requests().size(), 0);
    }

    void cachedImageAtOnce()
    {
        const QString url = m_server->url(fresh("cached"));
        QPixmap picture(7, 7);
        picture.fill(Qt::red);
        PixmapCache::insert(url, picture);

        TextBrowser browser;
        browser.enableRemoteImages();
        const QVariant got = browser.loadResource(QTextDocument::ImageResource, QUrl(url));
        QCOMPARE(got.value<QPixmap>().cacheKey(), picture.cacheKey());
        QTest::qWait(50);
        QCOMPARE(m_server->requests().size(), 0);
    }

    void downloadedImageAppearsAndRelaysOut()
    {
        const QString path = fresh("remote");
        m_server->setRoute(path, 200, png(Qt::green, QSize(40, 120)), TestHttpServer::Answer,
                           "image/png");
        const QString url = m_server->url(path);

        TextBrowser browser;
        browser.enableRemoteImages();
        browser.resize(300, 10);
        browser.setHtml(QStringLiteral("<p>before</p><img src=\"%1\"><p>after</p>").arg(url));
        browser.show();
        QVERIFY(waitFor([&] { return imageResource(browser, url).isValid(); }));
        QCOMPARE(imageResource(browser, url).value<QPixmap>().size(), QSize(40, 120));
        QVERIFY(waitFor([&] { return browser.height() >= 120; }));
        QCOMPARE(browser.height(), expectedHeight(browser));
        QCOMPARE(m_server->requestCount(path), 1);
    }

    void queuedUrlRequestedOnce()
    {
        ImageDownloader* downloader = Globals::instance().imageDownloader();
        QStringList holders;
        for (int i = 0; i < ImageDownloader::kMaxRunning; ++i) {
            holders << fresh("hold");
            m_server->setRoute(holders.last(), 200, png(Qt::gray, QSize(2, 2)),
                               TestHttpServer::Hold, "image/png");
            downloader->get(m_server->url(holders.last()), [](const QPixmap&) {});
        }
        // Another host than the service's: it runs in the share of slots left to other hosts.
        QVERIFY(waitFor([&] {
            return m_server->inFlight() == ImageDownloader::kMaxRunning - ImageDownloader::kServiceSlots;
        }));

        const QString path = fresh("twice");
        m_server->setRoute(path, 200, png(Qt::yellow, QSize(5, 5)), TestHttpServer::Answer,
                           "image/png");
        const QString url = m_server->url(path);
        TextBrowser browser;
        browser.enableRemoteImages();
        browser.resize(300, 10);
        browser.setHtml(QStringLiteral("<img src=\"%1\"> and <img src=\"%1\">").arg(url));
        browser.show();
        QVERIFY(browser.loadResource(QTextDocument::ImageResource, QUrl(url)).isNull());
        QVERIFY(downloader->isQueued(url));

        m_server->releaseAll();
        QVERIFY(waitFor([&] { return imageResource(browser, url).isValid(); }));
        QTest::qWait(50);
        QCOMPARE(m_server->requestCount(path), 1);
        m_server->releaseAll();
    }

    void browserGoneBeforeDownloadEnds()
    {
        const QString path = fresh("late");
        m_server->setRoute(path, 200, png(Qt::cyan, QSize(3, 3)), TestHttpServer::Hold,
                           "image/png");
        auto* browser = new TextBrowser;
        browser->enableRemoteImages();
        browser->setHtml(QStringLiteral("<img src=\"%1\">").arg(m_server->url(path)));
        browser->resize(200, 10);
        browser->show();
        QVERIFY(waitFor([&] { return m_server->requestCount(path) == 1; }));
        delete browser;

        QSignalSpy finished(Globals::instance().imageDownloader(),
                            &ImageDownloader::urlFinished);
        m_server->release(path);
        // Downloaded and decoded on the downloader's threads, in a busy machine's own time.
        QVERIFY(waitFor([&] { return finished.count() == 1; }, 60000));
    }

    void linksOpenOnlyForWebAndMail_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://example.test/ticket" << true;
        QTest::newRow("http") << "http://example.test/" << true;
        QTest::newRow("mailto") << "mailto:someone@example.test" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("relative") << "notes.html" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
    }

    void linksOpenOnlyForWebAndMail()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        LinkSink sink;
        for (const char* scheme : {"http", "https", "mailto", "file", "javascript"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "open");

        TextBrowser browser;
        emit browser.anchorClicked(QUrl(url));
        QCOMPARE(sink.opened.size(), opened ? 1 : 0);
        QVERIFY(browser.source().isEmpty());

        for (const char* scheme : {"http", "https", "mailto", "file", "javascript"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
};

TOVI_TEST_MAIN(TextBrowserTest)
#include "tst_textbrowser.moc"
