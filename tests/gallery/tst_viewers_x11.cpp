#include "LocalService.h"
#include "MediaClips.h"
#include "SignedInService.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "gallery/DisplayImage.h"
#include "gallery/DisplayVideo.h"
#include "gallery/ScreenshotsVideoForm.h"
#include "gallery/Ui_ScreenshotsVideoForm.h"
#include "kits/AVPlayer.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ImageButtonBig.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapCache.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QStyleHints>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

using QtAV::AVPlayer;


namespace {

// A window of the test that takes file drops and keeps what it got while the file still existed.
class DropWindow : public QWidget
{
public:
    DropWindow()
    {
        setAcceptDrops(true);
        setWindowTitle(QStringLiteral("drop here"));
        resize(300, 300);
    }
    QList<QUrl> urls;
    QByteArray bytes;
    int drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (event->mimeData()->hasUrls())
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* event) override { event->acceptProposedAction(); }
    void dropEvent(QDropEvent* event) override
    {
        ++drops;
        urls = event->mimeData()->urls();
        if (!urls.isEmpty())
            bytes = tovi::test::readFile(urls.first().toLocalFile());
        event->acceptProposedAction();
    }
};

// How a viewer is asked to step.
enum Step { RightArrow, LeftArrow, WheelUp, WheelDown, RightKey, LeftKey };

} // namespace

// The viewers under openbox with real keys (they are tool-tip windows, which the window manager
// never focuses), and items dragged out of the page onto another window over XDND.
class TestViewersX11 : public QObject
{
    Q_OBJECT
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QTemporaryDir m_dir;
    XTestInput m_input;
    QString m_videos;
    QStringList m_paths; // newest first

    // Drags from `from` to the middle of `target`: press, a first move (the page starts the drag
    // there and runs it in a loop of its own), the rest from timers inside that loop.
    void dragTo(const QPoint& from, QWidget* target)
    {
        const QPoint to = target->mapToGlobal(target->rect().center());
        m_input.moveTo(from);
        m_input.sync();
        QTest::qWait(100);
        m_input.button(1, true);
        m_input.sync();
        QTest::qWait(100);
        QTimer::singleShot(300, [this, from, to] {
            m_input.moveTo((from + to) / 2);
            m_input.sync();
        });
        QTimer::singleShot(600, [this, to] {
            m_input.moveTo(to);
            m_input.sync();
        });
        QTimer::singleShot(900, [this, to] {
            m_input.moveTo(to + QPoint(3, 3));
            m_input.sync();
        });
        QTimer::singleShot(1300, [this] {
            m_input.button(1, false);
            m_input.sync();
        });
        m_input.moveTo(from + QPoint(6, 6));
        m_input.sync();
        QTest::qWait(1600);
    }

    // The page lists three of the demo user's screenshots with their own dates, newest first as
    // the service answers: 305, 306, 307 (none that another case of the suite looks at).
    bool serveThreeScreens()
    {
        QJsonArray screens;
        const QList<QPair<int, QString>> items{{305, QStringLiteral("2024-05-03 18:22:01")},
                                               {306, QStringLiteral("2024-05-02 11:11:11")},
                                               {307, QStringLiteral("2024-05-01 08:00:00")}};
        for (const auto& item : items) {
            screens << QJsonObject{
                {"id", item.first},
                {"type", "image"},
                {"dta_create", item.second},
                {"info", QJsonObject{{"file", QJsonObject{{"url", m_service.baseUrl() + QStringLiteral("/v2/draw-screens/file/%1").arg(item.first)}}}}},
            };
        }
        return m_service.queueReply("GET", "/v2/draw-screens/index", 200, QJsonObject{{"draw_screens", screens}},
                                    {{"X-Pagination-Page-Count", "1"}, {"X-Pagination-Current-Page", "1"},
                                     {"X-Pagination-Total-Count", "3"}},
                                    0, -1);
    }

