#include "CaptureTestSupport.h"
#include "TestSupport.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/PictureUrl.h"
#include "capture_frame/CacheManager.h"
#include "capture_frame/CaptureFrame.h"
#include "capture_frame/drawer/PaintedText.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "entities/User.h"
#include "widgets/UiMetrics.h"

#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QX11Info>

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>

// The annotations reach every output. A rectangle, an arrow, a text and a pixelator are drawn
// over a known picture (painted onto the root window in device pixels: a plain background and a
// one-pixel checkerboard) and looked for in the saved PNG, on the clipboard and in the JPEG the
// service received, at the ratio the suite runs at (see CMakeLists.txt: 1, and 2 through
// QT_SCALE_FACTOR). Under the pixelator no pixel of the picture may be left.

using namespace tovi::test;

namespace {

CaptureFrame* overlay() { return Globals::instance().captureFrame(); }
CacheManager* cache() { return Globals::instance().cacheManager(); }
Settings* settings() { return Globals::instance().settings(); }

const QColor kBackground(40, 90, 140);
const QColor kRectangle(230, 30, 30);
const QColor kArrow(30, 200, 60);
const QColor kText(250, 220, 20);

// In overlay coordinates (logical pixels).
const QRect kArea(100, 80, 400, 300);
const QRect kChecker(300, 170, 160, 120);
const QRect kRectangleShape(QPoint(130, 110), QPoint(230, 200));
const QPoint kArrowFrom(130, 250);
const QPoint kArrowTo(270, 340);
const QPoint kTextAt(250, 140);
const QRect kPixelator(QPoint(320, 190), QPoint(430, 270));

} // namespace

