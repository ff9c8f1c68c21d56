#include "TestSupport.h"
#include "ScreenshotCacheFixture.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "capture_frame/CacheManager.h"
#include "core/AccessToken.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/User.h"
#include "gallery/ScreenshotsView.h"
#include "widgets/GalleryButton.h"
#include "widgets/ImageButton.h"
#include "widgets/PixmapCache.h"
#include "widgets/UiMetrics.h"

#include <QImage>
#include <QMutex>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QSignalSpy>

namespace {

using namespace tovi::test;

QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

// The database's worker logs too.
QMutex g_messagesMutex;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker locker(&g_messagesMutex);
        g_messages << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

CacheStorage& store() { return CacheStorage::instance(); }
CacheManager* cache() { return Globals::instance().cacheManager(); }

// The demo user's image screenshots on the service, newest first.
const QStringList kListed{"301", "302", "304", "305", "306"};

QPixmap picture(const QColor& colour, const QSize& size = QSize(160, 90))
{
    QPixmap pixmap(size);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(QPoint(0, 0), size / 2), Qt::white);
    return pixmap;
}

CachedImage listed(const QString& id, const QColor& colour)
{
    CachedImage image;
    image.name = id;
    image.software = QStringLiteral("Tovi 1");
    image.date = QDateTime(QDate(2024, 5, 6), QTime(7, 15));
    image.pixmap = picture(colour);
    return image;
}

ImageButton* tile(ScreenshotsView& view, int row)
{
    return qobject_cast<ImageButton*>(view.itemWidget(view.item(row)));
}

bool hasPicture(ScreenshotsView& view, int row)
{
    ImageButton* button = tile(view, row);
    return button && !button->pixmap(Qt::ReturnByValue).isNull();
}

} // namespace

