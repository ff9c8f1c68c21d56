#include "GalleryTestSupport.h"
#include "LocalService.h"
#include "MediaClips.h"
#include "PictureProbe.h"
#include "SignedInService.h"
#include "TestSupport.h"

#include "capture_frame/LinkPreview.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "gallery/DisplayVideo.h"
#include "gallery/ScreenshotsVideoForm.h"
#include "gallery/Ui_ScreenshotsVideoForm.h"
#include "gallery/VideoPlayerControls.h"
#include "kits/AVPlayer.h"
#include "kits/WidgetRenderer.h"
#include "recording/TrimSlider.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ImageButtonBig.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

using QtAV::AVPlayer;

using tovi::test::DialogAnswerer;

namespace {

// A busy machine starts a player and runs the ffmpeg tool in its own time: the waits follow
// what the code says (the player's state, the gallery told of a new file) for up to this long.
constexpr int kMediaWaitMs = 60000;

template <typename T>
T* openWindow()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<T*>(widget); found && found->isVisible())
            return found;
    }
    return nullptr;
}

} // namespace

// The full-screen video viewer over a real player and real MP4 files: switching videos, closing,
// a trimmed copy made by the ffmpeg tool, and a share against the local service.
class TestVideoViewer : public QObject
{
    Q_OBJECT
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QTemporaryDir m_dir;
    QString m_first;
    QString m_second;

