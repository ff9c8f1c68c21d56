#include "TestSupport.h"
#include "ScreenshotCacheFixture.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/PictureUrl.h"
#include "capture_frame/CacheManager.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/User.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapCache.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>

namespace {

CacheStorage& store() { return CacheStorage::instance(); }
CacheManager* cache() { return Globals::instance().cacheManager(); }

QPixmap picture(int shade, const QSize& size = QSize(48, 32))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(qRgb(shade, 255 - shade, 40));
    return QPixmap::fromImage(image);
}

CachedImage entry(const QString& name, int shade)
{
    CachedImage image;
    image.name = name;
    if (!name.isEmpty()) {
        image.pixmap = picture(shade);
        if (CacheManager::isServiceId(name)) {
            image.software = QStringLiteral("Tovi 1");
            image.date = QDateTime::currentDateTime();
        }
    }
    return image;
}

// The stored names, once written.
QStringList storedNames()
{
    QStringList list;
    const QVariantList stored = tovi::test::storedCacheRecord();
    for (int i = 0; i + 1 < stored.size(); i += 2)
        list << stored.at(i).value<ImagesProp>().name;
    return list;
}

} // namespace

class TestCacheUpload : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QNetworkAccessManager m_network;

    QJsonArray uploads() { return m_service.requests(QStringLiteral("/v2/draw-screens/create")); }
    QJsonArray activations() { return m_service.requests(QStringLiteral("/v2/draw-screens/activate")); }

    // The bytes the service keeps for an uploaded item, fetched as the gallery fetches them.
    QByteArray servedFile(int id)
    {
        const QString url = withAccessToken(QStringLiteral("%1/draw-screens/file/%2").arg(m_service.apiUrl()).arg(id));
        QNetworkReply* reply = m_network.get(QNetworkRequest(QUrl(url)));
        tovi::test::waitFor([reply] { return reply->isFinished(); });
        const QByteArray bytes = reply->readAll();
        reply->deleteLater();
        return bytes;
    }

    static QString field(const QJsonObject& request, const char* name)
    {
        // The multipart body as text: the form field's value follows its headers.
        const QString body = request.value(QStringLiteral("body")).toString();
        const QString marker = QStringLiteral("name=\"%1\"\r\n\r\n").arg(QLatin1String(name));
        const int at = body.indexOf(marker);
        return at < 0 ? QString() : body.mid(at + marker.size()).section(QStringLiteral("\r\n"), 0, 0);
    }

    static QString fileName(const QJsonObject& request)
    {
        const QString body = request.value(QStringLiteral("body")).toString();
        const int at = body.indexOf(QStringLiteral("filename=\""));
        return at < 0 ? QString() : body.mid(at + 10).section(QLatin1Char('"'), 0, 0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(2000), qPrintable(m_signedIn.errorString()));
        User* user = Globals::instance().options()->user();
        user->setEmail(QStringLiteral("demo@tovi.test"));
        user->setId(1);
        store().init();
        QVERIFY(store().database.isOpen());
    }

    void cleanupTestCase()
    {
        store().close();
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset(QString()));
        cache()->clear();
        cache()->save();
    }

    // The batch at each opening uploads the captures, not the entries with ids nor placeholders,
    // counts only its own replies and reports once, after the last.
    void uploadPendingBatch()
    {
        tovi::test::loadCacheEntries({entry(QStringLiteral("tovi-screen-2024-05-06-10-00-02.jpg"), 30), entry(QStringLiteral("302"), 31),
                     entry(QString(), 0), entry(QStringLiteral("tovi-screen-2024-05-06-10-00-01.jpg"), 32)});
        QSignalSpy reloads(cache(), &CacheManager::reloadWebGallery);
        QSignalSpy galleryUpdates(&Globals::instance(), &Globals::screenGalleryUpdate);

        QVERIFY(cache()->uploadPending());
        QCOMPARE(cache()->pendingUploads(), 2);
        // Opening again while they are on their way sends nothing twice.
        cache()->uploadPending();
        QCOMPARE(cache()->pendingUploads(), 0);
        cache()->uploadPending();

        QVERIFY(tovi::test::waitFor([&] { return galleryUpdates.size() == 2; }));
        QTest::qWait(200);
        QCOMPARE(uploads().size(), 2);
        QCOMPARE(fileName(uploads().at(0).toObject()), QStringLiteral("tovi-screen-2024-05-06-10-00-02.jpg"));
        QCOMPARE(fileName(uploads().at(1).toObject()), QStringLiteral("tovi-screen-2024-05-06-10-00-01.jpg"));
        for (const QJsonValue& request : uploads()) {
            QCOMPARE(field(request.toObject(), "is_shared"), QStringLiteral("0"));
            QVERIFY(request.toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("Content-Type: image/jpeg")));
        }
        QCOMPARE(reloads.size(), 0);
        QCOMPARE(galleryUpdates.at(0).at(0).toBool(), true);
        QVERIFY(activations().isEmpty());
    }

    void batchReportsOnce()
    {
        tovi::test::loadCacheEntries({entry(QStringLiteral("tovi-screen-a.jpg"), 30), entry(QStringLiteral("302"), 31),
                     entry(QStringLiteral("tovi-screen-b.jpg"), 32)});
        QSignalSpy reloads(cache(), &CacheManager::reloadWebGallery);
        QSignalSpy galleryUpdates(&Globals::instance(), &Globals::screenGalleryUpdate);
        const QDateTime before = QDateTime::currentDateTime();
        cache()->uploadPending();
        QCOMPARE(cache()->pendingUploads(), 2);
        QVERIFY(tovi::test::waitFor([&] { return reloads.size() == 1; }));
        QCOMPARE(galleryUpdates.size(), 2);
        QCOMPARE(cache()->pendingUploads(), -1);

        QCOMPARE(uploads().size(), 2);
        const int first = cache()->name(0).toInt();
        QVERIFY(first > 0);
        QCOMPARE(tovi::test::cacheNames(), (QStringList{QString::number(first), "302", QString::number(first + 1)}));
        const CachedImage renamed = cache()->images().at(0);
        QCOMPARE(renamed.software, QStringLiteral("Tovi %1").arg(Globals::versionWithOs()));
        QVERIFY(renamed.date >= before.addSecs(-1) && renamed.date <= QDateTime::currentDateTime());
        JpgExif record;
        QVERIFY(PixmapCache::findExif(QString::number(first), record));
        QCOMPARE(record.software, renamed.software);
        QCOMPARE(record.date, renamed.date);
        // Saved at once: a quit now would not upload them again.
        QCOMPARE(storedNames(), tovi::test::cacheNames());

        // The service keeps the JPEG with the program's EXIF block.
        const QByteArray served = servedFile(first);
        QVERIFY(served.startsWith("\xff\xd8"));
        QVERIFY(!ImageDownloader::readExif(served).software.isEmpty());
        QCOMPARE(QImage::fromData(served).size(), QSize(48, 32));

        // Every name is an id now: nothing to send, and no report.
        reloads.clear();
        cache()->uploadPending();
        QCOMPARE(cache()->pendingUploads(), 0);
        QTest::qWait(300);
        QCOMPARE(uploads().size(), 2);
        QCOMPARE(reloads.size(), 0);
    }

    // A reply renames the entry its upload was made for, even among entries of the same name.
    void replyRenamesItsOwnEntry()
    {
        QString nameA, nameB;
        for (int attempt = 0; attempt < 5 && (nameA.isEmpty() || nameA != nameB); ++attempt) {
            cache()->clear();
            m_service.clearRequests();
            cache()->push(picture(200, QSize(64, 64)), QRect(0, 0, 64, 64));
            nameA = cache()->name(0);
            cache()->requestPrivateLink();
            cache()->push(picture(20, QSize(64, 64)), QRect(0, 0, 64, 64));
            nameB = cache()->name(0);
            cache()->requestPrivateLink();
            QVERIFY(tovi::test::waitFor([this] { return uploads().size() == 2; }));
            QVERIFY(tovi::test::waitFor([] { return CacheManager::isServiceId(cache()->name(0)) && CacheManager::isServiceId(cache()->name(1)); }));
        }
        QCOMPARE(nameA, nameB);
        const int idOfA = cache()->name(1).toInt();
        const int idOfB = cache()->name(0).toInt();
        QCOMPARE(idOfB, idOfA + 1);
        // What the service keeps under A's id is A's picture.
        QCOMPARE(qRed(QImage::fromData(servedFile(idOfA)).pixel(32, 32)) > 128, true);
        QCOMPARE(qRed(QImage::fromData(servedFile(idOfB)).pixel(32, 32)) < 128, true);
    }

    void privateLinkActivatesNothing()
    {
        QSignalSpy finished(cache(), &CacheManager::loadingFinished);
        QSignalSpy galleryUpdates(&Globals::instance(), &Globals::screenGalleryUpdate);
        cache()->push(picture(10), QRect(0, 0, 48, 32));
        cache()->requestPrivateLink();
        QVERIFY(tovi::test::waitFor([&] { return galleryUpdates.size() == 1; }));
        QTest::qWait(200);
        QCOMPARE(field(uploads().at(0).toObject(), "is_shared"), QStringLiteral("0"));
        QVERIFY(activations().isEmpty());
        QCOMPARE(finished.size(), 0);
        QVERIFY(CacheManager::isServiceId(cache()->name(0)));
    }

    // A share activates its hash and offers its own link, even when another upload's reply came
    // between the share's reply and the activation's.
    void shareKeepsItsOwnLink()
    {
        QVERIFY(m_service.queueReply(QStringLiteral("POST"), QStringLiteral("/v2/draw-screens/activate"), 200,
                                     QJsonObject{{QStringLiteral("success"), true}}, {}, 700));
        QSignalSpy finished(cache(), &CacheManager::loadingFinished);
        QSignalSpy errors(cache(), &CacheManager::shareApiError);
        QSignalSpy galleryUpdates(&Globals::instance(), &Globals::screenGalleryUpdate);
        cache()->push(picture(10), QRect(0, 0, 48, 32));
        cache()->requestSharedLink();
        cache()->push(picture(11), QRect(0, 0, 48, 32));
        cache()->requestPrivateLink();
        QVERIFY(tovi::test::waitFor([&] { return finished.size() == 1; }));
        QCOMPARE(galleryUpdates.size(), 2);
        QCOMPARE(errors.size(), 0);

        const QJsonObject shareRequest = uploads().at(0).toObject();
        QCOMPARE(field(shareRequest, "is_shared"), QStringLiteral("1"));
        QCOMPARE(activations().size(), 1);
        const QString hash = activations().at(0).toObject().value(QStringLiteral("query")).toObject().value(QStringLiteral("hash")).toString();
        QVERIFY(!hash.isEmpty());
        QCOMPARE(cache()->shareLink(), QStringLiteral("%1/s/%2").arg(m_service.baseUrl(), hash));
    }

    void shareFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refused with the service's reason") << 417 << 0 << false << QStringLiteral("Only images and videos can be shared.");
        QTest::newRow("server error") << 500 << 0 << false << QStringLiteral("HTTP 500");
        QTest::newRow("timed out") << 200 << 4000 << false << QStringLiteral("could not be uploaded");
        QTest::newRow("connection closed") << 0 << 0 << true << QStringLiteral("could not be uploaded");
    }

    // Every failed share is reported, so the overlay never waits for ever; the entry keeps its
    // file-like name for the next batch.
    void shareFailures()
    {
        QFETCH(int, status);
        QFETCH(int, delayMs);
        QFETCH(bool, drop);
        QFETCH(QString, expected);
        const QString path = QStringLiteral("/v2/draw-screens/create");
        if (drop) {
            QVERIFY(m_service.queueDrop(QStringLiteral("POST"), path));
        } else if (status == 417) {
            QVERIFY(m_service.queueReply(QStringLiteral("POST"), path, 417,
                                         QJsonObject{{QStringLiteral("first_errors"), QJsonObject{{QStringLiteral("img"), expected}}}}));
        } else {
            QVERIFY(m_service.queueReply(QStringLiteral("POST"), path, status,
                                         QJsonObject{{QStringLiteral("name"), QStringLiteral("Internal Server Error")}}, {}, delayMs));
        }
        QSignalSpy errors(cache(), &CacheManager::shareApiError);
        QSignalSpy finished(cache(), &CacheManager::loadingFinished);
        cache()->push(picture(10), QRect(0, 0, 48, 32));
        cache()->requestSharedLink();
        QVERIFY(tovi::test::waitFor([&] { return errors.size() == 1; }, 8000));
        if (drop)
            m_service.clearReplies();
        QVERIFY2(errors.at(0).at(0).toString().contains(expected), qPrintable(errors.at(0).at(0).toString()));
        QCOMPARE(finished.size(), 0);
        QVERIFY(!CacheManager::isServiceId(cache()->name(0)));
        QTest::qWait(100);
        QCOMPARE(errors.size(), 1);
    }

    // A private upload reports a refusal with the service's reason, but not a bare failure.
    void privateFailures()
    {
        const QString path = QStringLiteral("/v2/draw-screens/create");
        QVERIFY(m_service.queueReply(QStringLiteral("POST"), path, 417,
                                     QJsonObject{{QStringLiteral("first_errors"), QJsonObject{{QStringLiteral("img"), QStringLiteral("Too big.")}}}}));
        QVERIFY(m_service.queueReply(QStringLiteral("POST"), path, 500, QJsonObject{}));
        QSignalSpy errors(cache(), &CacheManager::shareApiError);
        QSignalSpy reloads(cache(), &CacheManager::reloadWebGallery);
        tovi::test::loadCacheEntries({entry(QStringLiteral("tovi-screen-a.jpg"), 30), entry(QStringLiteral("tovi-screen-b.jpg"), 31)});
        cache()->uploadPending();
        QVERIFY(tovi::test::waitFor([this] { return uploads().size() == 2; }));
        QTest::qWait(300);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Too big."));
        QCOMPARE(cache()->pendingUploads(), 2);
        QCOMPARE(reloads.size(), 0);
        QCOMPARE(tovi::test::cacheNames(), (QStringList{"tovi-screen-a.jpg", "tovi-screen-b.jpg"}));
    }

    // A reply for an entry that left the cache changes nothing but still counts.
    void replyForRemovedEntry()
    {
        tovi::test::loadCacheEntries({entry(QStringLiteral("tovi-screen-a.jpg"), 30)});
        QSignalSpy reloads(cache(), &CacheManager::reloadWebGallery);
        cache()->uploadPending();
        cache()->removeScreenShot(0);
        cache()->push(picture(40), QRect(0, 0, 48, 32));
        QVERIFY(tovi::test::waitFor([&] { return reloads.size() == 1; }));
        QCOMPARE(cache()->count(), 1);
        QVERIFY(!CacheManager::isServiceId(cache()->name(0)));
    }

    void emptyCacheSharesNothing()
    {
        QSignalSpy errors(cache(), &CacheManager::shareApiError);
        cache()->requestPrivateLink();
        QCOMPARE(errors.size(), 0);
        cache()->requestSharedLink();
        QCOMPARE(errors.size(), 1);
        QTest::qWait(200);
        QVERIFY(uploads().isEmpty());
    }
};

TOVI_TEST_MAIN(TestCacheUpload)
#include "tst_cacheupload.moc"
