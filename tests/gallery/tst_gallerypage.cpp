#include "GalleryTestSupport.h"
#include "LocalService.h"
#include "MediaClips.h"
#include "SignedInService.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "api/PictureUrl.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "gallery/DisplayImage.h"
#include "gallery/DisplayVideo.h"
#include "gallery/GalleryPlacement.h"
#include "gallery/ScreenshotsVideoForm.h"
#include "gallery/Ui_ScreenshotsVideoForm.h"
#include "kits/AVPlayer.h"
#include "kits/VideoFrameExtractor.h"
#include "mainform/CategoryDialogConfirm.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ImageButtonBig.h"
#include "widgets/ImageDownloader.h"
#include "widgets/InfoDialog.h"
#include "widgets/PaintEventFilter.h"
#include "widgets/PixmapCache.h"
#include "widgets/UiMetrics.h"

#include <QCheckBox>
#include <QChildEvent>
#include <QBuffer>
#include <QComboBox>
#include <QScreen>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

using QtAV::AVPlayer;


using tovi::test::EventWatch;

// The gallery page against the local service and a recording folder of real MP4 files: the
// three modes and their paging, options, guards, selection and deletion, opening items.
class TestGalleryPage : public QObject
{
    Q_OBJECT
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QTemporaryDir m_dir;
    QString m_clip;
    QString m_videos;
    QDateTime m_base; // a month ago, on the minute

    Settings* settings() { return Globals::instance().settings(); }

    // A recording named after `at` (manual form; `seconds` >= 0 adds the counter).
    QString addVideo(const QDateTime& at, int seconds = -1)
    {
        QString name = QStringLiteral("Tovi_") + at.toString(QStringLiteral("ddMM_hhmm"));
        if (seconds >= 0)
            name += QStringLiteral("_%1").arg(seconds);
        const QString path = m_videos + QLatin1Char('/') + name + QStringLiteral(".mp4");
        QFile::remove(path);
        if (!QFile::copy(m_clip, path))
            return {};
        return QFileInfo(path).canonicalFilePath();
    }