class TestCaptureAnnotations : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QTemporaryDir m_folder;
    QNetworkAccessManager m_network;
    qreal m_ratio = 1.0;
    QString m_uploadFailure;


    // The known picture: the background, and the checkerboard where the pixelator goes.
    void paintPicture()
    {
        const QRect screen(QPoint(0, 0), (QSizeF(QGuiApplication::primaryScreen()->size()) * m_ratio).toSize());
        paintRoot(screen, kBackground);
        const QRect checker((QPointF(kChecker.topLeft()) * m_ratio).toPoint(), (QSizeF(kChecker.size()) * m_ratio).toSize());
        paintRoot(checker, Qt::black);
        Display* display = QX11Info::display();
        const Window root = DefaultRootWindow(display);
        GC gc = XCreateGC(display, root, 0, nullptr);
        XSetForeground(display, gc, 0xffffff);
        for (int y = checker.top(); y <= checker.bottom(); ++y) {
            for (int x = checker.left() + (y % 2); x <= checker.right(); x += 2)
                XDrawPoint(display, root, gc, x, y);
        }
        XFreeGC(display, gc);
        XSync(display, False);
    }

    void mouse(QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons)
    {
        CaptureFrame* frame = overlay();
        QMouseEvent event(type, at, frame->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(frame, &event);
    }

    void drawWith(int tool, const QPoint& from, const QPoint& to)
    {
        overlay()->setDrawingMode(tool);
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (int step = 1; step <= 4; ++step)
            mouse(QEvent::MouseMove, from + (to - from) * step / 4, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }

    // The overlay up over the picture with the area chosen and the four annotations on it.
    void annotate()
    {
        paintPicture();
        overlay()->instantScreen();
        QVERIFY(waitFor([] { return overlay()->isVisible() && overlay()->startTimings().painted >= 0; }));
        CaptureFrame* frame = overlay();
        QCOMPARE(frame->devicePixelRatioF(), m_ratio);
        frame->setRectangleColor(kRectangle);
        frame->setArrowColor(kArrow);
        frame->setTextColor(kText);
        frame->setTextSize(40);
        frame->setSelectionRect(kArea);
        frame->changeModeAfterRegionSelection();
        QCOMPARE(frame->mode(), int(FrameMode::Annotating));

        drawWith(1, kRectangleShape.topLeft(), kRectangleShape.bottomRight());
        drawWith(2, kArrowFrom, kArrowTo);
        drawWith(5, kPixelator.topLeft(), kPixelator.bottomRight());
        frame->setDrawingMode(3);
        mouse(QEvent::MouseButtonPress, kTextAt, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, kTextAt, Qt::NoButton);
        QTest::keyClicks(frame, QStringLiteral("WWW"));
        QTest::keyClick(frame, Qt::Key_Return);
        frame->setDrawingMode(0);
        QCOMPARE(frame->paintedObjects().size(), 4);
        QVERIFY(!frame->selectedObject());
    }

    // The overlay up over the plain picture with the area chosen and "HELLO" typed with the text
    // tool at the size the settings give it; saved, the picture in the PNG.
    QImage savedText()
    {
        paintPicture();
        overlay()->instantScreen();
        if (!waitFor([] { return overlay()->isVisible() && overlay()->startTimings().painted >= 0; }))
            return {};
        CaptureFrame* frame = overlay();
        frame->updateTools();
        frame->setTextColor(kText);
        frame->setSelectionRect(kArea);
        frame->changeModeAfterRegionSelection();
        frame->setDrawingMode(3);
        mouse(QEvent::MouseButtonPress, kTextAt, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, kTextAt, Qt::NoButton);
        QTest::keyClicks(frame, QStringLiteral("HELLO"));
        QTest::keyClick(frame, Qt::Key_Return);
        frame->setDrawingMode(0);
        frame->onScreenshotSave();
        if (!waitFor([] { return !overlay()->isVisible(); }))
            return {};
        const QStringList files = QDir(m_folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
        if (files.size() != 1)
            return {};
        const QString path = QDir(m_folder.path()).filePath(files.first());
        const QImage picture(path);
        QFile::remove(path);
        return picture;
    }

    // The output pixel that shows an overlay point.    // The output pixel that shows an overlay point.
    QPoint outputAt(const QPoint& overlayPoint) const
    {
        return (QPointF(overlayPoint - kArea.topLeft()) * m_ratio).toPoint();
    }
    QRect outputRect(const QRect& overlayRect) const
    {
        return QRect(outputAt(overlayRect.topLeft()), (QSizeF(overlayRect.size()) * m_ratio).toSize());
    }

    // What every output must show; a JPEG (`lossy`) smears the checkerboard and rings for a
    // block's width around it.
    void checkPicture(const QImage& picture, bool lossy, const QString& name)
    {
        QVERIFY2(!picture.isNull(), qPrintable(name));
        QCOMPARE(picture.size(), (QSizeF(kArea.size()) * m_ratio).toSize());
        picture.save(QStringLiteral(TOVI_BINARY_DIR "/captureannotations-%1-%2.png").arg(name).arg(m_ratio));
        const auto count = [&](const QRect& area, const QColor& colour) {
            return pixelsNear(picture, area.intersected(picture.rect()), colour);
        };
        const auto around = [&](const QPoint& overlayPoint, int radius) {
            const QPoint at = outputAt(overlayPoint);
            const int r = qRound(radius * m_ratio);
            return QRect(at - QPoint(r, r), at + QPoint(r, r));
        };
        const int tolerance = lossy ? 30 : 12;
        // The picture itself where nothing is drawn.
        QVERIFY2(near(picture.pixelColor(outputAt(QPoint(110, 360))), kBackground, tolerance), qPrintable(name));
        // The rectangle's edges, the arrow's shaft and the text.
        QVERIFY2(count(around(QPoint(kRectangleShape.left(), kRectangleShape.center().y()), 3), kRectangle) > 0, qPrintable(name));
        QVERIFY2(count(around(QPoint(kRectangleShape.right(), kRectangleShape.center().y()), 3), kRectangle) > 0, qPrintable(name));
        QVERIFY2(count(around((kArrowFrom + kArrowTo) / 2, 3), kArrow) > 0, qPrintable(name));
        const QRect textBox(kTextAt - QPoint(0, 40), QSize(120, 40));
        QVERIFY2(count(outputRect(textBox), kText) > int(20 * m_ratio * m_ratio), qPrintable(name));
        // Nothing of the checkerboard under the pixelator: no black and no white pixel is left.
        const int margin = lossy ? 8 : 1;
        const QRect hidden = outputRect(kPixelator).adjusted(margin, margin, -margin, -margin);
        const int black = count(hidden, Qt::black);
        const int white = count(hidden, Qt::white);
        QVERIFY2(black == 0 && white == 0,
                 qPrintable(QStringLiteral("%1: %2 black, %3 white pixels of the picture left under the pixelator")
                                .arg(name).arg(black).arg(white)));
        if (lossy)
            return;
        // Beside it the checkerboard is still there, exactly.
        const QPoint beside = outputAt(QPoint(kChecker.left() + 5, kChecker.top() + 5));
        QVERIFY2(count(QRect(beside, QSize(6, 6)), Qt::black) > 0 && count(QRect(beside, QSize(6, 6)), Qt::white) > 0,
                 qPrintable(name));
    }

    // The upload of the cache entry with this serial. The gallery's listing of the service's own
    // screenshots may arrive meanwhile and take the first places of the list.
    QImage uploadedPicture(quint64 serial)
    {
        const auto name = [serial] {
            const int index = cache()->indexOfSerial(serial);
            return index < 0 ? QString() : cache()->name(index);
        };
        if (!waitFor([&] { return cache()->pendingUploads() <= 0 && CacheManager::isServiceId(name()); }, 15000)) {
            QStringList names;
            for (const CachedImage& entry : cache()->images())
                names << QStringLiteral("%1#%2").arg(entry.name).arg(entry.serial);
            m_uploadFailure = QStringLiteral("upload of #%1 not seen: pending %2, cache %3")
                                  .arg(serial).arg(cache()->pendingUploads()).arg(names.join(", "));
            return QImage();
        }
        const QString url = withAccessToken(
            QStringLiteral("%1/draw-screens/file/%2").arg(m_service.apiUrl(), name()));
        QNetworkReply* reply = m_network.get(QNetworkRequest(QUrl(url)));
        waitFor([reply] { return reply->isFinished(); });
        const QByteArray bytes = reply->readAll();
        m_uploadFailure = QStringLiteral("download of %1: finished %2, HTTP %3, %4 bytes, %5")
                              .arg(name()).arg(reply->isFinished())
                              .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                              .arg(bytes.size()).arg(reply->errorString());
        reply->deleteLater();
        return QImage::fromData(bytes, "JPEG");
    }

private slots:
    void initTestCase()
    {
        m_ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        QVERIFY(m_folder.isValid());
        QVERIFY2(m_signedIn.start(5000), qPrintable(m_signedIn.errorString()));
        QVERIFY(m_signedIn.reset());
        User* user = Globals::instance().options()->user();
        user->setEmail(LocalService::demoEmail());
        user->setId(1);
        CacheStorage::instance().init();
        settings()->setRecordingDir(m_folder.path());
        settings()->setGalleryVisibleAfterScreenshot(0);
        settings()->setAutoSelectPainterToolEnabled(false);
        Globals::instance().initCaptureFrame();
    }

    void cleanupTestCase()
    {
        CacheStorage::instance().close();
        m_signedIn.stop();
    }

    void cleanup()
    {
        if (overlay()->isVisible())
            overlay()->closeFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(waitFor([] { return cache()->pendingUploads() <= 0; }));
    }

    // Save writes them into the PNG, and the upload of the same screenshot carries them.
    void savedAndUploaded()
    {
        annotate();
        overlay()->onScreenshotSave();
        // Save pushes the capture before it returns: the newest entry is this one.
        const quint64 serial = cache()->serial(0);
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        const QStringList files = QDir(m_folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        checkPicture(QImage(QDir(m_folder.path()).filePath(files.first())), false, QStringLiteral("saved"));
        QVERIFY(QFile::remove(QDir(m_folder.path()).filePath(files.first())));
        const QImage uploaded = uploadedPicture(serial);
        QVERIFY2(!uploaded.isNull(), qPrintable(m_uploadFailure));
        checkPicture(uploaded, true, QStringLiteral("uploaded"));
    }

    // Text at the default size is at least as tall as the interface's own text; a size stored
    // by an earlier version is read as it is, but never below a readable minimum (the earlier
    // default, 8, painted "HELLO" 4 px tall); a large one stays large. Measured in the saved
    // file: the rows holding the text's colour.
    void textIsReadable_data()
    {
        QTest::addColumn<int>("stored"); // 0: none
        QTest::addColumn<double>("atLeast"); // of the interface's text height
        QTest::newRow("none stored") << 0 << 1.0;
        QTest::newRow("the earlier default") << 8 << 0.7;
        QTest::newRow("a large one") << 40 << 2.4;
    }
    void textIsReadable()
    {
        QFETCH(int, stored);
        QFETCH(double, atLeast);
        // What a user of an earlier version has on disk, read as the program reads it at start.
        settings()->save();
        {
            QSettings file;
            if (stored > 0)
                file.setValue(QStringLiteral("AppSettings/DrawerSettings/textSize"), stored);
            else
                file.remove(QStringLiteral("AppSettings/DrawerSettings/textSize"));
        }
        settings()->load();
        const QImage picture = savedText();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(QStringLiteral(TOVI_BINARY_DIR "/captureannotations-text-%1-%2.png")
                                 .arg(stored).arg(m_ratio)));
        // Rows with a pixel nearer the text's colour than the background's, above and around
        // the point the text was typed at (clear of the checkerboard).
        const auto distance = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        };
        const QRect around = outputRect(QRect(kTextAt - QPoint(0, 80), QSize(250, 100))).intersected(picture.rect());
        int top = picture.height();
        int bottom = -1;
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (distance(pixel, kText) < distance(pixel, kBackground)) {
                    top = std::min(top, y);
                    bottom = y;
                    break;
                }
            }
        }
        QVERIFY2(bottom >= 0, "no text in the file");
        const int glyphs = bottom - top + 1;
        // The interface's text: the application font at the size measured at start.
        QFont font(QStringLiteral("Open Sans"));
        font.setPixelSize(UiMetrics::basePixelSize);
        const int interface = QFontMetrics(font).tightBoundingRect(QStringLiteral("HELLO")).height();
        QVERIFY2(glyphs >= atLeast * interface * m_ratio,
                 qPrintable(QStringLiteral("text %1 px tall; the interface's is %2 px").arg(glyphs).arg(interface)));
    }

    void copied()
    {
        annotate();
        overlay()->onScreenshotToBuffer();
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        checkPicture(QApplication::clipboard()->image(), false, QStringLiteral("copied"));
    }
};

TOVI_TEST_MAIN(TestCaptureAnnotations)
#include "tst_captureannotations.moc"
