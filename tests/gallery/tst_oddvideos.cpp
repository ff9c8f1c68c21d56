#include "OddVideos.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "gallery/DisplayVideo.h"
#include "gallery/ScreenshotsVideoForm.h"
#include "gallery/Ui_ScreenshotsVideoForm.h"
#include "kits/AVPlayer.h"
#include "kits/WidgetRenderer.h"
#include "widgets/ImageButtonBig.h"
#include "widgets/PixmapCache.h"
#include "widgets/UiMetrics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <optional>

using QtAV::AVPlayer;
using tovi::test::OddVideo;

namespace {

// A busy machine decodes and plays in its own time; the waits follow what the code says.
constexpr int kWaitMs = 120000;

// The corner of a blue picture its red marker is in, read a little inside each corner (the
// encoder blurs edges); none when no corner or more than one is red.
std::optional<Qt::Corner> redCorner(const QImage& picture)
{
    const int dx = std::max(1, picture.width() / 10);
    const int dy = std::max(1, picture.height() / 10);
    const int right = picture.width() - 1 - dx;
    const int bottom = picture.height() - 1 - dy;
    std::optional<Qt::Corner> found;
    for (const auto& [corner, point] : {std::pair{Qt::TopLeftCorner, QPoint(dx, dy)},
                                        std::pair{Qt::TopRightCorner, QPoint(right, dy)},
                                        std::pair{Qt::BottomLeftCorner, QPoint(dx, bottom)},
                                        std::pair{Qt::BottomRightCorner, QPoint(right, bottom)}}) {
        const QColor colour = picture.pixelColor(point);
        if (colour.red() > 160 && colour.blue() < 100) {
            if (found)
                return std::nullopt;
            found = corner;
        }
    }
    return found;
}

} // namespace