class TestScreenshotsView : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QNetworkAccessManager m_network;

    static QString token() { return Globals::instance().options()->token()->value(); }

    // A token of its own for each test: picture URLs carry it, so no test finds the pictures of
    // an earlier one in the process's picture cache.
    bool signInAgain()
    {
        QNetworkRequest request(QUrl(m_service.apiUrl() + QStringLiteral("/auth/login")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QJsonObject credentials{{QStringLiteral("email"), LocalService::demoEmail()},
                                      {QStringLiteral("password"), LocalService::demoPassword()}};
        QNetworkReply* reply = m_network.post(request, QJsonDocument(credentials).toJson());
        tovi::test::waitFor([reply] { return reply->isFinished(); });
        const QString fresh = QJsonDocument::fromJson(reply->readAll()).object().value(QStringLiteral("token")).toString();
        reply->deleteLater();
        if (fresh.isEmpty())
            return false;
        Globals::instance().options()->token()->setValue(fresh);
        m_service.clearRequests();
        return true;
    }

    QJsonArray fileRequests()
    {
        QJsonArray files;
        for (const QJsonValue& request : m_service.requests()) {
            if (request.toObject().value(QStringLiteral("path")).toString().startsWith(QStringLiteral("/v2/draw-screens/file/")))
                files.append(request);
        }
        return files;
    }

    // Loads and waits for the listing and the downloads it starts.
    bool loadAndSettle(ScreenshotsView& view, int expectedRows)
    {
        view.load();
        return tovi::test::waitFor([&] {
            if (view.count() != expectedRows)
                return false;
            for (int row = 0; row + 1 < view.count(); ++row) {
                if (!hasPicture(view, row))
                    return false;
            }
            return true;
        });
    }

private slots:
    void initTestCase()
    {
        g_previousHandler = qInstallMessageHandler(captureMessage);
        UiMetrics::init();
        QVERIFY2(m_signedIn.start(3000), qPrintable(m_signedIn.errorString()));
        User* user = Globals::instance().options()->user();
        user->setEmail(QStringLiteral("demo@tovi.test"));
        user->setId(1);
        store().init();
        QVERIFY(store().database.isOpen());
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        store().close();
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset(QString()));
        QVERIFY(signInAgain());
        cache()->clear();
        cache()->save();
        g_messages.clear();
    }

    // Built from the cache: no row at all for an empty one; otherwise a tile per entry and the
    // open-gallery tile last; the view fixes its size to its rows.
    void buildsFromCache()
    {
        {
            ScreenshotsView view;
            QCOMPARE(view.count(), 0);
        }
        loadCacheEntries({listed("10", Qt::red), listed("11", Qt::green), listed("12", Qt::blue)});
        ScreenshotsView view;
        QCOMPARE(view.count(), 4);
        for (int row = 0; row < 3; ++row) {
            QVERIFY(hasPicture(view, row));
            QCOMPARE(tile(view, row)->objectName(), QStringLiteral("ImageButton%1").arg(row));
            QCOMPARE(tile(view, row)->size(), UiMetrics::thumbnailSize);
        }
        auto* gallery = qobject_cast<GalleryButton*>(view.itemWidget(view.item(3)));
        QVERIFY(gallery);
        QCOMPARE(gallery->objectName(), QStringLiteral("opengalleryButton"));
        QSignalSpy cancels(&view, &ScreenshotsView::cancel);
        QTest::mouseClick(gallery, Qt::LeftButton);
        QCOMPARE(cancels.size(), 1);

        loadCacheEntries({listed("10", Qt::red), listed("11", Qt::green), listed("12", Qt::blue), listed("13", Qt::cyan),
                     listed("14", Qt::magenta)});
        view.addOpenGalleryButton();
        // Sizes 2, 10 and 100 units are 2, 10 and 100 px with the 15 px test font.
        QCOMPARE(view.size(), QSize(622, 102));
    }

    // The listing mirrors the service's five newest into the cache, downloading each picture with
    // the token, which no log line holds.
    void loadMirrorsService()
    {
        ScreenshotsView view;
        QVERIFY(loadAndSettle(view, 6));
        QCOMPARE(cacheNames(), kListed);
        for (int i = 0; i < 5; ++i) {
            const CachedImage entry = cache()->images().at(i);
            QCOMPARE(entry.software, QStringLiteral("UNKNOWN"));
            QVERIFY(entry.date.isValid());
        }
        QCOMPARE(cache()->images().at(0).date, QDateTime(QDate(2024, 5, 6), QTime(7, 15)));
        JpgExif record;
        QVERIFY(PixmapCache::findExif(QStringLiteral("301"), record));
        QCOMPARE(record.software, QStringLiteral("UNKNOWN"));

        const QJsonArray files = fileRequests();
        QCOMPARE(files.size(), 5);
        for (const QJsonValue& request : files) {
            QCOMPARE(request.toObject().value(QStringLiteral("query")).toObject().value(QStringLiteral("access_token")).toString(),
                     token());
            QCOMPARE(request.toObject().value(QStringLiteral("status")).toInt(), 200);
        }
        for (const QString& message : qAsConst(g_messages))
            QVERIFY2(!message.contains(token()), qPrintable(message));

        // Listed again with the same ids in place: nothing is downloaded.
        m_service.clearRequests();
        QVERIFY(loadAndSettle(view, 6));
        QTest::qWait(200);
        QCOMPARE(fileRequests().size(), 0);

        QCOMPARE(m_service.requests(QStringLiteral("/v2/draw-screens/index")).size(), 1);
    }

    // A capture not yet on the service survives a listing, in front of the listed entries.
    void captureSurvivesListing()
    {
        loadCacheEntries({listed("301", Qt::red), listed("302", Qt::green)});
        const QPixmap captured = cache()->push(picture(Qt::darkYellow, QSize(200, 100)), QRect(0, 0, 200, 100));
        const QString capture = cache()->name(0);
        ScreenshotsView view;
        QVERIFY(loadAndSettle(view, 6));
        QCOMPARE(cacheNames(), (QStringList{capture, "301", "302", "304", "305"}));
        QCOMPARE(cache()->pixmap(0).toImage(), captured.toImage());
    }

    // An empty listing empties the strip, whatever the cache holds.
    void emptyListing()
    {
        loadCacheEntries({listed("10", Qt::red), listed("11", Qt::green)});
        QVERIFY(m_service.queueReply(QStringLiteral("GET"), QStringLiteral("/v2/draw-screens/index"), 200,
                                     QJsonObject{{QStringLiteral("draw_screens"), QJsonArray()}}));
        ScreenshotsView view;
        QCOMPARE(view.count(), 3);
        view.load();
        QVERIFY(tovi::test::waitFor([&] { return view.count() == 0; }));
        QCOMPARE(cache()->count(), 2);
    }

    // A listing whose first item differs from the cache's first entry replaces that entry; a
    // download that arrives after a newer capture still lands at its listed place.
    void newerListingReplaces()
    {
        loadCacheEntries({listed("399", Qt::red), listed("302", Qt::green)});
        ScreenshotsView view;
        view.load();
        QVERIFY(tovi::test::waitFor([this] { return !m_service.requests(QStringLiteral("/v2/draw-screens/index")).isEmpty(); }));
        // Pushed while the pictures are on their way.
        cache()->push(picture(Qt::darkBlue), QRect(0, 0, 160, 90));
        const QString capture = cache()->name(0);
        // The pictures come in any order; each lands at its listed place.
        const QStringList expected{capture, "301", "302", "304", "305"};
        QVERIFY2(tovi::test::waitFor([&] { return cacheNames() == expected; }), qPrintable(cacheNames().join(QLatin1Char(','))));
        for (int i = 0; i < 5; ++i)
            QVERIFY(!cache()->pixmap(i).isNull());
    }

    // The close glyph removes the entry its tile shows: a service id is deleted there once and
    // the strip reloads after the reply; a capture only leaves the cache.
    void closeRemovesItsOwnEntry()
    {
        ScreenshotsView view;
        QVERIFY(loadAndSettle(view, 6));
        cache()->push(picture(Qt::darkYellow), QRect(0, 0, 160, 90));
        view.addOpenGalleryButton();
        QCOMPARE(view.count(), 6);
        const QString capture = cache()->name(0);
        m_service.clearRequests();

        // Two glyphs before the strip is rebuilt: each removes its own entry.
        ImageButton* second = tile(view, 2);
        emit tile(view, 0)->buttonClose();
        emit second->buttonClose();
        QCOMPARE(cacheNames(), (QStringList{"301", "304", "305"}));
        QVERIFY(!cacheNames().contains(capture));

        QVERIFY(tovi::test::waitFor([this] { return !m_service.requests(QStringLiteral("/v2/draw-screens/index")).isEmpty(); }));
        const QJsonArray deletes = m_service.requests(QStringLiteral("/v2/draw-screens/delete"));
        QCOMPARE(deletes.size(), 1);
        QCOMPARE(deletes.at(0).toObject().value(QStringLiteral("json")).toObject().value(QStringLiteral("ids")).toArray(),
                 (QJsonArray{QStringLiteral("302")}));
        QVERIFY(loadAndSettle(view, 6));
        QCOMPARE(cacheNames(), (QStringList{"301", "304", "305", "306", "307"}));
    }

    // A click reaches the entry its tile shows; a tile without a picture restores nothing.
    void clickReportsCurrentPosition()
    {
        loadCacheEntries({listed("10", Qt::red), listed("11", Qt::green), listed("12", Qt::blue)});
        ScreenshotsView view;
        QSignalSpy clicks(&view, &ScreenshotsView::clickedIdx);
        ImageButton* third = tile(view, 2);
        cache()->removeScreenShot(0);
        QTest::mouseClick(third, Qt::LeftButton, {}, QPoint(50, 50));
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(clicks.at(0).at(0).toInt(), 1);

        // A listing whose pictures have not come yet: tiles without pictures.
        QVERIFY(m_service.queueReply(QStringLiteral("GET"), QStringLiteral("/v2/draw-screens/file/301"), 200,
                                     QStringLiteral("late"), {}, 3000));
        cache()->clear();
        view.load();
        QVERIFY(tovi::test::waitFor([&] {
            return view.count() == 6 && hasPicture(view, 1) && hasPicture(view, 2) && hasPicture(view, 3) && hasPicture(view, 4);
        }));
        QVERIFY(!hasPicture(view, 0));
        clicks.clear();
        QTest::mouseClick(tile(view, 0), Qt::LeftButton, {}, QPoint(50, 50));
        emit tile(view, 0)->buttonClose();
        QCOMPARE(clicks.size(), 0);
        QCOMPARE(cache()->count(), 5);
    }

    void writesPng()
    {
        loadCacheEntries({listed("10", QColor(0xda0000)), listed("11", QColor(0x238e24)), listed("12", QColor(0x0000dc))});
        QWidget host;
        host.setStyleSheet(QStringLiteral("background: #404040;"));
        host.resize(700, 140);
        ScreenshotsView view(&host);
        view.move(20, 20);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage image = host.grab().toImage();
        QVERIFY(image.save(QStringLiteral(TOVI_BINARY_DIR "/screenshotsview.png")));
        // The first tile shows its picture: the red half below the white corner.
        const QPoint probe = view.mapTo(&host, view.visualItemRect(view.item(0)).center() + QPoint(10, 15));
        QVERIFY2(qRed(image.pixel(probe)) > 150 && qGreen(image.pixel(probe)) < 80,
                 qPrintable(QColor(image.pixel(probe)).name()));
    }
};

TOVI_TEST_MAIN(TestScreenshotsView)
#include "tst_screenshotsview.moc"