    // The page at the desktop's top-left corner, listing six items a page of the mixed mode.
    static bool showMixedPage(ScreenshotsVideoForm& page)
    {
        page.ui().maxLoadedItems->setCurrentText(QStringLiteral("6"));
        page.resize(900, 600);
        page.move(0, 0);
        page.show();
        return QTest::qWaitForWindowExposed(&page)
            && tovi::test::waitFor([&] { return !page.isBusy() && page.visibleButtons().size() == 6; });
    }

    // The arrow of the viewer that shows `glyph`.
    static ClickableLabel* arrowOf(QWidget* viewer, QChar glyph)
    {
        for (ClickableLabel* label : viewer->findChildren<ClickableLabel*>()) {
            if (label->text() == QString(glyph))
                return label;
        }
        return nullptr;
    }

    void step(FullScreenDisplayBase* viewer, Step how)
    {
        // A viewer still loading its first picture or video is disabled under its spinner: its
        // arrows take no clicks and it takes no keys.
        QVERIFY(tovi::test::waitFor([&] { return viewer->hasKeyboardGrab() && viewer->isEnabled(); }));
        switch (how) {
        case RightArrow:
        case LeftArrow: {
            ClickableLabel* arrow = arrowOf(viewer, how == RightArrow ? QChar(0xE835) : QChar(0xE834));
            QVERIFY(arrow && arrow->isVisible());
            m_input.moveTo(arrow->mapToGlobal(arrow->rect().center()));
            m_input.sync();
            QTest::qWait(100);
            m_input.click(1);
            break;
        }
        case WheelUp:
        case WheelDown:
            // Over the middle of the picture, away from the arrows and the player's controls.
            m_input.moveTo(viewer->mapToGlobal(QPoint(viewer->width() / 2, viewer->height() / 3)));
            m_input.sync();
            QTest::qWait(100);
            m_input.click(how == WheelUp ? 4 : 5);
            break;
        case RightKey:
            m_input.chord({106});
            break;
        case LeftKey:
            m_input.chord({Evdev::Left});
            break;
        }
        m_input.sync();
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<FullScreenDisplayBase*>();
        UiMetrics::init();
        QVERIFY(m_input.isOpen());
        // The Escape hot key comes through the input hook, as in the running program.
        bool hookStarted = false;
        QObject context;
        connect(UiohookWorker::instance(), &UiohookWorker::started, &context, [&] { hookStarted = true; });
        KeyMouseEventsTracker::instance()->startUiohookWorker();
        QVERIFY(tovi::test::waitFor([&] { return hookStarted; }));
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
        m_videos = m_dir.filePath(QStringLiteral("videos"));
        QVERIFY(QDir().mkpath(m_videos));
        const QString clip = m_dir.filePath(QStringLiteral("clip.mp4"));
        QString error;
        // Long enough to be still playing when a loaded machine gets to the keys: at its end Space
        // plays it again instead of pausing.
        QVERIFY2(tovi::test::makeClip(clip, tovi::test::clipOf(30.0, QSize(320, 240)), &error), qPrintable(error));
        const QDateTime base(QDate::currentDate().addDays(-10), QTime(9, 30));
        for (int i = 0; i < 3; ++i) {
            const QString path = m_videos + QStringLiteral("/Tovi_")
                                 + base.addSecs(-3600 * i).toString(QStringLiteral("ddMM_hhmm")) + QStringLiteral(".mp4");
            QVERIFY(QFile::copy(clip, path));
            m_paths << QFileInfo(path).canonicalFilePath();
        }
    }
    void cleanupTestCase()
    {
        KeyMouseEventsTracker::instance()->stopUiohookWorker();
        m_signedIn.stop();
    }
    void init()
    {
        QVERIFY(m_signedIn.reset());
        Globals::instance().settings()->setRecordingDir(m_videos);
        Globals::instance().settings()->setScreenGalleryGeometry({});
    }
    // A case that failed with its viewer open would leave it over the whole screen, holding the
    // keyboard, under every later case's input.
    void cleanup()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<FullScreenDisplayBase*>(window))
                window->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Globals::instance().fullScreenDisplayOpen());
    }

    // Escape reaches the viewer through the hot key while it holds the keyboard.
    void escapeClosesTheImageViewer()
    {
        QPixmap pixmap(400, 300);
        pixmap.fill(Qt::darkCyan);
        auto* viewer = new DisplayImage(pixmap, QStringLiteral("local"), nullptr);
        QPointer<DisplayImage> guard(viewer);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QVERIFY(tovi::test::waitFor([&] { return viewer->hasKeyboardGrab(); }));
        m_input.chord({Evdev::Esc});
        m_input.sync();
        QVERIFY(tovi::test::waitFor([&] { return guard.isNull() || !guard->isVisible(); }));
        QTest::qWait(50);
        QVERIFY(guard.isNull());
        QVERIFY(!Globals::instance().fullScreenDisplayOpen());
    }

    // Space pauses and plays; Left and Right step through the page's videos; Escape closes and
    // leaves the shared player stopped without a renderer.
    void videoViewerKeys()
    {
        ScreenshotsVideoForm page;
        page.ui().maxLoadedItems->setCurrentText(QStringLiteral("6"));
        page.ui().checkBoxScreenshots->setChecked(false);
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(tovi::test::waitFor([&] { return !page.isBusy() && page.visibleButtons().size() == 3; }));
        QSignalSpy opened(&page, &ScreenshotsVideoForm::viewerOpened);
        ImageButtonBig* middle = page.visibleButtons().at(1);
        QCOMPARE(middle->m_url, m_paths.at(1));
        m_input.moveTo(middle->mapToGlobal(QPoint(30, middle->height() - 30)));
        m_input.click(1);
        m_input.sync();
        QVERIFY(tovi::test::waitFor([&] { return opened.count() == 1; }));
        QPointer<DisplayVideo> viewer = qobject_cast<DisplayVideo*>(opened.first().first().value<FullScreenDisplayBase*>());
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        AVPlayer* player = viewer->player();
        QVERIFY(tovi::test::waitFor([&] { return player->isPlaying() && !player->isPaused(); }));
        QVERIFY(tovi::test::waitFor([&] { return viewer->hasKeyboardGrab(); }));
        // Until the first picture the loading spinner keeps the viewer disabled, and a disabled
        // viewer takes no keys.
        QVERIFY(tovi::test::waitFor([&] { return viewer->isEnabled(); }));
        QTest::qWait(300);
        QVERIFY(viewer->grab().save(QStringLiteral(TOVI_BINARY_DIR "/displayvideo.png")));

        m_input.chord({Evdev::Space});
        m_input.sync();
        QVERIFY(tovi::test::waitFor([&] { return player->isPaused(); }));
        m_input.chord({Evdev::Space});
        m_input.sync();
        QVERIFY(tovi::test::waitFor([&] { return player->isPlaying() && !player->isPaused(); }));

        // Left goes to the newer neighbour, Right to the older one.
        m_input.chord({Evdev::Left});
        m_input.sync();
        QVERIFY(tovi::test::waitFor([&] { return player->file() == m_paths.at(0); }));
        m_input.chord({Evdev::Left}); // the newest: nothing further
        m_input.sync();
        QTest::qWait(200);
        QCOMPARE(player->file(), m_paths.at(0));
        m_input.chord({106}); // Right
        m_input.sync();
        QVERIFY(tovi::test::waitFor([&] { return player->file() == m_paths.at(1); }));
        m_input.chord({106});
        m_input.sync();
        QVERIFY(tovi::test::waitFor([&] { return player->file() == m_paths.at(2); }));

        QSignalSpy closing(viewer.data(), &DisplayVideo::aboutToClose);
        m_input.chord({Evdev::Esc});
        m_input.sync();
        QVERIFY(tovi::test::waitFor([&] { return closing.count() == 1; }));
        QVERIFY(!player->isPlaying());
        QVERIFY(!player->renderer());
    }

    // The arrows, the wheel and the Left and Right keys step through the page's pictures or
    // videos and stop at either end. Entries are indices into the list the arrows walk: the
    // screenshots oldest first in the mixed mode and in reply order with screenshots only, the
    // videos oldest first. Left, the wheel turned up and the left arrow go to the next entry.
    void viewerSteps_data()
    {
        QTest::addColumn<bool>("image");
        QTest::addColumn<bool>("mixed");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("to");
        QTest::newRow("picture, right arrow: older") << true << true << 1 << int(RightArrow) << 0;
        QTest::newRow("picture, right arrow at the oldest") << true << true << 0 << int(RightArrow) << 0;
        QTest::newRow("picture, left arrow: newer") << true << true << 1 << int(LeftArrow) << 2;
        QTest::newRow("picture, left arrow at the newest") << true << true << 2 << int(LeftArrow) << 2;
        QTest::newRow("picture, wheel up: newer") << true << true << 1 << int(WheelUp) << 2;
        QTest::newRow("picture, wheel down: older") << true << true << 1 << int(WheelDown) << 0;
        QTest::newRow("picture, wheel up at the newest") << true << true << 2 << int(WheelUp) << 2;
        QTest::newRow("picture, wheel down at the oldest") << true << true << 0 << int(WheelDown) << 0;
        QTest::newRow("picture, Right key: older") << true << true << 1 << int(RightKey) << 0;
        QTest::newRow("picture, Left key: newer") << true << true << 1 << int(LeftKey) << 2;
        QTest::newRow("screenshots only, right arrow: listed before") << true << false << 1 << int(RightArrow) << 0;
        QTest::newRow("screenshots only, wheel up: listed after") << true << false << 1 << int(WheelUp) << 2;
        QTest::newRow("video, wheel up: newer") << false << true << 1 << int(WheelUp) << 2;
        QTest::newRow("video, wheel down: older") << false << true << 1 << int(WheelDown) << 0;
        QTest::newRow("video, wheel up at the newest") << false << true << 2 << int(WheelUp) << 2;
        QTest::newRow("video, wheel down at the oldest") << false << true << 0 << int(WheelDown) << 0;
        QTest::newRow("video, right arrow: older") << false << true << 1 << int(RightArrow) << 0;
        QTest::newRow("video, left arrow: newer") << false << true << 1 << int(LeftArrow) << 2;
    }
    void viewerSteps()
    {
        QFETCH(bool, image);
        QFETCH(bool, mixed);
        QFETCH(int, from);
        QFETCH(int, how);
        QFETCH(int, to);
        QVERIFY(serveThreeScreens());
        ScreenshotsVideoForm page;
        page.ui().maxLoadedItems->setCurrentText(QStringLiteral("6"));
        if (!mixed)
            page.ui().checkBoxVideos->setChecked(false);
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(tovi::test::waitFor([&] { return !page.isBusy() && page.visibleButtons().size() == (mixed ? 6 : 3); }));
        QStringList entries;
        if (image) {
            entries = page.imageUrls();
        } else {
            for (const LocalVideo& video : page.videoFiles())
                entries << video.path;
        }
        QCOMPARE(entries.size(), 3);
        if (image) {
            // Mixed: oldest first; screenshots only: as the service listed them.
            QVERIFY(entries.at(0).contains(mixed ? QStringLiteral("/file/307") : QStringLiteral("/file/305")));
            QVERIFY(entries.at(2).contains(mixed ? QStringLiteral("/file/305") : QStringLiteral("/file/307")));
        } else {
            QCOMPARE(entries, (QStringList{m_paths.at(2), m_paths.at(1), m_paths.at(0)}));
        }

        ImageButtonBig* item = nullptr;
        for (ImageButtonBig* button : page.visibleButtons()) {
            if (button->m_url == entries.at(from))
                item = button;
        }
        QVERIFY(item);
        QSignalSpy opened(&page, &ScreenshotsVideoForm::viewerOpened);
        emit item->clicked();
        QCOMPARE(opened.count(), 1);
        QPointer<FullScreenDisplayBase> viewer = opened.first().first().value<FullScreenDisplayBase*>();
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        const auto shown = [&]() -> QString {
            if (!viewer)
                return {};
            if (image)
                return static_cast<DisplayImage*>(viewer.data())->url();
            return static_cast<DisplayVideo*>(viewer.data())->player()->file();
        };
        QCOMPARE(shown(), entries.at(from));
        QTest::qWait(200);

        step(viewer, Step(how));
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tovi::test::waitFor([&] { return shown() == entries.at(to); }));
        QTest::qWait(500);
        QCOMPARE(shown(), entries.at(to));
        if (image) {
            // The picture as downloaded, whole (the page keeps only thumbnails).
            auto* display = static_cast<DisplayImage*>(viewer.data());
            QVERIFY(tovi::test::waitFor([&] { return viewer && !display->picture().isNull(); }));
            const QByteArray bytes = DisplayImage::downloadCache().value(entries.at(to));
            QVERIFY(!bytes.isEmpty());
            const QImage expected = QImage::fromData(bytes);
            const QImage picture = display->picture().toImage();
            QCOMPARE(picture.size(), expected.size());
            QCOMPARE(picture.pixel(10, 10), expected.pixel(10, 10));
        } else if (to != from) {
            // The video stepped to plays and shows its own picture (the player drops what the
            // file before still reports, and its renderer forgets that file's picture).
            auto* display = static_cast<DisplayVideo*>(viewer.data());
            const bool playing = tovi::test::waitFor([&] {
                AVPlayer* player = viewer ? display->player() : nullptr;
                return player && player->file() == entries.at(to) && player->state() == AVPlayer::PlayingState
                    && player->position() > 0 && !display->renderer()->currentImage().isNull();
            });
            // What of it was missing, for a failure on a busy machine.
            AVPlayer* player = viewer ? display->player() : nullptr;
            QVERIFY2(playing, !player ? "the viewer or its player is gone"
                                      : qPrintable(QStringLiteral("%1: state %2, at %3 ms, %4 frames shown, error \"%5\"")
                                                       .arg(QFileInfo(player->file()).fileName())
                                                       .arg(int(player->state()))
                                                       .arg(player->position())
                                                       .arg(display->renderer()->frameCount())
                                                       .arg(player->errorString())));
        }
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A double click on an item opens its viewer with the first click, and the second press lands
    // on the viewer: it stays open (it closed at once for a screenshot). A click of its own still
    // closes an image viewer. The double-click interval is long here, so that the second click
    // counts as one whenever a loaded machine shows the viewer.
    void doubleClickOpensAndStays_data()
    {
        QTest::addColumn<bool>("image");
        QTest::newRow("screenshot") << true;
        QTest::newRow("video") << false;
    }
    void doubleClickOpensAndStays()
    {
        QFETCH(bool, image);
        QVERIFY(serveThreeScreens());
        QStyleHints* hints = QGuiApplication::styleHints();
        const int interval = hints->mouseDoubleClickInterval();
        hints->setMouseDoubleClickInterval(30000);
        const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
        ScreenshotsVideoForm page;
        QVERIFY(showMixedPage(page));
        ImageButtonBig* item = nullptr;
        for (ImageButtonBig* button : page.visibleButtons()) {
            if (button->state() == (image ? ScreenshotsVideoForm::Screenshot : ScreenshotsVideoForm::Video))
                item = button;
        }
        QVERIFY(item);
        int releases = 0;
        int doubleClicks = 0;
        tovi::test::EventWatch watch(nullptr, [&](QObject*, QEvent* event) {
            if (event->type() == QEvent::MouseButtonRelease && event->spontaneous())
                ++releases;
            if (event->type() == QEvent::MouseButtonDblClick && event->spontaneous())
                ++doubleClicks;
        });
        qApp->installEventFilter(&watch);
        QSignalSpy opened(&page, &ScreenshotsVideoForm::viewerOpened);
        m_input.moveTo(item->mapToGlobal(QPoint(30, item->height() - 30)));
        m_input.sync();
        m_input.click(1);
        m_input.sync();
        QVERIFY(tovi::test::waitFor([&] { return opened.count() == 1; }));
        QPointer<FullScreenDisplayBase> viewer = opened.first().first().value<FullScreenDisplayBase*>();
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        // Until its picture or video shows, the viewer is disabled and would drop the second press
        // unseen, whatever it does with one.
        QVERIFY(tovi::test::waitFor([&] { return viewer && viewer->isEnabled(); }));
        const int releasesBefore = releases;
        m_input.click(1);
        m_input.sync();
        QVERIFY(tovi::test::waitFor([&] { return releases > releasesBefore; }));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY2(doubleClicks > 0, "the second click was no double click");
        QVERIFY(viewer);
        QVERIFY(viewer->isVisible());
        QCOMPARE(opened.count(), 1);

        if (image) {
            m_input.click(1);
            m_input.sync();
            QVERIFY(tovi::test::waitFor([&] { return viewer.isNull(); }));
        } else {
            viewer->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A screenshot leaves as the named JPEG with its record, gone 2 s after the drag; a video
    // leaves as the recording itself, which stays.
    void dragOut()
    {
        ScreenshotsVideoForm page;
        QVERIFY(showMixedPage(page));
        DropWindow drop;
        drop.move(1200, 200);
        drop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&drop));
        QTest::qWait(200);

        ImageButtonBig* video = page.visibleButtons().at(0);
        QCOMPARE(video->state(), int(ScreenshotsVideoForm::Video));
        dragTo(video->mapToGlobal(QPoint(30, video->height() - 30)), &drop);
        QVERIFY(tovi::test::waitFor([&] { return drop.drops == 1; }));
        QCOMPARE(drop.urls, QList<QUrl>{QUrl::fromLocalFile(m_paths.at(0))});
        QVERIFY(QFileInfo::exists(m_paths.at(0)));
        // The page made way while the cursor was outside it during the drag.
        QVERIFY(!page.isVisible());

        // The newest screenshot of the demo data: 301, made 2024-05-06 07:15:00, a PNG without a record.
        ImageButtonBig* shot = page.visibleButtons().at(3);
        QCOMPARE(shot->m_id, QStringLiteral("301"));
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::qWait(200);
        dragTo(shot->mapToGlobal(QPoint(30, shot->height() - 30)), &drop);
        QVERIFY(tovi::test::waitFor([&] { return drop.drops == 2; }));
        QCOMPARE(drop.urls.size(), 1);
        const QString path = drop.urls.first().toLocalFile();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("tovi-screen-2024-05-06-07-15-00.jpg"));
        QVERIFY(drop.bytes.startsWith("\xFF\xD8"));
        const JpgExif record = ImageDownloader::readExif(drop.bytes);
        QCOMPARE(record.software, QStringLiteral("UNKNOWN"));
        QCOMPARE(record.date, QDateTime(QDate(2024, 5, 6), QTime(7, 15)));
        QCOMPARE(QImage::fromData(drop.bytes).size(), QSize(320, 180));
        QTest::qWait(1000);
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(tovi::test::waitFor([&] { return !QFileInfo::exists(path); }));
    }
};

TOVI_TEST_MAIN(TestViewersX11)
#include "tst_viewers_x11.moc"