// Videos a recordings folder may hold, of every odd size, format and kind (OddVideos), along
// their whole road: first frames decoded on the extractor's workers, thumbnails drawn on the
// page's, the grid, and the video viewer playing each one. The files of that road are built
// into this suite with AddressSanitizer (tests/gallery/CMakeLists.txt): a read or write out of
// bounds, a use after free or a double free on it ends the suite with the sanitizer's report.
class TestOddVideos : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_folder;
    QHash<QString, OddVideo> m_byName;
    std::unique_ptr<ScreenshotsVideoForm> m_page;

    // The page in videos mode with the whole table listed, made once for the suite.
    bool listTable()
    {
        if (m_page)
            return true;
        m_page = std::make_unique<ScreenshotsVideoForm>();
        // Room for the whole table on one page at the usual thumbnail size, where a 120x90 video
        // is decoded at its own size.
        m_page->resize(1900, 1200);
        m_page->ui().checkBoxScreenshots->setChecked(false);
        m_page->show();
        if (m_page->mode() != ScreenshotsVideoForm::Videos || !QTest::qWaitForWindowExposed(m_page.get()))
            return false;
        m_page->updateFromServer();
        const int files = int(m_byName.size());
        return m_page->itemsPerPage() >= files
            && tovi::test::waitFor([&] { return !m_page->isBusy() && m_page->visibleButtons().size() == files; },
                                   kWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qRegisterMetaType<FullScreenDisplayBase*>();
        m_folder = m_dir.filePath("recordings");
        QString error;
        QVERIFY2(tovi::test::makeOddVideos(m_folder, &error), qPrintable(error));
        for (const OddVideo& video : tovi::test::oddVideos())
            m_byName.insert(video.fileName, video);
        Globals::instance().settings()->setRecordingDir(m_folder);
    }

    void cleanupTestCase() { m_page.reset(); }

    // Every file gets its slot: a thumbnail of its first frame, or the gray square of a file
    // without a picture.
    void thumbnailsInTheGallery()
    {
        QVERIFY(listTable());
        const QSize gray(UiMetrics::size(100), UiMetrics::size(100));
        for (ImageButtonBig* button : m_page->visibleButtons()) {
            const OddVideo video = m_byName.value(QFileInfo(button->m_url).fileName());
            QVERIFY2(!video.fileName.isEmpty(), qPrintable(button->m_url));
            QVERIFY2(!button->pixmap(Qt::ReturnByValue).isNull(), qPrintable(video.label));
            QPixmap frame;
            QVERIFY2(PixmapCache::find(button->m_url, frame), qPrintable(video.label));
            if (video.mayDecode)
                continue;
            if (video.size.isEmpty()) {
                QCOMPARE(frame.size(), gray);
                continue;
            }
            // Scaled down only, keeping its shape within a pixel.
            QVERIFY2(frame.width() <= video.size.width() && frame.height() <= video.size.height(),
                     qPrintable(video.label));
            QVERIFY2(std::abs(frame.width() * video.size.height() - frame.height() * video.size.width())
                         <= std::max(video.size.width(), video.size.height()),
                     qPrintable(video.label));
        }
        tovi::test::savePicture(m_page.get(), QStringLiteral("oddvideos-gallery"));
    }

    // A video stored sideways or upside down with a display matrix (as phones make them) gets a
    // thumbnail turned and mirrored as the matrix says, at its shown size: the marker stored in
    // the top left corner is where a player shows it.
    void turnedThumbnails_data()
    {
        QTest::addColumn<QString>("fileName");
        for (const OddVideo& video : tovi::test::oddVideos()) {
            if (video.marked)
                QTest::newRow(qPrintable(video.label)) << video.fileName;
        }
    }

    void turnedThumbnails()
    {
        QFETCH(QString, fileName);
        QVERIFY(listTable());
        const OddVideo video = m_byName.value(fileName);
        QPixmap frame;
        QVERIFY(PixmapCache::find(QDir(m_folder).filePath(fileName), frame));
        const QImage picture = frame.toImage();
        // Its size is checked with every other's (thumbnailsInTheGallery); here, that it stands up.
        QCOMPARE(picture.width() > picture.height(), video.size.width() > video.size.height());
        const std::optional<Qt::Corner> corner = redCorner(picture);
        QVERIFY2(corner, "no single red corner");
        QCOMPARE(*corner, video.marker);
    }

    // Each opens in the viewer from its slot, which plays it to its first picture or says in its
    // middle why it cannot, and closes again. A file cut off before its index was written (a
    // recording the program did not end) is said to be damaged: the media framework's own error
    // for it was now and then lost, and the viewer then waited for ever.
    void eachInTheViewer()
    {
        QVERIFY(listTable());
        QSignalSpy opened(m_page.get(), &ScreenshotsVideoForm::viewerOpened);
        AVPlayer* player = m_page->sharedPlayer();
        QStringList pictures;
        QStringList without;
        bool savedTurned = false;
        for (ImageButtonBig* button : m_page->visibleButtons()) {
            const OddVideo video = m_byName.value(QFileInfo(button->m_url).fileName());
            const int before = opened.count();
            emit button->clicked();
            QCOMPARE(opened.count(), before + 1);
            auto* viewer = qobject_cast<DisplayVideo*>(opened.last().first().value<FullScreenDisplayBase*>());
            QVERIFY2(viewer, qPrintable(video.label));
            QSignalSpy errors(player, &AVPlayer::error);
            QtAV::WidgetRenderer* renderer = viewer->renderer();
            QVERIFY2(tovi::test::waitFor(
                         [&] { return renderer->frameCount() > 0 || errors.count() > 0 || !player->isPlaying(); },
                         kWaitMs),
                     qPrintable(QStringLiteral("%1: state %2").arg(video.label).arg(player->state())));
            (renderer->frameCount() > 0 ? pictures : without) << video.label;
            // The viewer turns a picture as its container says (an orientation message inside
            // the pictures is left to the thumbnail).
            if (video.marked && video.label.contains(QStringLiteral("tag"))) {
                QVERIFY2(renderer->frameCount() > 0, qPrintable(video.label));
                const QImage shown = renderer->currentImage();
                QCOMPARE(shown.size(), video.size);
                const std::optional<Qt::Corner> corner = redCorner(shown);
                QVERIFY2(corner && *corner == video.marker, qPrintable(video.label));
                const QRect place = renderer->pictureRect();
                QCOMPARE(place.width() > place.height(), video.size.width() > video.size.height());
                if (!savedTurned)
                    savedTurned = !tovi::test::savePicture(viewer, QStringLiteral("oddvideos-turned-viewer")).isNull();
            }
            if (video.mayDecode) {
                QVERIFY2(!errors.isEmpty(), qPrintable(video.label));
                QCOMPARE(errors.last().first().toString(), QStringLiteral("The file cannot be read: it is damaged or incomplete"));
                auto* message = viewer->findChild<QLabel*>(QStringLiteral("playerMessage"));
                QVERIFY(message && message->isVisible());
                tovi::test::savePicture(viewer, QStringLiteral("oddvideos-damaged-viewer"));
            }
            QSignalSpy closing(viewer, &DisplayVideo::aboutToClose);
            viewer->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(closing.count(), 1);
            QVERIFY(!player->isPlaying());
        }
        qInfo().noquote() << "pictures in the viewer:" << pictures.join(", ");
        qInfo().noquote() << "no picture in the viewer:" << without.join(", ");
        // The ordinary recording of the crash's size plays.
        QVERIFY(pictures.contains(QStringLiteral("120x90")));
    }
};

TOVI_TEST_MAIN(TestOddVideos)
#include "tst_oddvideos.moc"