    // A screenshot of the listing; its picture comes from `url`, else from the service.
    QJsonObject screenJson(int id, const QDateTime& at, const QString& url = {}) const
    {
        const QString file = url.isEmpty() ? m_service.baseUrl() + QStringLiteral("/v2/draw-screens/file/%1").arg(id) : url;
        return QJsonObject{
            {"id", id},
            {"type", "image"},
            {"dta_create", at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))},
            {"info", QJsonObject{{"file", QJsonObject{{"url", file}}}}},
        };
    }

    static QByteArray pngOf(const QColor& colour) { return tovi::test::pngOf(QSize(64, 48), colour); }

    // Notes what each filled slot shows, at the moment it is filled.
    static std::shared_ptr<QStringList> noteFills(ScreenshotsVideoForm& page)
    {
        auto fills = std::make_shared<QStringList>();
        QObject::connect(&page, &ScreenshotsVideoForm::slotFilled, &page, [&page, fills](int slot) {
            ImageButtonBig* button = page.slotButton(slot);
            *fills << (button->state() == ScreenshotsVideoForm::Video ? QFileInfo(button->m_url).fileName()
                                                                       : QStringLiteral("#") + button->m_id);
        });
        return fills;
    }

    // Every later listing of the index gets these screenshots.
    bool serveScreens(const QJsonArray& screens, int pageCount = 1)
    {
        return m_service.queueReply("GET", "/v2/draw-screens/index", 200, QJsonObject{{"draw_screens", screens}},
                                    {{"X-Pagination-Page-Count", QString::number(pageCount)},
                                     {"X-Pagination-Current-Page", "1"},
                                     {"X-Pagination-Total-Count", QString::number(screens.size())}},
                                    0, -1);
    }

    // Twelve screenshots a minute apart, ids from `firstId`, each under an address of its own
    // (each fetched and decoded), served for every later listing.
    bool serveTwelveScreens(int firstId)
    {
        const QString pictures = m_service.baseUrl() + QStringLiteral("/v2/draw-screens/file/301?id=%1");
        QJsonArray screens;
        for (int i = 0; i < 12; ++i)
            screens << screenJson(firstId + i, m_base.addSecs(-60 * i), pictures.arg(firstId + i));
        return serveScreens(screens);
    }

    // Waits until the listing is done: not busy and every item of the page shows.
    static bool waitListed(ScreenshotsVideoForm& page, int items, int timeoutMs = 10000)
    {
        return tovi::test::waitFor([&] { return !page.isBusy() && page.visibleButtons().size() == items; },
                                   timeoutMs);
    }

    static QStringList shownUrls(const ScreenshotsVideoForm& page)
    {
        QStringList urls;
        for (ImageButtonBig* button : page.visibleButtons())
            urls << (button->state() == ScreenshotsVideoForm::Video ? QFileInfo(button->m_url).fileName()
                                                                     : QStringLiteral("#") + button->m_id);
        return urls;
    }

    // A page of `items` per page in `mode`, shown, first listing done.
    std::unique_ptr<ScreenshotsVideoForm> openPage(ScreenshotsVideoForm::GalleryMode mode, const QString& items,
                                                   int expectShown)
    {
        auto page = std::make_unique<ScreenshotsVideoForm>();
        page->resize(1000, 700);
        page->ui().maxLoadedItems->setCurrentText(items);
        if (mode == ScreenshotsVideoForm::Videos)
            page->ui().checkBoxScreenshots->setChecked(false);
        else if (mode == ScreenshotsVideoForm::Screenshots)
            page->ui().checkBoxVideos->setChecked(false);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            return nullptr;
        page->updateFromServer();
        if (page->mode() != mode || !waitListed(*page, expectShown))
            return nullptr;
        return page;
    }

    // Gives the grid room for `columns` x `rows` cells and lets the page fit its items again.
    static void fitCells(ScreenshotsVideoForm& page, double columns, double rows)
    {
        const QSize grid = page.gridSize();
        page.ui().listWidget->setFixedSize(int(columns * grid.width()), int(rows * grid.height()));
        QCoreApplication::processEvents();
        page.resize(page.size() + QSize(1, 1));
    }

    void next(ScreenshotsVideoForm& page, int step)
    {
        QVERIFY(tovi::test::waitFor([&] { return !page.isBusy(); }));
        (step > 0 ? page.ui().buttonNext : page.ui().buttonPrev)->click();
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<FullScreenDisplayBase*>();
        UiMetrics::init();
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_signedIn.start(3000), qPrintable(m_signedIn.errorString()));
        m_clip = m_dir.filePath(QStringLiteral("clip.mp4"));
        QString error;
        QVERIFY2(tovi::test::makeClip(m_clip, tovi::test::clipOf(1.0, QSize(320, 240)), &error), qPrintable(error));
        const QDateTime now = QDateTime::currentDateTime();
        m_base = QDateTime(now.date().addDays(-40), QTime(10, 0));
    }
    void cleanupTestCase() { m_signedIn.stop(); }
    void init()
    {
        QVERIFY(m_signedIn.reset());
        m_videos = m_dir.filePath(QStringLiteral("videos-%1").arg(QTest::currentTestFunction()));
        QVERIFY(QDir(m_videos).removeRecursively());
        QVERIFY(QDir().mkpath(m_videos));
        settings()->setRecordingDir(m_videos);
        settings()->setScreenGalleryGeometry({});
        settings()->setScreenshotItemsIndex(0);
        settings()->setScreenshotThumbsIndex(2);
    }

    // Ten videos, six a page: the six newest, then the four oldest.
    void videosPaged()
    {
        QStringList names;
        for (int i = 0; i < 10; ++i)
            names << QFileInfo(addVideo(m_base.addSecs(-3600 * i))).fileName();
        auto page = openPage(ScreenshotsVideoForm::Videos, QStringLiteral("6"), 6);
        QVERIFY(page);
        QCOMPARE(page->itemsPerPage(), 6);
        QCOMPARE(shownUrls(*page), names.mid(0, 6));
        QVERIFY(page->ui().buttonNext->isEnabled());
        QVERIFY(!page->ui().buttonPrev->isEnabled());
        QVERIFY(page->grab().save(QStringLiteral(TOVI_BINARY_DIR "/gallery-videos.png")));

        next(*page, +1);
        QVERIFY(waitListed(*page, 4));
        QCOMPARE(page->page(), 2);
        QCOMPARE(shownUrls(*page), names.mid(6));
        QVERIFY(!page->ui().buttonNext->isEnabled());
        QVERIFY(page->ui().buttonPrev->isEnabled());
        for (int slot = 4; slot < 6; ++slot)
            QCOMPARE(page->slotButton(slot)->state(), int(ScreenshotsVideoForm::Empty));
    }

    // Three screenshots and two videos interleaved by date; a screenshot and a video
    // of one date both show, the screenshot first; two videos of one date both show.
    void mixedPaged()
    {
        QJsonArray screens;
        screens << screenJson(301, m_base.addDays(4)) << screenJson(302, m_base.addDays(2))
                << screenJson(304, m_base);
        QVERIFY(serveScreens(screens));
        const QString a = QFileInfo(addVideo(m_base.addDays(2))).fileName();
        const QString b = QFileInfo(addVideo(m_base.addDays(1))).fileName();
        auto page = openPage(ScreenshotsVideoForm::Mixed, QStringLiteral("6"), 5);
        QVERIFY(page);
        QCOMPARE(shownUrls(*page), (QStringList{"#301", "#302", a, b, "#304"}));
        QVERIFY(page->grab().save(QStringLiteral(TOVI_BINARY_DIR "/gallery-mixed.png")));
        // Entries of the viewer arrows: oldest first.
        QCOMPARE(page->imageUrls().size(), 3);
        QVERIFY(page->imageUrls().first().contains(QStringLiteral("/file/304")));
        QVERIFY(page->imageUrls().first().endsWith(QStringLiteral("&access_token=") + LocalService::demoToken())
                || page->imageUrls().first().endsWith(QStringLiteral("?access_token=") + LocalService::demoToken()));

    }

    // Screenshots of one second (the service lists them newest id first) and a video of the
    // same moment: the grid shows them newest first, ties by the later upload, screenshots before
    // the video; the viewer's arrows walk exactly the grid's order, the right arrow to the next
    // in the grid, the left one back, one picture at a time.
    void oneSecondStepsInTheGridsOrder()
    {
        // Each under an address of its own.
        const QString pictures = m_service.baseUrl() + QStringLiteral("/v2/draw-screens/file/301?id=%1");
        QJsonArray screens;
        screens << screenJson(505, m_base.addSecs(60), pictures.arg(505));
        for (int id = 504; id >= 501; --id)
            screens << screenJson(id, m_base, pictures.arg(id));
        screens << screenJson(500, m_base.addSecs(-60), pictures.arg(500));
        QVERIFY(serveScreens(screens));
        const QString video = QFileInfo(addVideo(m_base)).fileName();
        auto page = openPage(ScreenshotsVideoForm::Mixed, QStringLiteral("12"), 7);
        QVERIFY(page);
        QCOMPARE(shownUrls(*page), (QStringList{"#505", "#504", "#503", "#502", "#501", video, "#500"}));
        const auto idOf = [](const QString& url) {
            return QStringLiteral("#") + QUrlQuery(QUrl(url)).queryItemValue(QStringLiteral("id"));
        };
        QStringList walked;
        for (const QString& url : page->imageUrls())
            walked.prepend(idOf(url));
        QCOMPARE(walked, (QStringList{"#505", "#504", "#503", "#502", "#501", "#500"}));

        QSignalSpy opened(page.get(), &ScreenshotsVideoForm::viewerOpened);
        emit page->visibleButtons().at(1)->clicked();
        QCOMPARE(opened.count(), 1);
        QPointer<DisplayImage> viewer = qobject_cast<DisplayImage*>(opened.first().first().value<FullScreenDisplayBase*>());
        QVERIFY(viewer);
        const auto arrow = [&viewer](QChar glyph) -> ClickableLabel* {
            for (ClickableLabel* label : viewer->findChildren<ClickableLabel*>()) {
                if (label->text() == QString(glyph))
                    return label;
            }
            return nullptr;
        };
        ClickableLabel* right = arrow(QChar(0xE835));
        ClickableLabel* left = arrow(QChar(0xE834));
        QVERIFY(right && left);
        QCOMPARE(idOf(viewer->url()), QStringLiteral("#504"));
        QStringList seen;
        for (int i = 0; i < 5; ++i) {
            emit right->clicked();
            seen << idOf(viewer->url());
        }
        emit left->clicked();
        seen << idOf(viewer->url());
        // At the oldest the right arrow stays.
        QCOMPARE(seen, (QStringList{"#503", "#502", "#501", "#500", "#500", "#501"}));
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void mixedThreePlusTwoFourAPage()
    {
        QJsonArray screens;
        screens << screenJson(301, m_base.addDays(4)) << screenJson(302, m_base.addDays(2))
                << screenJson(304, m_base);
        QVERIFY(serveScreens(screens));
        const QString a = QFileInfo(addVideo(m_base.addDays(3))).fileName();
        const QString b = QFileInfo(addVideo(m_base.addDays(1))).fileName();
        // Four slots fit: a list two cells wide and two high.
        auto page = std::make_unique<ScreenshotsVideoForm>();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        fitCells(*page, 2.5, 2.3);
        QVERIFY(tovi::test::waitFor([&] { return page->itemsPerPage() == 4; }));
        QVERIFY(waitListed(*page, 4));
        QCOMPARE(shownUrls(*page), (QStringList{"#301", a, "#302", b}));
        QVERIFY(page->ui().buttonNext->isEnabled());
        QVERIFY(!page->ui().buttonPrev->isEnabled());
        next(*page, +1);
        QVERIFY(waitListed(*page, 1));
        QCOMPARE(shownUrls(*page), QStringList{"#304"});
        QVERIFY(!page->ui().buttonNext->isEnabled());
        QVERIFY(page->ui().buttonPrev->isEnabled());
    }

    // The service pages the screenshots mode: the page it reports and its page count rule.
    void screenshotsPagedByTheService()
    {
        QJsonArray first;
        for (int i = 0; i < 6; ++i)
            first << screenJson(301, m_base.addSecs(-60 * i));
        const auto headers = [](int page) {
            return QVariantMap{{"X-Pagination-Page-Count", "2"},
                               {"X-Pagination-Current-Page", QString::number(page)},
                               {"X-Pagination-Total-Count", "7"},
                               {"X-Pagination-Per-Page", "6"}};
        };
        QVERIFY(m_service.queueReply("GET", "/v2/draw-screens/index", 200, QJsonObject{{"draw_screens", first}},
                                     headers(1), 0, -1));
        auto page = openPage(ScreenshotsVideoForm::Screenshots, QStringLiteral("6"), 6);
        QVERIFY(page);
        QCOMPARE(page->page(), 1);
        QVERIFY(page->ui().buttonNext->isEnabled());
        QVERIFY(!page->ui().buttonPrev->isEnabled());
        // One page of six asked for (the mixed listings before the mode change ask for 1000).
        bool askedSix = false;
        for (const QJsonValue& request : m_service.requests(QStringLiteral("/v2/draw-screens/index")))
            askedSix |= request.toObject().value("query").toObject().value("per-page").toString() == QLatin1String("6");
        QVERIFY(askedSix);
        QVERIFY(page->grab().save(QStringLiteral(TOVI_BINARY_DIR "/gallery-screenshots.png")));

        QVERIFY(m_service.clearReplies());
        QVERIFY(m_service.queueReply("GET", "/v2/draw-screens/index", 200,
                                     QJsonObject{{"draw_screens", QJsonArray{screenJson(302, m_base.addDays(-1))}}},
                                     headers(2)));
        next(*page, +1);
        QVERIFY(tovi::test::waitFor([&] { return page->page() == 2 && page->visibleButtons().size() == 1; }));
        QCOMPARE(m_service.lastRequest(QStringLiteral("/v2/draw-screens/index")).value("query").toObject().value("page").toString(),
                 QStringLiteral("2"));
        QVERIFY(!page->ui().buttonNext->isEnabled());
        QVERIFY(page->ui().buttonPrev->isEnabled());

        // A reply without paging headers counts as page 1.
        QVERIFY(m_service.queueReply("GET", "/v2/draw-screens/index", 200,
                                     QJsonObject{{"draw_screens", QJsonArray{screenJson(301, m_base)}}},
                                     {{"X-Pagination-Page-Count", QVariant()},
                                      {"X-Pagination-Current-Page", QVariant()},
                                      {"X-Pagination-Total-Count", QVariant()},
                                      {"X-Pagination-Per-Page", QVariant()}}));
        QVERIFY(tovi::test::waitFor([&] { return !page->isBusy(); }));
        page->updateFromServer();
        QVERIFY(waitListed(*page, 1));
        QCOMPARE(page->page(), 1);
        QVERIFY(!page->ui().buttonPrev->isEnabled());
        QVERIFY(!page->ui().buttonNext->isEnabled());
    }

    // Items that fit the list: columns × rows of grid cells.
    void itemsThatFit_data()
    {
        QTest::addColumn<double>("columns");
        QTest::addColumn<double>("rows");
        QTest::addColumn<int>("count");
        QTest::newRow("3.5 x 1.2") << 3.5 << 1.2 << 3;
        QTest::newRow("0.6 x 2.1") << 0.6 << 2.1 << 2;
        QTest::newRow("0.6 x 0.6") << 0.6 << 0.6 << 0;
    }
    void itemsThatFit()
    {
        QFETCH(double, columns);
        QFETCH(double, rows);
        QFETCH(int, count);
        for (int i = 0; i < 4; ++i)
            addVideo(m_base.addSecs(-60 * i));
        ScreenshotsVideoForm page;
        page.ui().checkBoxScreenshots->setChecked(false);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        fitCells(page, columns, rows);
        QVERIFY(tovi::test::waitFor([&] { return page.itemsPerPage() == count; }));
        QVERIFY(waitListed(page, count));
        QCOMPARE(page.page(), 1);
    }

    // A resize that changes the count hides everything, clears the selection and goes to page 1.
    void resizeBackToPageOne()
    {
        for (int i = 0; i < 8; ++i)
            addVideo(m_base.addSecs(-60 * i));
        ScreenshotsVideoForm page;
        page.ui().checkBoxScreenshots->setChecked(false);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        fitCells(page, 2.1, 1.1);
        QVERIFY(tovi::test::waitFor([&] { return page.itemsPerPage() == 2; }));
        QVERIFY(waitListed(page, 2));
        next(page, +1);
        QVERIFY(tovi::test::waitFor([&] { return page.page() == 2; }));
        QVERIFY(waitListed(page, 2));
        page.selectAll();
        QCOMPARE(page.selectedCount(), 2);
        fitCells(page, 3.1, 1.1);
        QVERIFY(tovi::test::waitFor([&] { return page.itemsPerPage() == 3; }));
        QCOMPARE(page.page(), 1);
        QCOMPARE(page.selectedCount(), 0);
        QVERIFY(waitListed(page, 3));
    }

    // Stored options: the items box, the thumbnail size, the open-after choice.
    void storedOptions()
    {
        settings()->setScreenshotItemsIndex(4);
        settings()->setScreenshotThumbsIndex(3);
        settings()->setGalleryVisibleAfterScreenshot(2);
        ScreenshotsVideoForm page;
        QCOMPARE(page.ui().maxLoadedItems->currentText(), QStringLiteral("12"));
        QCOMPARE(page.itemsPerPage(), 12);
        QVERIFY(!page.fitToWindow());
        QCOMPARE(page.buttonSize(), QSize(UiMetrics::size(250), UiMetrics::size(250)));
        QCOMPARE(page.gridSize(), QSize(UiMetrics::size(260), UiMetrics::size(260)));
        QCOMPARE(page.ui().openAfterCombobox->currentIndex(), 2);

        page.ui().maxLoadedItems->setCurrentText(QStringLiteral("max"));
        QCOMPARE(settings()->screenshotItemsIndex(), 0);
        QVERIFY(page.fitToWindow());
        page.ui().maxLoadedItems->setCurrentText(QStringLiteral("12"));
        QCOMPARE(settings()->screenshotItemsIndex(), 4);
        page.ui().thumbSelector->setCurrentIndex(0);
        QCOMPARE(settings()->screenshotThumbsIndex(), 0);
        page.ui().openAfterCombobox->setCurrentIndex(3);
        QCOMPARE(settings()->galleryVisibleAfterScreenshot(), 3);
    }

    // The mode boxes: the only checked one stays; the busy page keeps its mode.
    void modeBoxGuards()
    {
        addVideo(m_base);
        auto page = openPage(ScreenshotsVideoForm::Mixed, QStringLiteral("6"), 6);
        QVERIFY(page);
        QCheckBox* shots = page->ui().checkBoxScreenshots;
        QCheckBox* videos = page->ui().checkBoxVideos;
        // Busy right after a listing: a click changes nothing.
        page->blockButtons();
        QTest::mouseClick(videos, Qt::LeftButton);
        QVERIFY(videos->isChecked());
        QCOMPARE(page->mode(), ScreenshotsVideoForm::Mixed);
        QVERIFY(tovi::test::waitFor([&] { return !page->isBusy(); }));
        QTest::mouseClick(videos, Qt::LeftButton);
        QVERIFY(!videos->isChecked());
        QCOMPARE(page->mode(), ScreenshotsVideoForm::Screenshots);
        QVERIFY(waitListed(*page, 6));
        // Screenshots alone: it stays checked.
        QTest::mouseClick(shots, Qt::LeftButton);
        QTest::mouseDClick(shots, Qt::LeftButton);
        QVERIFY(shots->isChecked());
        QCOMPARE(page->mode(), ScreenshotsVideoForm::Screenshots);
        QTest::mouseClick(videos, Qt::LeftButton);
        QCOMPARE(page->mode(), ScreenshotsVideoForm::Mixed);
        QVERIFY(tovi::test::waitFor([&] { return !page->isBusy(); }));
        QTest::mouseClick(shots, Qt::LeftButton);
        QCOMPARE(page->mode(), ScreenshotsVideoForm::Videos);
        QVERIFY(waitListed(*page, 1));
    }

    // A page change right after a listing's last picture is ignored.
    void busyGuard()
    {
        for (int i = 0; i < 3; ++i)
            addVideo(m_base.addSecs(-60 * i));
        auto page = openPage(ScreenshotsVideoForm::Videos, QStringLiteral("6"), 3);
        QVERIFY(page);
        page->ui().maxLoadedItems->setCurrentText(QStringLiteral("8")); // lists again
        QVERIFY(waitListed(*page, 3));
        page->blockButtons();
        page->ui().buttonPrev->setEnabled(true);
        page->ui().buttonPrev->click();
        page->ui().buttonNext->setEnabled(true);
        page->ui().buttonNext->click();
        QCOMPARE(page->page(), 1);

        // A refresh while busy waits for the page to calm down; one about screenshots does nothing
        // while only videos show.
        QSignalSpy listed(page.get(), &ScreenshotsVideoForm::listed);
        page->blockButtons();
        emit Globals::instance().screenGalleryUpdate(true);
        emit Globals::instance().screenGalleryUpdate(false);
        QCOMPARE(listed.count(), 0);
        QVERIFY(listed.wait(60000));
        QTest::qWait(1500);
        QCOMPARE(listed.count(), 1);

        // Hidden before the retry: dropped.
        page->blockButtons();
        emit Globals::instance().screenGalleryUpdate(false);
        page->hide();
        QTest::qWait(1300);
        QCOMPARE(listed.count(), 1);
    }

    // Where the page opens without a place of its own: beside the main window's frame, on the
    // side that keeps most of the size it wants, level with it; nowhere when no side has room.
    // Beside the main window at its own size where a side has room; else on the side that leaves
    // most of it clear, against the screen's edge; whole on the screen, shrunk only to the screen.
    void placementBesideTheMainWindow_data()
    {
        QTest::addColumn<QRect>("mainFrame");
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QRect>("placed");
        const QMargins frame(2, 20, 2, 2);
        QTest::newRow("right") << QRect(0, 100, 800, 600) << QSize(700, 500)
                               << QRect(800, 100, 704, 522).marginsRemoved(frame);
        QTest::newRow("left, over the main window as far as the screen needs")
            << QRect(700, 0, 1220, 1080) << QSize(900, 600) << QRect(0, 0, 904, 622).marginsRemoved(frame);
        QTest::newRow("below, over the main window as far as the screen needs")
            << QRect(300, 0, 1620, 500) << QSize(900, 800) << QRect(300, 258, 904, 822).marginsRemoved(frame);
        QTest::newRow("right, kept on the screen") << QRect(0, 700, 900, 380) << QSize(900, 600)
                                                   << QRect(900, 458, 904, 622).marginsRemoved(frame);
        QTest::newRow("above") << QRect(0, 600, 1920, 480) << QSize(900, 500)
                               << QRect(0, 78, 904, 522).marginsRemoved(frame);
        QTest::newRow("the main window fills the screen") << QRect(0, 0, 1920, 1080) << QSize(900, 600)
                                                         << QRect(1016, 0, 904, 622).marginsRemoved(frame);
        QTest::newRow("little room on every side, most on the left")
            << QRect(300, 200, 1500, 800) << QSize(900, 600) << QRect(0, 200, 904, 622).marginsRemoved(frame);
        QTest::newRow("the main window's size beside it in the middle")
            << QRect(444, 130, 1034, 842) << QSize(1032, 820) << QRect(0, 130, 1036, 842).marginsRemoved(frame);
        QTest::newRow("larger than the screen") << QRect(0, 0, 800, 600) << QSize(2500, 1500)
                                                << QRect(0, 0, 1920, 1080).marginsRemoved(frame);
    }
    void placementBesideTheMainWindow()
    {
        QFETCH(QRect, mainFrame);
        QFETCH(QSize, wanted);
        QFETCH(QRect, placed);
        const QRect screen(0, 0, 1920, 1080);
        const QMargins frame(2, 20, 2, 2);
        const QRect got = GalleryPlacement::beside(mainFrame, frame, screen, wanted);
        QCOMPARE(got, placed);
        QVERIFY(screen.contains(got.marginsAdded(frame)));
    }

    // A place of its own moved, and shrunk only where it is larger, so that it is whole on the screen.
    void placementWholeOnTheScreen_data()
    {
        QTest::addColumn<QRect>("own");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("inside") << QRect(100, 100, 800, 500) << QRect(100, 100, 800, 500);
        QTest::newRow("past the right and bottom") << QRect(1500, 900, 800, 500) << QRect(1118, 578, 800, 500);
        QTest::newRow("past the left and top") << QRect(-300, -10, 800, 500) << QRect(2, 20, 800, 500);
        QTest::newRow("wider than the screen") << QRect(300, 100, 2500, 500) << QRect(2, 100, 1916, 500);
    }
    void placementWholeOnTheScreen()
    {
        QFETCH(QRect, own);
        QFETCH(QRect, placed);
        QCOMPARE(GalleryPlacement::wholeIn(own, QMargins(2, 20, 2, 2), QRect(0, 0, 1920, 1080)), placed);
    }

    // A stored place on a screen no longer attached is centred on the screens that are.
    void geometryRestored()
    {
        settings()->setScreenGalleryGeometry(QRect(5000, 4000, 780, 500));
        {
            ScreenshotsVideoForm page;
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
            QCOMPARE(page.size(), QSize(780, 500));
            const QRect screens = QGuiApplication::primaryScreen()->virtualGeometry();
            QVERIFY(screens.contains(page.geometry().center()));
            QVERIFY(qAbs(page.geometry().center().x() - screens.center().x()) <= 2);
            // Hidden unmoved: nothing written; moved: the new place.
            page.hide();
            QCOMPARE(settings()->screenGalleryGeometry().size(), QSize(780, 500));
            const QRect sentinel(1, 2, 800, 500);
            settings()->setScreenGalleryGeometry(sentinel);
            page.show();
            page.hide();
            QCOMPARE(settings()->screenGalleryGeometry(), sentinel);
            page.show();
            page.move(page.pos() + QPoint(10, 10));
            const QRect moved = page.geometry();
            page.hide();
            QCOMPARE(settings()->screenGalleryGeometry(), moved);
        }
    }

    void confirmationTexts_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("text");
        QTest::newRow("one video") << 1 << int(ScreenshotsVideoForm::Videos) << "Delete a video?";
        QTest::newRow("one screenshot") << 1 << int(ScreenshotsVideoForm::Screenshots) << "Delete a screenshot?";
        QTest::newRow("one element") << 1 << int(ScreenshotsVideoForm::Mixed) << "Delete an element?";
        QTest::newRow("three elements") << 3 << int(ScreenshotsVideoForm::Mixed) << "Delete 3 elements?";
        QTest::newRow("two videos") << 2 << int(ScreenshotsVideoForm::Videos) << "Delete 2 videos?";
    }
    void confirmationTexts()
    {
        QFETCH(int, count);
        QFETCH(int, mode);
        QFETCH(QString, text);
        QCOMPARE(ScreenshotsVideoForm::confirmText(count, ScreenshotsVideoForm::GalleryMode(mode)), text);
    }

    // Select all counts the visible slots; a press selects once something is; Delete toggles the
    // confirmation; mixed deletion removes the files at once and asks the service once.
    void selectionAndMixedDeletion()
    {
        const QString v1 = addVideo(m_base.addDays(5));
        const QString v2 = addVideo(m_base.addDays(5), 7);
        const QString kept = addVideo(m_base.addDays(3));
        QJsonArray screens;
        screens << screenJson(301, m_base.addDays(4)) << screenJson(302, m_base.addDays(2));
        QVERIFY(serveScreens(screens));
        auto page = openPage(ScreenshotsVideoForm::Mixed, QStringLiteral("10"), 5);
        QVERIFY(page);
        QCOMPARE(page->slotCount(), 10);
        page->selectAll();
        QCOMPARE(page->selectedCount(), 5);
        QCOMPARE(page->ui().buttonSelect->text(), QStringLiteral("Deselect all"));
        for (int slot = 0; slot < 10; ++slot)
            QVERIFY(page->slotButton(slot)->isSelected());
        page->ui().buttonSelect->click();
        QCOMPARE(page->selectedCount(), 0);
        QCOMPARE(page->ui().buttonSelect->text(), QStringLiteral("Select all"));
        QVERIFY(!page->ui().buttonDelete->isEnabled());

        // The first selection goes through the check glyph; then a press selects instead of opening.
        QSignalSpy opened(page.get(), &ScreenshotsVideoForm::viewerOpened);
        const QList<ImageButtonBig*> shown = page->visibleButtons();
        QCOMPARE(shownUrls(*page), (QStringList{QFileInfo(v2).fileName(), QFileInfo(v1).fileName(), "#301",
                                                QFileInfo(kept).fileName(), "#302"}));
        emit shown.at(0)->checkButton()->clicked();
        QCOMPARE(page->selectedCount(), 1);
        QVERIFY(page->ui().buttonDelete->isEnabled());
        QTest::mouseClick(shown.at(1), Qt::LeftButton, {}, QPoint(20, 40));
        QTest::mouseClick(shown.at(2), Qt::LeftButton, {}, QPoint(20, 40));
        QCOMPARE(opened.count(), 0);
        QCOMPARE(page->selectedCount(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(shown.at(i)->checkButton()->isVisibleTo(shown.at(i)), qPrintable(QString::number(i)));
        QVERIFY(page->grab().save(QStringLiteral(TOVI_BINARY_DIR "/gallery-selected.png")));

        // Delete opens the confirmation; again closes it without deleting.
        page->ui().buttonDelete->click();
        QPointer<CategoryDialogConfirm> dialog = ScreenshotsVideoForm::confirmDialog();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->grab().save(QStringLiteral(TOVI_BINARY_DIR "/gallery-confirm.png")));
        page->ui().buttonDelete->click();
        QVERIFY(tovi::test::waitFor([&] { return dialog.isNull() || !dialog->isVisible(); }));
        QTest::qWait(50); // deletes what closing left for later
        QVERIFY(ScreenshotsVideoForm::confirmDialog() == nullptr);
        QVERIFY(QFileInfo::exists(v1));

        m_service.clearRequests();
        QSignalSpy listed(page.get(), &ScreenshotsVideoForm::listed);
        page->ui().buttonDelete->click();
        dialog = ScreenshotsVideoForm::confirmDialog();
        QVERIFY(dialog);
        emit dialog->accepted();
        QVERIFY(!QFileInfo::exists(v1));
        QVERIFY(!QFileInfo::exists(v2));
        QVERIFY(QFileInfo::exists(kept));
        QCOMPARE(listed.count(), 0); // relisted after the reply
        QVERIFY(tovi::test::waitFor([&] { return m_service.requests("/v2/draw-screens/delete").size() == 1; }));
        const QJsonObject request = m_service.lastRequest("/v2/draw-screens/delete");
        QCOMPARE(request.value("json").toObject().value("ids").toArray(), QJsonArray{"301"});
        QVERIFY(tovi::test::waitFor([&] { return listed.count() > 0; }));
        // The canned listing still names 301; the files are gone from it.
        QVERIFY(waitListed(*page, 3));
        QCOMPARE(page->selectedCount(), 0);
    }

    // Only videos selected: the files go, no request at all, the page lists again.
    void videosOnlyDeletionSendsNoRequest()
    {
        const QString v = addVideo(m_base);
        addVideo(m_base.addDays(-1));
        auto page = openPage(ScreenshotsVideoForm::Mixed, QStringLiteral("10"), 8);
        QVERIFY(page);
        ImageButtonBig* video = nullptr;
        for (ImageButtonBig* button : page->visibleButtons()) {
            if (button->m_url == v)
                video = button;
        }
        QVERIFY(video);
        emit video->checkButton()->clicked();
        m_service.clearRequests();
        page->ui().buttonDelete->click();
        QVERIFY(ScreenshotsVideoForm::confirmDialog());
        emit ScreenshotsVideoForm::confirmDialog()->accepted();
        QVERIFY(!QFileInfo::exists(v));
        QVERIFY(waitListed(*page, 7));
        QCOMPARE(m_service.requests("/v2/draw-screens/delete").size(), 0);
    }

    // A picture that arrives after a newer listing began is noted (its record kept), but never
    // shown: the slot it was asked for belongs to the newer listing's item. Only its thumbnail is
    // kept, not the whole picture.
    void latePictureOfAnEarlierListingIsDropped()
    {
        TestHttpServer pictures;
        QVERIFY(pictures.listen());
        pictures.setRoute(QStringLiteral("/held.png"), 200, pngOf(Qt::red), TestHttpServer::Hold, "image/png");
        pictures.setRoute(QStringLiteral("/quick.png"), 200, pngOf(Qt::blue), TestHttpServer::Answer, "image/png");
        const QString held = withAccessToken(pictures.url(QStringLiteral("/held.png")));
        QVERIFY(serveScreens({screenJson(401, m_base, pictures.url(QStringLiteral("/held.png")))}));
        auto page = std::make_unique<ScreenshotsVideoForm>();
        page->resize(1000, 700);
        page->ui().maxLoadedItems->setCurrentText(QStringLiteral("6"));
        page->ui().checkBoxVideos->setChecked(false);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        page->updateFromServer();
        QVERIFY(tovi::test::waitFor([&] { return pictures.requestCount(QStringLiteral("/held.png")) > 0; }));
        QVERIFY(page->visibleButtons().isEmpty());

        // The next listing names another screenshot, whose picture comes at once.
        QVERIFY(m_service.clearReplies());
        QVERIFY(serveScreens({screenJson(402, m_base.addDays(-1), pictures.url(QStringLiteral("/quick.png")))}));
        const std::shared_ptr<QStringList> fills = noteFills(*page);
        page->updateFromServer();
        QVERIFY(waitListed(*page, 1));
        QCOMPARE(shownUrls(*page), QStringList{"#402"});

        pictures.release(QStringLiteral("/held.png"));
        JpgExif record;
        QVERIFY(tovi::test::waitFor([&] { return PixmapCache::findExif(QStringLiteral("401"), record); }));
        QTest::qWait(200);
        QPixmap whole;
        QVERIFY(!PixmapCache::find(held, whole));
        QCOMPARE(shownUrls(*page), QStringList{"#402"});
        QCOMPARE(*fills, QStringList{"#402"});
    }

    // A thumbnail decoded for an earlier listing and delivered after a newer one began is cached,
    // but never shown. The GUI thread is held while the worker decodes, so the decoded frame waits
    // in the queue when the next listing starts.
    void lateThumbnailOfAnEarlierListingIsDropped()
    {
        auto page = openPage(ScreenshotsVideoForm::Videos, QStringLiteral("6"), 0);
        QVERIFY(page);
        QVERIFY(tovi::test::waitFor([] { return QtAV::VideoFrameExtractor::pending() == 0; }));
        QtAV::VideoFrameExtractor::resetPeakRunning();
        QCOMPARE(QtAV::VideoFrameExtractor::peakRunning(), 0);

        const QString early = addVideo(m_base);
        const std::shared_ptr<QStringList> fills = noteFills(*page);
        page->updateFromServer();
        // Events only until the extraction is handed to the pool; from then on its answer waits.
        QElapsedTimer clock;
        clock.start();
        while (QtAV::VideoFrameExtractor::pending() == 0 && fills->isEmpty() && clock.elapsed() < 60000)
            QCoreApplication::processEvents();
        QCOMPARE(QtAV::VideoFrameExtractor::pending(), 1);
        while (QtAV::VideoFrameExtractor::peakRunning() == 0 && clock.elapsed() < 60000)
            QThread::msleep(5);
        QCOMPARE(QtAV::VideoFrameExtractor::peakRunning(), 1);
        for (;;) {
            QtAV::VideoFrameExtractor::resetPeakRunning();
            if (QtAV::VideoFrameExtractor::peakRunning() == 0 || clock.elapsed() > 120000)
                break;
            QThread::msleep(5);
        }
        QCOMPARE(QtAV::VideoFrameExtractor::peakRunning(), 0);
        QThread::msleep(100); // the answer is posted right after the decoding ends
        QVERIFY(fills->isEmpty());

        // The next listing: the early video is gone, a later one takes its slot.
        QVERIFY(QFile::remove(early));
        const QString later = addVideo(m_base.addDays(1));
        page->updateFromServer();
        QVERIFY(waitListed(*page, 1));
        QVERIFY(tovi::test::waitFor([] { return QtAV::VideoFrameExtractor::pending() == 0; }));
        // The early answer did come (and was cached, once the worker made it ready), after the
        // next listing began.
        QPixmap cached;
        QVERIFY(tovi::test::waitFor([&] { return PixmapCache::find(early, cached); }));
        QTest::qWait(100);
        QCOMPARE(shownUrls(*page), QStringList{QFileInfo(later).fileName()});
        QCOMPARE(*fills, QStringList{QFileInfo(later).fileName()});
    }

    // A late reply of an earlier listing never reaches the grid.
    void lateRepliesDropped()
    {
        addVideo(m_base);
        QJsonArray slow;
        slow << screenJson(301, m_base.addDays(1)) << screenJson(302, m_base.addDays(2));
        QVERIFY(m_service.queueReply("GET", "/v2/draw-screens/index", 200, QJsonObject{{"draw_screens", slow}}, {},
                                     600));
        auto page = std::make_unique<ScreenshotsVideoForm>();
        page->resize(1000, 700);
        page->ui().maxLoadedItems->setCurrentText(QStringLiteral("6"));
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        page->updateFromServer(); // the slow one, listed first...
        page->ui().checkBoxScreenshots->setChecked(false); // ...then videos only
        QVERIFY(waitListed(*page, 1));
        QTest::qWait(1200);
        QCOMPARE(page->visibleButtons().size(), 1);
        QCOMPARE(page->visibleButtons().first()->state(), int(ScreenshotsVideoForm::Video));
    }

    // The mixed listing gathers its screenshots page after page; a mode change ends it at once
    // rather than leaving it fetching up to a thousand entries.
    void aModeChangeEndsTheMixedListing()
    {
        addVideo(m_base);
        QJsonArray screens;
        screens << screenJson(301, m_base.addDays(1));
        QVERIFY(m_service.queueReply("GET", "/v2/draw-screens/index", 200, QJsonObject{{"draw_screens", screens}},
                                     {{"X-Pagination-Page-Count", "5"}, {"X-Pagination-Current-Page", "1"}}, 400, -1));
        auto page = std::make_unique<ScreenshotsVideoForm>();
        page->resize(1000, 700);
        page->ui().maxLoadedItems->setCurrentText(QStringLiteral("6"));
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Showing lists too: its request must be in before the count starts.
        QVERIFY(tovi::test::waitFor([&] { return !m_service.requests("/v2/draw-screens/index").isEmpty(); }));
        m_service.clearRequests();
        page->updateFromServer();
        QVERIFY(tovi::test::waitFor([&] { return m_service.requests("/v2/draw-screens/index").size() == 1; }));
        page->ui().checkBoxScreenshots->setChecked(false);
        QVERIFY(waitListed(*page, 1));
        QTest::qWait(1500);
        // No page after the first was asked for. A late resize from the window manager may list
        // the first page again; that is no continuation.
        const QJsonArray asked = m_service.requests("/v2/draw-screens/index");
        for (const QJsonValue& request : asked)
            QVERIFY2(!request.toObject().value("query").toObject().contains("page"),
                     qPrintable(QJsonDocument(request.toObject()).toJson(QJsonDocument::Compact)));
        QCOMPARE(page->visibleButtons().size(), 1);
        QCOMPARE(page->visibleButtons().first()->state(), int(ScreenshotsVideoForm::Video));
        QVERIFY(m_service.clearReplies());
    }

    // A deletion the service refuses says so; the screenshot stays, and the page lists again
    // without the video removed meanwhile.
    void aFailedDeletionSaysSo()
    {
        const QString video = addVideo(m_base.addDays(2));
        QJsonArray screens;
        screens << screenJson(301, m_base.addDays(1));
        QVERIFY(serveScreens(screens));
        auto page = openPage(ScreenshotsVideoForm::Mixed, QStringLiteral("6"), 2);
        QVERIFY(page);
        QVERIFY(m_service.queueReply("DELETE", "/v2/draw-screens/delete", 503,
                                     QJsonObject{{"message", "The service is down for maintenance."}}));
        page->selectAll();
        page->ui().buttonDelete->click();
        QVERIFY(ScreenshotsVideoForm::confirmDialog());
        emit ScreenshotsVideoForm::confirmDialog()->accepted();
        QVERIFY(!QFileInfo::exists(video));
        InfoDialog* said = nullptr;
        QVERIFY(tovi::test::waitFor([&] {
            said = page->findChild<InfoDialog*>();
            return said && said->isVisible();
        }));
        const QLabel* text = said->findChild<QLabel*>();
        QVERIFY(text);
        QVERIFY2(text->text().contains(QStringLiteral("could not be deleted")), qPrintable(text->text()));
        QVERIFY(said->grab().save(QStringLiteral(TOVI_BINARY_DIR "/gallery-delete-failed.png")));
        QVERIFY(waitListed(*page, 1));
        QCOMPARE(shownUrls(*page), QStringList{"#301"});
        said->close();
    }

    // Rows not hidden in the grid: a slot waiting for its picture keeps its cell blank.
    static int shownRows(const ScreenshotsVideoForm& page)
    {
        int rows = 0;
        for (int i = 0; i < page.slotCount(); ++i)
            rows += page.ui().listWidget->item(i)->isHidden() ? 0 : 1;
        return rows;
    }

    // Slots keep their cells while their pictures come; one whose picture never comes (no such
    // screenshot) gives its cell back, so no gap stays in the grid.
    void missingPicturesLeaveNoGap()
    {
        const QString video = addVideo(m_base);
        QJsonArray screens;
        screens << screenJson(999, m_base.addDays(3)) << screenJson(301, m_base.addDays(1));
        QVERIFY(serveScreens(screens));
        auto page = openPage(ScreenshotsVideoForm::Mixed, QStringLiteral("6"), 2);
        QVERIFY(page);
        QVERIFY(tovi::test::waitFor([&] { return shownRows(*page) == 2; }));
        QCOMPARE(shownUrls(*page), (QStringList{"#301", QFileInfo(video).fileName()}));
        QCoreApplication::processEvents(); // the layout after the rows given back
        const QList<ImageButtonBig*> shown = page->visibleButtons();
        const QSize grid = page->gridSize();
        const QRect first = shown.at(0)->parentWidget()->geometry();
        const QRect second = shown.at(1)->parentWidget()->geometry();
        QVERIFY2(first.left() < grid.width() && first.top() < grid.height(), "first cell");
        QVERIFY2(second.left() >= grid.width() && second.left() < 2 * grid.width() && second.top() == first.top(),
                 "second cell");
    }

    // A slot keeps its cell from its listing until its picture shows. The download ends before
    // the thumbnail is drawn (on a worker): only the cell of a picture that did not come is given
    // back then. Giving back the others too made the grid lay out, reflow and repaint twice for
    // every picture.
    void cellsKeptWhileThumbnailsAreDrawn()
    {
        // A first listing, so the page listens to the downloads before the watch below.
        QVERIFY(serveScreens({screenJson(301, m_base)}));
        auto page = openPage(ScreenshotsVideoForm::Screenshots, QStringLiteral("6"), 1);
        QVERIFY(page);

        const QString pictures = m_service.baseUrl() + QStringLiteral("/v2/draw-screens/file/301?cells=%1");
        QJsonArray screens;
        for (int i = 0; i < 4; ++i)
            screens << screenJson(600 + i, m_base.addDays(-i), pictures.arg(i));
        screens << screenJson(999, m_base.addDays(-9)); // no such picture
        QVERIFY(m_service.clearReplies());
        QVERIFY(serveScreens(screens));
        QStringList finished;
        QStringList givenBack;
        connect(Globals::instance().imageDownloader(), &ImageDownloader::urlFinished, page.get(),
                [&](const QString& url) {
                    const int slot = page->imageUrls().indexOf(url);
                    if (slot < 0)
                        return;
                    finished << url;
                    if (page->ui().listWidget->item(slot)->isHidden())
                        givenBack << QStringLiteral("#%1").arg(600 + slot);
                });
        page->updateFromServer();
        QVERIFY(waitListed(*page, 4));
        QCOMPARE(finished.size(), 5);
        QCOMPARE(givenBack, QStringList{"#604"}); // the slot of 999
        QCOMPARE(shownUrls(*page), (QStringList{"#600", "#601", "#602", "#603"}));
        QVERIFY(page->ui().listWidget->item(4)->isHidden());
    }

    // The grid is laid out again after every slot made and every row shown or hidden. A layout
    // that moves, shows or hides no slot repaints none of the grid (it repainted all of it, every
    // turn of a page of hundreds); one that moves slots repaints their old and new places and
    // nothing else, and the window then shows what a fresh drawing of the page shows.
    void layoutsRepaintOnlyWhatMoved()
    {
        for (int i = 0; i < 6; ++i)
            QVERIFY(!addVideo(m_base.addSecs(-3600 * i)).isEmpty());
        auto page = openPage(ScreenshotsVideoForm::Videos, QStringLiteral("6"), 6);
        QVERIFY(page);
        SlotGridView* grid = page->ui().listWidget;
        QWidget* port = grid->viewport();
        QRegion painted;
        auto* watch = new PaintEventFilter(port, [&painted](QPaintEvent* event) {
            painted += event->region();
            return false;
        });
        port->installEventFilter(watch);
        const QRegion whole(port->rect());
        // What the listing left to paint, painted.
        QVERIFY(tovi::test::waitFor([&] { return !page->isBusy(); }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        painted = QRegion();

        // A slot more, made hidden, and a layout that changes nothing.
        const int quiet = grid->quietLayouts();
        page->createButton(1);
        QVERIFY(tovi::test::waitFor([&] { return page->slotCount() == 7 && grid->quietLayouts() > quiet; }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        painted = QRegion(); // what making the slot painted
        grid->doItemsLayout();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QVERIFY2(painted.isEmpty(), qPrintable(QStringLiteral("%1 rectangles").arg(painted.rectCount())));

        // A row given back: the later slots move up; their old and new places are repainted, the
        // first slot's is not.
        const auto cell = [&page](int row) { return page->slotButton(row)->parentWidget()->geometry(); };
        QRegion expected;
        for (int row = 1; row < 6; ++row)
            expected += cell(row);
        const QRect first = cell(0);
        const int before = grid->quietLayouts();
        grid->setSlotRowHidden(1, true);
        grid->doItemsLayout();
        QCOMPARE(grid->quietLayouts(), before);
        for (int row = 2; row < 6; ++row)
            expected += cell(row);
        QVERIFY(tovi::test::waitFor([&] { return (expected - painted).isEmpty(); }));
        QVERIFY(!painted.intersects(first));
        QVERIFY(painted != whole);
        const QImage shown = page->screen()->grabWindow(page->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        const QImage drawn = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(drawn.save(QStringLiteral(TOVI_BINARY_DIR "/gallery-row-given-back.png")));
        delete watch;
        QCOMPARE(shown.size(), drawn.size());
        QVERIFY(shown == drawn);
    }

    // While a page fills, each repaint of the grid covers only the cells that changed since the
    // one before (a row taken or given back, a thumbnail shown), never cells already showing: the
    // grid repainted all of itself after every turn of the listing.
    void fillingRepaintsOnlyTheCellsThatChanged()
    {
        QVERIFY(serveTwelveScreens(700));
        auto page = openPage(ScreenshotsVideoForm::Screenshots, QStringLiteral("12"), 12);
        QVERIFY(page);
        SlotGridView* grid = page->ui().listWidget;
        QWidget* port = grid->viewport();
        QVERIFY(!grid->verticalScrollBar()->isVisible());
        QVERIFY(tovi::test::waitFor([&] { return !page->isBusy(); }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        // Each cell's place whenever it or its thumbnail shows, hides or moves.
        QRegion changed;
        QList<QObject*> watches;
        for (int row = 0; row < page->slotCount(); ++row) {
            QWidget* cell = page->slotButton(row)->parentWidget();
            for (QWidget* widget : {cell, static_cast<QWidget*>(page->slotButton(row))}) {
                auto* watch = new EventWatch(widget, [cell, &changed](QObject* watched, QEvent* event) {
                    switch (event->type()) {
                    case QEvent::Show:
                    case QEvent::Hide:
                    case QEvent::Resize:
                        changed += cell->geometry();
                        break;
                    case QEvent::Move:
                        if (watched == cell)
                            changed += QRect(static_cast<QMoveEvent*>(event)->oldPos(), cell->size());
                        changed += cell->geometry();
                        break;
                    default:
                        break;
                    }
                });
                widget->installEventFilter(watch);
                watches << watch;
            }
        }
        // A slot showing another picture in place changes its cell too.
        const QMetaObject::Connection filled = connect(page.get(), &ScreenshotsVideoForm::slotFilled, this,
                                                       [&page, &changed](int slot) {
                                                           changed += page->slotButton(slot)->parentWidget()->geometry();
                                                       });
        QStringList beyond;
        int paints = 0;
        auto* paintWatch = new PaintEventFilter(port, [&](QPaintEvent* event) {
            const QRect outside = (event->region() - changed).boundingRect();
            if (!outside.isEmpty())
                beyond << QStringLiteral("(%1,%2 %3x%4)").arg(outside.x()).arg(outside.y()).arg(outside.width())
                              .arg(outside.height());
            // A change made while the window paints (the list lays itself out there) is painted
            // by the next paint.
            changed -= event->region();
            ++paints;
            return false;
        });
        port->installEventFilter(paintWatch);

        // Listed again with twelve other screenshots: every slot takes another picture.
        QVERIFY(m_service.clearReplies());
        QVERIFY(serveTwelveScreens(720));
        page->updateFromServer();
        QVERIFY(waitListed(*page, 12));
        QVERIFY(tovi::test::waitFor([&] { return shownUrls(*page).first() == QStringLiteral("#720"); }));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        qDeleteAll(watches);
        delete paintWatch;
        disconnect(filled);
        QVERIFY(paints > 1);
        QVERIFY2(beyond.isEmpty(), qPrintable(beyond.join(QLatin1Char(' '))));
    }

    // A cell shows once, when its thumbnail is placed, and with it: each widget shown in a window
    // under the pointer makes Qt ask the X server where the pointer is, and a cell shown empty as
    // it was made, hidden and shown again asked twice. Thumbnails are placed a few a turn: all
    // those that had come at once held the window. A cell is polished in the turn that makes it.
    // Listed again with the same items, every cell stays as it is.
    void cellsShowOnceWithTheirThumbnailAFewAtATime()
    {
        QVERIFY(serveTwelveScreens(800));
        auto page = std::make_unique<ScreenshotsVideoForm>();
        page->resize(1000, 700);
        page->ui().maxLoadedItems->setCurrentText(QStringLiteral("12"));
        page->ui().checkBoxVideos->setChecked(false);
        QWidget* port = page->ui().listWidget->viewport();

        QHash<QObject*, int> shows;
        QStringList shownEmpty;
        int shownSinceTurn = 0;
        int mostInOneTurn = 0;
        QStringList polishedLate;
        auto* cellWatch = new EventWatch(port, [&](QObject* watched, QEvent* event) {
            // Made and polished in one turn, not by the request posted at its making.
            if (event->type() == QEvent::PolishRequest
                && !static_cast<QWidget*>(watched)->testAttribute(Qt::WA_WState_Polished))
                polishedLate << watched->objectName();
            if (event->type() != QEvent::Show)
                return;
            ++shows[watched];
            ++shownSinceTurn;
            const auto* button = watched->findChild<ImageButtonBig*>(QString(), Qt::FindDirectChildrenOnly);
            if (!button || button->isHidden() || button->state() == ScreenshotsVideoForm::Empty)
                shownEmpty << QString::number(shows.size());
        });
        // Every cell from its making on.
        auto* childWatch = new EventWatch(port, [&](QObject* watched, QEvent* event) {
            if (watched != port || event->type() != QEvent::ChildAdded)
                return;
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType())
                child->installEventFilter(cellWatch);
        });
        port->installEventFilter(childWatch);
        // Each turn of the page's work is an event of its timer.
        auto* turnWatch = new EventWatch(nullptr, [&](QObject* watched, QEvent* event) {
            if (event->type() != QEvent::Timer || watched->objectName() != QLatin1String("galleryTurn"))
                return;
            mostInOneTurn = std::max(mostInOneTurn, shownSinceTurn);
            shownSinceTurn = 0;
        });
        qApp->installEventFilter(turnWatch);
        const auto unwatch = qScopeGuard([&] {
            delete turnWatch;
            delete childWatch;
            delete cellWatch;
        });

        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        const auto listOnce = [&](int cellsShown) {
            shows.clear();
            page->updateFromServer();
            QVERIFY(waitListed(*page, 12));
            QVERIFY(tovi::test::waitFor([&] { return !page->isBusy(); }));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCOMPARE(shows.size(), cellsShown);
            for (auto it = shows.cbegin(); it != shows.cend(); ++it)
                QCOMPARE(it.value(), 1);
            QVERIFY2(shownEmpty.isEmpty(), qPrintable(shownEmpty.join(QLatin1Char(' '))));
            QCOMPARE(polishedLate.size(), 0);
            mostInOneTurn = std::max(mostInOneTurn, shownSinceTurn);
            QVERIFY2(mostInOneTurn <= 4, qPrintable(QString::number(mostInOneTurn)));
        };
        // Downloaded and drawn into new cells, then listed again: the cells keep what they show.
        listOnce(12);
        if (QTest::currentTestFailed())
            return;
        listOnce(0);
    }

    // Closed and opened again as the main window opens it (listed, then shown): the grid keeps
    // every thumbnail on screen from the first frame to the end of the listing; no cell is
    // hidden, none goes blank, and each slot shows what it showed.
    void aReopenedPageKeepsItsThumbnails()
    {
        QVERIFY(serveTwelveScreens(900));
        addVideo(m_base.addDays(2));
        addVideo(m_base.addDays(1));
        auto page = openPage(ScreenshotsVideoForm::Mixed, QStringLiteral("12"), 12);
        QVERIFY(page);
        QVERIFY(tovi::test::waitFor([&] { return !page->isBusy(); }));
        const QStringList before = shownUrls(*page);
        page->hide();
        QCoreApplication::processEvents();

        int hidden = 0;
        QList<QObject*> watches;
        for (int row = 0; row < page->slotCount(); ++row) {
            for (QWidget* widget : {page->slotButton(row)->parentWidget(), static_cast<QWidget*>(page->slotButton(row))}) {
                auto* watch = new EventWatch(widget, [&hidden](QObject*, QEvent* event) {
                    if (event->type() == QEvent::Hide)
                        ++hidden;
                });
                widget->installEventFilter(watch);
                watches << watch;
            }
        }
        const auto showing = [&page] {
            int shown = 0;
            for (int row = 0; row < page->slotCount(); ++row) {
                ImageButtonBig* button = page->slotButton(row);
                shown += button->isVisible() && !button->pixmap(Qt::ReturnByValue).isNull() ? 1 : 0;
            }
            return shown;
        };
        int fewest = page->slotCount();
        int paints = 0;
        auto* paintWatch = new PaintEventFilter(page->ui().listWidget->viewport(), [&](QPaintEvent*) {
            fewest = std::min(fewest, showing());
            ++paints;
            return false;
        });
        page->ui().listWidget->viewport()->installEventFilter(paintWatch);
        QSignalSpy listed(page.get(), &ScreenshotsVideoForm::listed);

        page->updateFromServer();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QVERIFY(page->grab().save(QStringLiteral(TOVI_BINARY_DIR "/gallery-reopened-first-frame.png")));
        // On a busy machine the listing may already be done while the window was being exposed.
        QVERIFY(!listed.isEmpty() || listed.wait(60000));
        QCoreApplication::processEvents();
        QVERIFY(page->grab().save(QStringLiteral(TOVI_BINARY_DIR "/gallery-reopened-listed.png")));
        QVERIFY(waitListed(*page, 12));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        delete paintWatch;
        qDeleteAll(watches);
        QCOMPARE(hidden, 0);
        QVERIFY(paints > 0);
        QCOMPARE(fewest, 12);
        QCOMPARE(shownUrls(*page), before);
    }

    // An undecodable file shows gray; opening a video uses the shared player, closing resets it.
    void openingBothKinds()
    {
        const QString broken = m_videos + QStringLiteral("/Tovi_")
                               + m_base.addDays(-1).toString(QStringLiteral("ddMM_hhmm")) + QStringLiteral("_9.mp4");
        QVERIFY(tovi::test::writeFile(broken, QByteArray(4096, 'q')));
        const QString video = addVideo(m_base);
        QJsonArray screens;
        screens << screenJson(301, m_base.addDays(1));
        QVERIFY(serveScreens(screens));
        auto page = openPage(ScreenshotsVideoForm::Mixed, QStringLiteral("6"), 3);
        QVERIFY(page);
        ImageButtonBig* gray = page->visibleButtons().last();
        QCOMPARE(gray->m_url, QFileInfo(broken).canonicalFilePath());
        QPixmap cached;
        QVERIFY(PixmapCache::find(gray->m_url, cached));
        const QImage grayImage = cached.toImage();
        QCOMPARE(grayImage.size(), QSize(UiMetrics::size(100), UiMetrics::size(100)));
        QCOMPARE(QColor(grayImage.pixel(grayImage.width() / 2, grayImage.height() / 2)), QColor(Qt::gray));

        QSignalSpy opened(page.get(), &ScreenshotsVideoForm::viewerOpened);
        ImageButtonBig* shot = page->visibleButtons().at(0);
        QCOMPARE(shot->m_id, QStringLiteral("301"));
        emit shot->clicked();
        QCOMPARE(opened.count(), 1);
        auto* image = qobject_cast<DisplayImage*>(opened.last().first().value<FullScreenDisplayBase*>());
        QVERIFY(image);
        QCOMPARE(image->url(), shot->m_url);
        QVERIFY(!image->picture().isNull());
        image->close();

        ImageButtonBig* videoButton = page->visibleButtons().at(1);
        QCOMPARE(videoButton->m_url, video);
        emit videoButton->clicked();
        QCOMPARE(opened.count(), 2);
        auto* viewer = qobject_cast<DisplayVideo*>(opened.last().first().value<FullScreenDisplayBase*>());
        QVERIFY(viewer);
        AVPlayer* player = page->sharedPlayer();
        QCOMPARE(viewer->player(), player);
        QCOMPARE(player->file(), video);
        QVERIFY(tovi::test::waitFor([&] { return player->isPlaying(); }));
        QSignalSpy closing(viewer, &DisplayVideo::aboutToClose);
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(closing.count(), 1);
        QVERIFY(!player->isPlaying());
        QVERIFY(!player->renderer());

        // A video that went away does not open.
        QVERIFY(QFile::remove(video));
        emit videoButton->clicked();
        QCOMPARE(opened.count(), 2);
    }

    // Sign-out: hidden, page 1, no slots, nothing selected.
    void resetAtSignOut()
    {
        for (int i = 0; i < 8; ++i)
            addVideo(m_base.addSecs(-60 * i));
        auto page = openPage(ScreenshotsVideoForm::Videos, QStringLiteral("6"), 6);
        QVERIFY(page);
        next(*page, +1);
        QVERIFY(waitListed(*page, 2));
        page->selectAll();
        page->reset();
        QVERIFY(!page->isVisible());
        QCOMPARE(page->page(), 1);
        QCOMPARE(page->slotCount(), 0);
        QCOMPARE(page->selectedCount(), 0);
        QVERIFY(!page->isBusy());
    }
};

TOVI_TEST_MAIN(TestGalleryPage)
#include "tst_gallerypage.moc"