    DisplayVideo* open(AVPlayer& player, const QString& file)
    {
        player.setFile(file);
        auto* viewer = new DisplayVideo(&player, -1, QDateTime(), nullptr, false, true);
        viewer->show();
        return viewer;
    }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        qRegisterMetaType<FullScreenDisplayBase*>();
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_signedIn.start(3000), qPrintable(m_signedIn.errorString()));
        m_first = m_dir.filePath(QStringLiteral("Tovi_0105_1000.mp4"));
        m_second = m_dir.filePath(QStringLiteral("Tovi_0205_1000.mp4"));
        QString error;
        QVERIFY2(tovi::test::makeClip(m_first, tovi::test::clipOf(4.0, QSize(320, 240)), &error), qPrintable(error));
        QVERIFY2(tovi::test::makeClip(m_second, tovi::test::clipOf(2.0, QSize(160, 120)), &error), qPrintable(error));
    }
    void cleanupTestCase() { m_signedIn.stop(); }
    void init() { QVERIFY(m_signedIn.reset()); }

    void proposedTrimPath_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("base name also in the folders") << "v/videos/v.mp4" << QStringList() << "v/videos/v_1.mp4";
        QTest::newRow("first taken") << "a/clip.mp4" << QStringList{"a/clip_1.mp4"} << "a/clip_2.mp4";
        QTest::newRow("copy of a copy") << "b/clip_3.mp4" << QStringList{"b/clip_3.mp4"} << "b/clip_1.mp4";
        QTest::newRow("all taken") << "c/x.mp4" << [] {
            QStringList names;
            for (int i = 1; i <= 59; ++i)
                names << QStringLiteral("c/x_%1.mp4").arg(i);
            return names;
        }() << "c/x_60.mp4";
    }
    void proposedTrimPath()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, existing);
        QFETCH(QString, proposed);
        const QString root = m_dir.filePath(QStringLiteral("trim-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QFileInfo(source).path()));
        for (const QString& name : existing)
            QVERIFY(tovi::test::writeFile(root + QLatin1Char('/') + name, "x"));
        QCOMPARE(DisplayVideo::proposedTrimPath(root + QLatin1Char('/') + source),
                 QDir(root).filePath(proposed));
    }

    // The viewer plays the opener's player on its surface; setVideo switches to another file (a
    // missing one changes nothing); closing stops the player, resets repeat and range, emits
    // aboutToClose.
    void playsSwitchesAndCloses()
    {
        AVPlayer player;
        QPointer<DisplayVideo> viewer = open(player, m_first);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QVERIFY(tovi::test::waitFor([&] { return player.isPlaying(); }, kMediaWaitMs));
        QCOMPARE(player.renderer(), viewer->renderer());
        QVERIFY(viewer->fileNameLabel());
        QVERIFY(viewer->fileNameLabel()->text().contains(QStringLiteral("Tovi_0105_1000")));
        QVERIFY(viewer->controls()->isVisible());
        QVERIFY(viewer->controls()->geometry().bottom() <= viewer->height());
        QTest::qWait(300);
        QVERIFY(viewer->grab().save(QStringLiteral(TOVI_BINARY_DIR "/displayvideo-offscreen.png")));

        viewer->setVideo(m_dir.filePath(QStringLiteral("missing.mp4")));
        QCOMPARE(player.file(), m_first);
        viewer->setVideo(m_second);
        QCOMPARE(player.file(), m_second);
        QVERIFY(viewer->fileNameLabel()->text().contains(QStringLiteral("Tovi_0205_1000")));
        QVERIFY(tovi::test::waitFor([&] { return player.isPlaying() && player.duration() > 0 && player.duration() < 3000; },
                                    kMediaWaitMs));

        player.setRepeat(-1);
        player.setTimeRange(500, 1500);
        QSignalSpy closing(viewer.data(), &DisplayVideo::aboutToClose);
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(viewer.isNull());
        QCOMPARE(closing.count(), 1);
        QVERIFY(!player.isPlaying());
        QCOMPARE(player.repeat(), 0);
        QCOMPARE(player.startPosition(), 0);
    }

    // Stepping in the gallery's viewer from a video onto a file that shows no picture (one cut
    // off before its index was written, one with sound only) leaves none of the video's picture:
    // the viewer's grey around what it says. Nor does the strip keep the video's length: it
    // tells the new file's own, or none when the file tells none.
    void noPictureOfTheFileBefore_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("length");
        QTest::addColumn<int>("seconds");
        QTest::newRow("cut off") << "cut off" << "--:--" << 0;
        QTest::newRow("sound only") << "sound only" << "00:07" << 7;
    }
    void noPictureOfTheFileBefore()
    {
        QFETCH(QString, kind);
        QFETCH(QString, length);
        QFETCH(int, seconds);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const QString folder = m_dir.filePath(QStringLiteral("steps-") + tag);
        QVERIFY(QDir().mkpath(folder));
        // Oldest first, as the arrows walk them: the video, then the other.
        const QString video = folder + QStringLiteral("/Tovi_0106_1000.mp4");
        const QString other = folder + QStringLiteral("/Tovi_0106_1100.mp4");
        tovi::test::ClipSpec spec = tovi::test::clipOf(20.0, QSize(320, 240));
        spec.audio = true;
        QString error;
        QVERIFY2(tovi::test::makeClip(video, spec, &error), qPrintable(error));
        // A recording cut off before its index was written (which comes last), or sound only.
        const QStringList source = kind == "cut off"
            ? QStringList{"testsrc=size=320x240:rate=25:duration=4", "-c:v", "libx264", "-preset", "ultrafast"}
            : QStringList{"sine=frequency=440:duration=7", "-c:a", "aac"};
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-f", "lavfi", "-i"} + source + QStringList{other});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        if (kind == "cut off") {
            QFile file(other);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(file.size() / 2));
        }
        Globals::instance().settings()->setRecordingDir(folder);

        ScreenshotsVideoForm page;
        page.ui().checkBoxScreenshots->setChecked(false);
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.updateFromServer();
        QVERIFY(tovi::test::waitFor([&] { return !page.isBusy() && page.visibleButtons().size() == 2; }, kMediaWaitMs));
        ImageButtonBig* item = nullptr;
        for (ImageButtonBig* button : page.visibleButtons()) {
            if (QFileInfo(button->m_url).fileName() == QFileInfo(video).fileName())
                item = button;
        }
        QVERIFY(item);
        QSignalSpy opened(&page, &ScreenshotsVideoForm::viewerOpened);
        emit item->clicked();
        QCOMPARE(opened.count(), 1);
        QPointer<DisplayVideo> viewer = qobject_cast<DisplayVideo*>(opened.first().first().value<FullScreenDisplayBase*>());
        QVERIFY(viewer);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        AVPlayer* player = viewer->player();
        QtAV::WidgetRenderer* renderer = viewer->renderer();
        QVERIFY(tovi::test::waitFor([&] { return renderer->frameCount() > 5 && player->position() > 500; }, kMediaWaitMs));
        QLabel* message = viewer->findChild<QLabel*>(QStringLiteral("playerMessage"));
        QVERIFY(message);
        // Where the picture is, less the strip and the arrows that stand over it.
        const QRect picture = renderer->pictureRect().translated(renderer->mapTo(viewer, QPoint()));
        QList<QRect> covered{viewer->controls()->geometry()};
        ClickableLabel* next = nullptr;
        for (ClickableLabel* arrow : viewer->findChildren<ClickableLabel*>()) {
            covered << arrow->geometry();
            if (arrow->text() == QString(QChar(0xE834)))
                next = arrow;
        }
        QVERIFY(next);
        const int before = tovi::test::saturatedPoints(viewer->grab().toImage(), picture, covered);
        QVERIFY2(before > 100, qPrintable(QString::number(before)));

        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(player->file(), other);
        if (kind == "cut off") {
            QVERIFY(tovi::test::waitFor([&] { return message->isVisible(); }, kMediaWaitMs));
            QVERIFY(message->text().contains(QStringLiteral("cannot be read")));
        } else {
            QVERIFY(tovi::test::waitFor([&] { return player->position() > 500; }, kMediaWaitMs));
        }
        VideoPlayerControls* strip = viewer->controls();
        QVERIFY2(tovi::test::waitFor([&] { return strip->durationLabel()->text() == length; }, kMediaWaitMs),
                 qPrintable(strip->durationLabel()->text()));
        QCOMPARE(strip->trimSlider()->maximum() / 1000, seconds);
        QTest::qWait(100);
        const QImage after = tovi::test::savePicture(viewer, QStringLiteral("videoviewer-stepped-onto-") + tag);
        QVERIFY(!after.isNull());
        covered << message->geometry();
        const int left = tovi::test::saturatedPoints(after, picture, covered);
        QVERIFY2(left == 0, qPrintable(QStringLiteral("%1 points of the picture before").arg(left)));
        QCOMPARE(renderer->frameCount() > 0 && renderer->currentImage().isNull(), true);
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A video that fits the screen shows at its own size (times the interface scale), as a
    // picture does, not stretched to the screen; a larger one is fitted, its shape kept.
    void videoAtItsOwnSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("picture");
        QTest::newRow("small") << QSize(502, 262) << "displayvideo-small-video";
        QTest::newRow("larger than the screen") << QSize(2400, 1000) << "displayvideo-large-video";
    }
    void videoAtItsOwnSize()
    {
        QFETCH(QSize, size);
        QFETCH(QString, picture);
        const QString clip = m_dir.filePath(QStringLiteral("Tovi_0305_1000_%1.mp4").arg(size.width()));
        QString error;
        QVERIFY2(tovi::test::makeTwoColourClip(clip, "red", "red", 3.0, size, &error), qPrintable(error));
        AVPlayer player;
        QPointer<DisplayVideo> viewer = open(player, clip);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QtAV::WidgetRenderer* renderer = viewer->renderer();
        QVERIFY(tovi::test::waitFor([&] { return renderer->frameCount() > 0; }, kMediaWaitMs));
        player.pause(true);

        const QSize natural(qRound(size.width() * UiMetrics::scaleRatio), qRound(size.height() * UiMetrics::scaleRatio));
        const QRect shown = renderer->pictureRect();
        qInfo() << "viewer" << viewer->size() << "surface" << renderer->size() << "video" << size << "shown" << shown;
        if (natural.width() <= renderer->width() && natural.height() <= renderer->height()) {
            QCOMPARE(shown.size(), natural);
        } else {
            QVERIFY(shown.width() == renderer->width() || shown.height() == renderer->height());
            QVERIFY(qAbs(double(shown.width()) / shown.height() - double(size.width()) / size.height()) < 0.02);
        }
        QVERIFY(renderer->rect().contains(shown));
        QTest::qWait(200);
        const QImage image = viewer->grab().toImage();
        QVERIFY(image.save(QStringLiteral(TOVI_BINARY_DIR "/%1.png").arg(picture)));
        const QRect onViewer = shown.translated(renderer->mapTo(viewer, QPoint(0, 0)));
        const QColor middle = image.pixelColor(onViewer.center() * image.devicePixelRatio());
        QVERIFY2(middle.red() > 200 && middle.green() < 60, qPrintable(middle.name()));
        if (onViewer.left() > 20) {
            const QColor beside = image.pixelColor(QPoint(onViewer.left() - 10, onViewer.center().y()) * image.devicePixelRatio());
            QVERIFY2(beside.red() < 100, qPrintable(beside.name()));
        }
        viewer->close();
    }

    // The strip's range is cut into a copy by the ffmpeg tool next to the source; the viewer goes.
    void trimmedCopy()
    {
        AVPlayer player;
        QPointer<DisplayVideo> viewer = open(player, m_first);
        QVERIFY(tovi::test::waitFor([&] { return player.isPlaying() && player.duration() > 3000; }, kMediaWaitMs));
        player.setTimeRange(1000, 3000);
        const QString target = DisplayVideo::proposedTrimPath(m_first);
        QCOMPARE(QFileInfo(target).fileName(), QStringLiteral("Tovi_0105_1000_1.mp4"));
        DialogAnswerer answer(target);
        // A trim that succeeded tells the gallery of the new file.
        QSignalSpy trimmed(&Globals::instance(), &Globals::screenGalleryUpdate);
        emit viewer->controls()->trimVideo();
        QCOMPARE(answer.fileDialogs(), 1);
        QCOMPARE(answer.lastFileDialogTitle(), QStringLiteral("Save trimmed video"));
        QCOMPARE(answer.lastFileDialogStart(), target);
        QVERIFY(tovi::test::waitFor([&] { return trimmed.count() == 1; }, 2 * kMediaWaitMs));
        QVERIFY(QFileInfo(m_first).size() > 0);
        const qint64 duration = tovi::test::probeDurationMs(target);
        QVERIFY2(duration >= 1800 && duration <= 2300, qPrintable(QString::number(duration)));
        QCOMPARE(tovi::test::probeDurationMs(m_first) / 100, qint64(40));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(viewer.isNull() || !viewer->isVisible());
        QVERIFY(!player.isPlaying());
    }

    // A share uploads the file and shows its link; a failure says so in a box.
    void share()
    {
        AVPlayer player;
        QPointer<DisplayVideo> viewer = open(player, m_second);
        QVERIFY(tovi::test::waitFor([&] { return player.isPlaying(); }, kMediaWaitMs));
        emit viewer->controls()->shareVideo();
        LinkPreview* popup = nullptr;
        QVERIFY(tovi::test::waitFor([&] { return (popup = openWindow<LinkPreview>()) != nullptr; }));
        QVERIFY2(popup->link().startsWith(m_service.baseUrl() + QStringLiteral("/s/")), qPrintable(popup->link()));
        const QJsonObject upload = m_service.lastRequest(QStringLiteral("/v2/draw-screens/create"));
        QVERIFY(upload.value("body_size").toInt() > 1000);
        QVERIFY(popup->grab().save(QStringLiteral(TOVI_BINARY_DIR "/displayvideo-sharelink.png")));
        popup->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        QVERIFY(m_service.queueReply("POST", "/v2/draw-screens/create", 500, QJsonObject{{"message", "full"}}));
        DialogAnswerer answer;
        QPointer<DisplayVideo> again = open(player, m_second);
        emit again->controls()->shareVideo();
        QVERIFY(tovi::test::waitFor([&] { return !answer.boxTitles().isEmpty(); }));
        QCOMPARE(answer.boxTitles(), QStringList{QStringLiteral("Server error")});
        QCOMPARE(answer.boxTexts(), QStringList{QStringLiteral("Upload failed")});
        QVERIFY(!openWindow<LinkPreview>());
    }

    // "Save Video" copies the file as it is; a folder that is no folder gives a failure box.
    void saveVideo()
    {
        AVPlayer player;
        player.setFile(m_second);
        auto* viewer = new DisplayVideo(&player, -1, QDateTime(), nullptr, true, true);
        viewer->setFileName(QStringLiteral("clip?.mp4"));
        viewer->show();
        const QString target = m_dir.filePath(QStringLiteral("saved.mp4"));
        DialogAnswerer answer(target);
        emit viewer->downloadSig();
        QCOMPARE(answer.fileDialogs(), 1);
        QCOMPARE(answer.lastFileDialogTitle(), QStringLiteral("Save Video"));
        QVERIFY(answer.lastFileDialogStart().endsWith(QStringLiteral("/clip_.mp4")));
        QVERIFY(tovi::test::waitFor([&] { return tovi::test::readFile(target) == tovi::test::readFile(m_second); }));

        auto* second = new DisplayVideo(&player, -1, QDateTime(), nullptr, true, true);
        second->show();
        answer.setPath(m_dir.filePath(QStringLiteral("no-such-folder/saved.mp4")));
        emit second->downloadSig();
        QVERIFY(tovi::test::waitFor([&] { return !answer.boxTitles().isEmpty(); }));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("no-such-folder/saved.mp4"))));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TOVI_TEST_MAIN(TestVideoViewer)
#include "tst_videoviewer.moc"
