#include "GalleryTestSupport.h"
#include "LocalService.h"
#include "SignedInService.h"
#include "TestSupport.h"

#include "api/PictureUrl.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/User.h"
#include "gallery/DelayedPixmap.h"
#include "gallery/DisplayImage.h"
#include "gallery/ImageBytesCache.h"
#include "kits/WaitingSpinnerWidget.h"
#include "widgets/ClickableLabel.h"
#include "widgets/PixmapCache.h"
#include "widgets/UiMetrics.h"

#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

using tovi::test::DialogAnswerer;
using tovi::test::LogCapture;

namespace {

QPixmap picture(const QColor& colour, const QSize& size)
{
    QPixmap pixmap(size);
    pixmap.fill(colour);
    QPainter painter(&pixmap);
    painter.fillRect(QRect(QPoint(0, 0), size / 2), Qt::white);
    return pixmap;
}

// Deletions asked for with deleteLater (a closed viewer) happen here, outside an event loop.
void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

} // namespace

// The full-screen image viewer against the local service: the author block, downloads and the
// viewers' own cache, error texts and logs without the token, and "Save Image".
class TestImageViewer : public QObject
{
    Q_OBJECT
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QTemporaryDir m_dir;

    static QString token() { return Globals::instance().options()->token()->value(); }
    QString fileUrl(int id) const
    {
        return withAccessToken(m_service.apiUrl() + QStringLiteral("/draw-screens/file/%1").arg(id));
    }
    int requestsTo(const QString& path) { return m_service.requests(path).size(); }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_signedIn.start(3000), qPrintable(m_signedIn.errorString()));
    }
    void cleanupTestCase() { m_signedIn.stop(); }
    void init()
    {
        QVERIFY(m_signedIn.reset());
        DisplayImage::downloadCache().clear();
    }

    void authorShownOnceKnown()
    {
        const QDateTime date(QDate(2024, 5, 6), QTime(7, 15));
        auto* viewer = new DisplayImage(fileUrl(301), 2, date, nullptr);
        QPointer<DisplayImage> guard(viewer);
        QVERIFY(!viewer->authorLabel());
        QVERIFY(tovi::test::waitFor([&] { return viewer->authorLabel() != nullptr; }));
        const QString text = viewer->authorLabel()->text();
        QVERIFY2(text.contains(QStringLiteral("Mira Kovacs")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("May 2024")), qPrintable(text));
        QVERIFY(tovi::test::waitFor([&] { return !viewer->avatarLabel()->pixmap(Qt::ReturnByValue).isNull(); }));
        QVERIFY(viewer->downloadButton());
        QVERIFY(viewer->isToolTipWindow());
        QCOMPARE(viewer->windowFlags() & Qt::ToolTip, Qt::ToolTip);
        QVERIFY(tovi::test::waitFor([&] { return !viewer->picture().isNull(); }));

        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QVERIFY(viewer->grab().save(QStringLiteral(TOVI_BINARY_DIR "/displayimage.png")));
        QVERIFY(Globals::instance().fullScreenDisplayOpen());
        viewer->close();
        runDeferredDeletes();
        QVERIFY(guard.isNull());
        QVERIFY(!Globals::instance().fullScreenDisplayOpen());
    }

    void noAuthorStartsNoFetch()
    {
        m_service.clearRequests();
        auto* viewer = new DisplayImage(fileUrl(302), -1, QDateTime(), nullptr);
        QVERIFY(tovi::test::waitFor([&] { return !viewer->picture().isNull(); }));
        QTest::qWait(100);
        QVERIFY(!viewer->authorLabel());
        QVERIFY(viewer->avatarLabel()->pixmap(Qt::ReturnByValue).isNull());
        for (const QJsonValue& request : m_service.requests())
            QVERIFY(!request.toObject().value("path").toString().startsWith("/v2/users"));
        delete viewer;
    }

    // Bytes already in the viewers' cache show at once, with no download, and say so in the log
    // without the token.
    void cachedBytesWithoutDownload()
    {
        const QString url = fileUrl(999);
        DisplayImage::downloadCache().insert(url, tovi::test::pngOf(picture(Qt::blue, QSize(300, 200)).toImage()));
        m_service.clearRequests();
        LogCapture log;
        auto* viewer = new DisplayImage(url, -1, QDateTime(), nullptr);
        QVERIFY(!viewer->picture().isNull());
        QCOMPARE(viewer->picture().size(), QSize(300, 200));
        QVERIFY(!viewer->spinner()->isSpinning());
        QVERIFY(log.contains(QStringLiteral("is cached, loading from cached data...")));
        QVERIFY(!log.contains(token()));
        QTest::qWait(100);
        QCOMPARE(requestsTo(QStringLiteral("/v2/draw-screens/file/999")), 0);
        delete viewer;

        // Undecodable cached bytes are dropped and the picture downloaded again.
        const QString second = fileUrl(304);
        DisplayImage::downloadCache().insert(second, QByteArray("not a picture"));
        auto* again = new DisplayImage(second, -1, QDateTime(), nullptr);
        QVERIFY(tovi::test::waitFor([&] { return !again->picture().isNull(); }));
        QCOMPARE(requestsTo(QStringLiteral("/v2/draw-screens/file/304")), 1);
        QVERIFY(DisplayImage::downloadCache().value(second).startsWith("\x89PNG"));
        delete again;
    }

    // Opening the same picture twice downloads it once.
    void secondOpenNeedsNoDownload()
    {
        m_service.clearRequests();
        const QString url = fileUrl(305);
        auto* first = new DisplayImage(url, -1, QDateTime(), nullptr);
        QVERIFY(tovi::test::waitFor([&] { return !first->picture().isNull(); }));
        delete first;
        auto* second = new DisplayImage(url, -1, QDateTime(), nullptr);
        QVERIFY(!second->picture().isNull());
        delete second;
        QCOMPARE(requestsTo(QStringLiteral("/v2/draw-screens/file/305")), 1);
    }

    // Qt's failure text names the address; neither the screen nor the log gets the token.
    void failureTextWithoutToken()
    {
        LogCapture log;
        QVERIFY(m_service.queueReply("GET", "/v2/draw-screens/file/306", 500,
                                     QJsonObject{{"message", "broken"}}));
        auto* viewer = new DisplayImage(fileUrl(306), -1, QDateTime(), nullptr);
        QVERIFY(tovi::test::waitFor([&] { return !viewer->imageLabel()->text().isEmpty(); }));
        const QString shown = viewer->imageLabel()->text();
        QVERIFY2(shown.startsWith(QStringLiteral("Error: ")), qPrintable(shown));
        QVERIFY2(!shown.contains(token()), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("access_token=***")), qPrintable(shown));
        QVERIFY(!viewer->spinner()->isSpinning());
        QVERIFY(viewer->picture().isNull());
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(token()), qPrintable(line));
        delete viewer;
    }

    void closedBeforeTheDownloadEnds()
    {
        LogCapture log;
        QVERIFY(m_service.queueReply("GET", "/v2/draw-screens/file/307", 500, QJsonObject{{"message", "late"}},
                                     {}, 400));
        auto* viewer = new DisplayImage(fileUrl(307), -1, QDateTime(), nullptr);
        delete viewer;
        QVERIFY(tovi::test::waitFor([&] { return log.contains(QStringLiteral("already destroyed")); }));
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(token()), qPrintable(line));
    }

    // Bytes that are no picture end the spinner with a message instead of turning for ever.
    void unreadablePicture()
    {
        // An address no earlier case fetched: the downloader keeps the pictures it got.
        const QString path = QStringLiteral("/v2/draw-screens/file/303");
        QVERIFY(m_service.queueReply("GET", path, 200, QStringLiteral("not a picture at all")));
        auto* viewer = new DisplayImage(fileUrl(303), -1, QDateTime(), nullptr);
        QVERIFY(tovi::test::waitFor([&] { return !viewer->imageLabel()->text().isEmpty(); }));
        QVERIFY(viewer->imageLabel()->text().startsWith(QStringLiteral("Error: ")));
        QVERIFY(!viewer->spinner()->isSpinning());
        delete viewer;
    }

    void showsSmallPicturesAsTheyAreAndShrinksLargeOnes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shrunk");
        QTest::newRow("small") << QSize(200, 100) << false;
        QTest::newRow("wider than the screen") << QSize(4000, 1000) << true;
        QTest::newRow("taller than the screen") << QSize(500, 3000) << true;
    }
    void showsSmallPicturesAsTheyAreAndShrinksLargeOnes()
    {
        QFETCH(QSize, size);
        QFETCH(bool, shrunk);
        DisplayImage viewer(picture(Qt::green, size), QStringLiteral("local"), nullptr);
        const QPixmap shown = viewer.imageLabel()->pixmap(Qt::ReturnByValue);
        QVERIFY(!shown.isNull());
        if (!shrunk) {
            QCOMPARE(shown.size(), size);
        } else {
            QVERIFY(shown.width() <= viewer.width() && shown.height() <= viewer.height());
            QVERIFY(qAbs(double(shown.width()) / shown.height() - double(size.width()) / size.height()) < 0.02);
        }
        QVERIFY(!viewer.downloadButton());
        QVERIFY(!viewer.spinner()->isSpinning());
    }

    void safeFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "screen-301.png" << "screen-301.png";
        QTest::newRow("every bad character") << "a/b\\c:d*e?f\"g<h>i|j" << "a_b_c_d_e_f_g_h_i_j";
    }
    void safeFileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(FullScreenDisplayBase::safeFileName(name), safe);
    }

    // A picture the viewer took from the pixmap cache (the gallery or discussion fetched it) has
    // no downloaded bytes: the shown picture is encoded, never an empty file; a replaced file gets
    // the new picture.
    void saveImageWritesThePicture()
    {
        const QString target = m_dir.filePath(QStringLiteral("saved.png"));
        QVERIFY(tovi::test::writeFile(target, QByteArray(10000, 'o')));
        const QString url = fileUrl(997);
        PixmapCache::insert(url, picture(Qt::red, QSize(320, 240)));
        m_service.clearRequests();
        auto* viewer = new DisplayImage(url, -1, QDateTime(), nullptr);
        QVERIFY(!viewer->picture().isNull());
        QVERIFY(!DisplayImage::downloadCache().contains(url));
        viewer->setFileName(QStringLiteral("shot:1?.png"));
        QPointer<DisplayImage> guard(viewer);
        DialogAnswerer answer(target);
        emit viewer->downloadSig();
        QCOMPARE(answer.fileDialogs(), 1);
        QCOMPARE(answer.lastFileDialogTitle(), QStringLiteral("Save Image"));
        QVERIFY2(answer.lastFileDialogStart().endsWith(QStringLiteral("/shot_1_.png")), qPrintable(answer.lastFileDialogStart()));
        QVERIFY(answer.boxTitles().isEmpty());
        const QImage saved(target);
        QCOMPARE(saved.size(), QSize(320, 240));
        QCOMPARE(QColor(saved.pixel(300, 200)), QColor(Qt::red));
        runDeferredDeletes();
        QVERIFY(guard.isNull());
        QCOMPARE(Globals::instance().lastFolder().toLocalFile(), m_dir.path());
        QCOMPARE(requestsTo(QStringLiteral("/v2/draw-screens/file/997")), 0);

        // Downloaded bytes are written as they came.
        const QByteArray original = tovi::test::pngOf(picture(Qt::yellow, QSize(64, 48)).toImage());
        const QString cached = fileUrl(998);
        DisplayImage::downloadCache().insert(cached, original);
        auto* second = new DisplayImage(cached, -1, QDateTime(), nullptr);
        const QString copy = m_dir.filePath(QStringLiteral("copy.jpg"));
        answer.setPath(copy);
        emit second->downloadSig();
        QCOMPARE(tovi::test::readFile(copy), original);
        runDeferredDeletes();
    }

    void saveImageFailureIsShown()
    {
        const QString url = fileUrl(996);
        PixmapCache::insert(url, picture(Qt::red, QSize(32, 32)));
        auto* viewer = new DisplayImage(url, -1, QDateTime(), nullptr);
        const QString target = m_dir.filePath(QStringLiteral("missing-folder/x.png"));
        DialogAnswerer answer(target);
        emit viewer->downloadSig();
        QCOMPARE(answer.boxTitles(), QStringList{QStringLiteral("Unable to save image")});
        QCOMPARE(answer.boxTexts(), QStringList{QStringLiteral("Error saving image")});
        QVERIFY(!QFileInfo::exists(target));

        // Cancelled: nothing at all.
        auto* other = new DisplayImage(url, -1, QDateTime(), nullptr);
        answer.setPath(QString());
        emit other->downloadSig();
        QCOMPARE(answer.fileDialogs(), 1);
        QCOMPARE(answer.boxTitles().size(), 1);
        runDeferredDeletes();
    }

    // The viewers' cache holds at most its limit; the oldest entries leave first.
    void downloadCacheIsBounded()
    {
        ImageBytesCache cache(100);
        cache.insert("a", QByteArray(40, 'a'));
        cache.insert("b", QByteArray(40, 'b'));
        cache.insert("a", QByteArray(40, 'A')); // now the newest
        cache.insert("c", QByteArray(40, 'c'));
        QVERIFY(!cache.contains("b"));
        QVERIFY(cache.contains("a"));
        QVERIFY(cache.contains("c"));
        QCOMPARE(cache.totalBytes(), 80);
        cache.insert("huge", QByteArray(101, 'h'));
        QVERIFY(!cache.contains("huge"));
        QCOMPARE(cache.totalBytes(), 80);
        cache.setLimit(50);
        QCOMPARE(cache.count(), 1);
        QVERIFY(cache.contains("c"));
        QCOMPARE(DisplayImage::downloadCache().limit(), 64 * 1024 * 1024);
    }

    void delayedPixmap()
    {
        DelayedPixmap holder;
        QVERIFY(holder.pixmap().isNull());
        holder.setPixmap(picture(Qt::red, QSize(4, 4)));
        QCOMPARE(holder.pixmap().size(), QSize(4, 4));
    }
};

TOVI_TEST_MAIN(TestImageViewer)
#include "tst_imageviewer.moc"
