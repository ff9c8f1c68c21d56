#include "CaptureTestSupport.h"
#include "ScreenshotCacheFixture.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "capture_frame/CacheManager.h"
#include "capture_frame/CaptureFrame.h"
#include "capture_frame/InputFrameSizeLocker.h"
#include "capture_frame/LinkPreview.h"
#include "capture_frame/ScreenButton.h"
#include "capture_frame/ScreenshotsButtonMenu.h"
#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "entities/User.h"
#include "gallery/ScreenshotsView.h"
#include "shell/MainWindow.h"
#include "widgets/AnimatedLabel.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/InfoDialog.h"
#include "widgets/StyledWidget.h"
#include "widgets/StyledWidget2.h"
#include "widgets/UiMetrics.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>
#include <QWindow>

// What the capture overlay makes of a screenshot, on one 1920 x 1080 screen under openbox with
// the real hook and XTEST, against the local service: files, clipboard, share link, the strip of
// recent screenshots, the tool menu and the toolbars' choices.

using namespace tovi::test;

namespace {

constexpr int kButtonLeft = 1;
constexpr int kButtonRight = 3;

CaptureFrame* overlay() { return Globals::instance().captureFrame(); }
CacheManager* cache() { return Globals::instance().cacheManager(); }
Settings* settings() { return Globals::instance().settings(); }

QString fileNameOf(const QJsonObject& request)
{
    const QString body = request.value(QStringLiteral("body")).toString();
    const int at = body.indexOf(QStringLiteral("filename=\""));
    return at < 0 ? QString() : body.mid(at + 10).section(QLatin1Char('"'), 0, 0);
}

QString isSharedOf(const QJsonObject& request)
{
    const QString body = request.value(QStringLiteral("body")).toString();
    const QString marker = QStringLiteral("name=\"is_shared\"\r\n\r\n");
    const int at = body.indexOf(marker);
    return at < 0 ? QString() : body.mid(at + marker.size(), 1);
}

LinkPreview* shownLinkPreview()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* preview = qobject_cast<LinkPreview*>(widget); preview && preview->isVisible())
            return preview;
    }
    return nullptr;
}

// Waits while the minute is about to turn: names carry the minute.
void awayFromMinuteEnd()
{
    while (QTime::currentTime().second() >= 55)
        QTest::qWait(250);
}

} // namespace

class TestCaptureOutputs : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    XTestInput m_input;
    DesktopPattern m_desktop;
    QTemporaryDir m_folder;
    MainWindow* m_mainWindow = nullptr;

    bool tap(std::initializer_list<int> keys) { return tapKeys(m_input, keys); }

    QJsonArray uploads() { return m_service.requests(QStringLiteral("/v2/draw-screens/create")); }

    void openAt(const QPoint& cursor)
    {
        m_input.moveTo(cursor);
        m_input.sync();
        QVERIFY(waitFor([&] { return QCursor::pos() == cursor; }));
        QVERIFY(tap({Evdev::LeftAlt, Evdev::Key1}));
        QVERIFY(waitFor([] { return overlay()->isVisible() && overlay()->startTimings().painted >= 0; }));
    }

    void moveTo(const QPoint& point)
    {
        m_input.moveTo(point);
        m_input.sync();
        QVERIFY(waitFor([&] { return overlay()->cursorPosition() == point; }));
    }

    void drag(const QPoint& from, const QPoint& to) { QVERIFY(dragOver(m_input, overlay(), from, to)); }

    // An annotating overlay over `area` (its first pixel to its last).
    void selectArea(const QRect& area)
    {
        openAt(area.topLeft() - QPoint(40, 40));
        drag(area.topLeft(), area.bottomRight());
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Annotating; }));
    }

    void closeOverlay()
    {
        CaptureFrame* frame = overlay();
        if (frame->isVisible())
            frame->closeFrame();
        QVERIFY(waitFor([] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !overlay()->isVisible();
        }));
    }

    // The save-error dialog the main window shows.
    InfoDialog* shownErrorDialog()
    {
        for (InfoDialog* dialog : m_mainWindow->findChildren<InfoDialog*>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // An older screenshot copied and on the service, a clear clipboard, and the overlay open
    // again over `remembered` with its size locked: the area Save and Copy then take.
    void openAfterAnOlderScreenshot(const QRect& remembered)
    {
        selectArea(QRect(1100, 200, 300, 400));
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::C}));
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        QVERIFY(waitFor([this] { return uploads().size() == 1 && CacheManager::isServiceId(cache()->name(0)); }));
        closeOverlay();
        QApplication::clipboard()->clear();
        Globals& globals = Globals::instance();
        globals.setLastSelectedArea(remembered, 0);
        globals.setFrameSizeLocked(!remembered.isNull());
        globals.setLockedFrameSize(remembered.size());
        openAt(QPoint(960, 500));
        QCOMPARE(overlay()->selectionRect(), remembered);
    }

    // The error dialog that comes up, with a label saying `text`; closed, and gone, afterwards.
    void expectErrorDialog(const QString& text, const std::function<void(InfoDialog*)>& whileShown = {})
    {
        InfoDialog* dialog = nullptr;
        QVERIFY(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            dialog = shownErrorDialog();
            return dialog != nullptr;
        }));
        bool said = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            said = said || label->text().contains(text);
        QVERIFY2(said, qPrintable(text));
        if (whileShown)
            whileShown(dialog);
        dialog->close();
        QVERIFY(waitFor([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return m_mainWindow->findChildren<InfoDialog*>().isEmpty();
        }));
    }

    void refusedAreas()
    {
        QTest::addColumn<QRect>("remembered");
        // A locked size keeps the remembered place; after the screens shrank it lies on none.
        QTest::newRow("locked area off the screens") << QRect(2400, 1200, 300, 200);
    }

    // Waits until the overlay's notice shows `text`.
    static bool noticeSays(const QString& text)
    {
        return waitFor([&] { return overlay()->notice()->isVisible() && overlay()->notice()->text() == text; }, 5000);
    }

    // The area of a saved PNG against the desktop under it, pixel for pixel, at its corners, edges
    // and middle: the screens as they were, not dimmed, no frame or handles.
    void expectTheDesktop(const QString& path, const QRect& area)
    {
        const QImage picture(path);
        QCOMPARE(picture.size(), area.size());
        const int w = area.width() - 1;
        const int h = area.height() - 1;
        for (const QPoint& p : {QPoint(0, 0), QPoint(w, 0), QPoint(0, h), QPoint(w, h), QPoint(w / 2, 0), QPoint(0, h / 2),
                                QPoint(w / 2, h / 2), QPoint(3, 3), QPoint(w - 3, h - 3)}) {
            const QColor wanted = DesktopPattern::colourAt(area.topLeft() + p);
            QVERIFY2(near(picture.pixelColor(p), wanted, 3),
                     qPrintable(QStringLiteral("%1 at %2,%3, not %4").arg(picture.pixelColor(p).name()).arg(p.x()).arg(p.y()).arg(wanted.name())));
        }
    }

    QStringList pngFiles() { return QDir(m_folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name); }

    // The one PNG that is not among `before`; empty when there is none or more than one.
    QString addedPng(const QStringList& before)
    {
        QStringList added = pngFiles();
        for (const QString& file : before)
            added.removeOne(file);
        return added.size() == 1 ? QDir(m_folder.path()).filePath(added.first()) : QString();
    }

    void clickAt(const QPoint& point, int button = kButtonLeft)
    {
        m_input.moveTo(point);
        m_input.sync();
        QTest::qWait(30);
        m_input.click(button);
        m_input.sync();
    }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        QVERIFY(m_input.isOpen());
        QVERIFY(m_folder.isValid());
        QVERIFY2(m_signedIn.start(3000), qPrintable(m_signedIn.errorString()));
        QVERIFY(m_signedIn.reset(QString()));
        User* user = Globals::instance().options()->user();
        user->setEmail(LocalService::demoEmail());
        user->setId(1);
        CacheStorage::instance().init();
        m_mainWindow = new MainWindow();
        m_desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_desktop));
        QVERIFY(startInputHook());
        QSettings().remove(QStringLiteral("ScreenshotMode"));
        settings()->setRecordingDir(m_folder.path());
        Globals::instance().initCaptureFrame();
    }

    void cleanupTestCase()
    {
        delete m_mainWindow;
        CacheStorage::instance().close();
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset(QString()));
        Globals& globals = Globals::instance();
        globals.setLastSelectedArea(QRect(), 0);
        globals.setFrameSizeLocked(false);
        overlay()->setSelectionRect(QRect());
        // An overlay made while a size was locked starts locked.
        overlay()->sizeLocker()->setLocked(false);
        settings()->setAutoSelectPainterToolEnabled(false);
        settings()->setGalleryVisibleAfterScreenshot(0);
        settings()->setRecordingDir(m_folder.path());
        cache()->clear();
        cache()->save();
    }

    void cleanup()
    {
        // A test that failed in the middle of a drag leaves the button up for the next one.
        if (QGuiApplication::mouseButtons() != Qt::NoButton) {
            m_input.button(kButtonLeft, false);
            m_input.sync();
        }
        closeOverlay();
        while (LinkPreview* preview = shownLinkPreview())
            preview->close();
        // Nothing of this test reaches the next one's request log.
        QVERIFY(waitFor([] { return cache()->pendingUploads() <= 0; }));
        QTest::qWait(100);
    }

    // Save writes the area as a PNG with the program's metadata under the first free name of the
    // minute, uploads it, and never writes over a file that a deletion left.
    void saveTakesTheFirstFreeName()
    {
        awayFromMinuteEnd();
        const QRect area(400, 300, 400, 200);
        selectArea(area);
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::S}));
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        QDir folder(m_folder.path());
        QStringList files = folder.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name);
        QCOMPARE(files.size(), 1);
        const QString name = files.first();
        QVERIFY2(QRegularExpression(QStringLiteral("^Tovi_\\d{4}_\\d{4}\\.png$")).match(name).hasMatch(), qPrintable(name));
        const QString path = folder.filePath(name);
        QImageReader reader(path);
        const QImage picture = reader.read();
        QCOMPARE(picture.size(), area.size());
        QVERIFY(near(picture.pixelColor(10, 10), DesktopPattern::colourAt(area.topLeft() + QPoint(10, 10))));
        QVERIFY2(!picture.text(QStringLiteral("Software")).isEmpty(), qPrintable(picture.textKeys().join(',')));
        QVERIFY(readFile(path).contains("eXIf"));

        // The upload: a JPEG under the cache's name, not shared.
        QVERIFY(waitFor([this] { return uploads().size() == 1; }));
        QCOMPARE(isSharedOf(uploads().at(0).toObject()), QStringLiteral("0"));
        QVERIFY(fileNameOf(uploads().at(0).toObject()).startsWith(QStringLiteral("tovi-screen-")));
        QVERIFY(uploads().at(0).toObject().value(QStringLiteral("body")).toString().contains(QStringLiteral("Content-Type: image/jpeg")));

        // The same minute again: "_2"; after the first file is gone, its name is free again and
        // "_2" keeps its picture.
        selectArea(QRect(1000, 600, 300, 150));
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::S}));
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        const QString second = path.left(path.size() - 4) + QStringLiteral("_2.png");
        QVERIFY(QFile::exists(second));
        const QByteArray secondBytes = readFile(second);
        QVERIFY(QFile::remove(path));
        selectArea(QRect(200, 200, 120, 80));
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::S}));
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        QVERIFY(QFile::exists(path));
        QCOMPARE(QImage(path).size(), QSize(120, 80));
        QCOMPARE(readFile(second), secondBytes);
    }

    // Copy puts the area at device pixels on the clipboard, keeps it in the cache and uploads it.
    void copyPutsTheAreaOnTheClipboard()
    {
        const QRect area(1100, 200, 300, 400);
        selectArea(area);
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::C}));
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        const QImage copied = QApplication::clipboard()->image();
        QCOMPARE(copied.size(), area.size());
        QVERIFY(near(copied.pixelColor(20, 20), DesktopPattern::colourAt(area.topLeft() + QPoint(20, 20))));
        // The newest entry of the cache, uploaded without a public link.
        QCOMPARE(cache()->pixmap(0).size(), area.size());
        QVERIFY(waitFor([this] { return uploads().size() == 1; }));
        QCOMPARE(isSharedOf(uploads().at(0).toObject()), QStringLiteral("0"));
    }

    void saveOfARefusedAreaFails_data() { refusedAreas(); }

    // When the cache keeps nothing of the area, Save reports the failure and writes no file: not
    // the older screenshot, which is not uploaded again either.
    void saveOfARefusedAreaFails()
    {
        QFETCH(QRect, remembered);
        openAfterAnOlderScreenshot(remembered);
        QVERIFY(tap({Evdev::Enter}));
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Annotating; }));
        const QStringList filesBefore = QDir(m_folder.path()).entryList(QDir::Files);
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::S}));
        expectErrorDialog(QStringLiteral("Saving image has failed."));
        QVERIFY(!overlay()->isVisible());
        QCOMPARE(QDir(m_folder.path()).entryList(QDir::Files), filesBefore);
        QTest::qWait(300);
        QCOMPARE(uploads().size(), 1);
    }

    void copyOfARefusedAreaCopiesNothing_data() { refusedAreas(); }

    // When the cache keeps nothing of the area, Copy copies nothing: what the user had copied
    // stays on the clipboard (neither an empty picture nor the older screenshot takes its
    // place), nothing is uploaded, and a dialog says why.
    void copyOfARefusedAreaCopiesNothing()
    {
        QFETCH(QRect, remembered);
        openAfterAnOlderScreenshot(remembered);
        QVERIFY(tap({Evdev::Enter}));
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Annotating; }));
        QApplication::clipboard()->setText(QStringLiteral("copied by the user"));
        QVERIFY(waitFor([] { return QApplication::clipboard()->text() == QStringLiteral("copied by the user"); }));
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::C}));
        expectErrorDialog(QStringLiteral("Error copying screenshot to the clipboard."), [](InfoDialog* dialog) {
            QVERIFY(!savePicture(dialog, QStringLiteral("captureoutputs_copy_refused")).isNull());
        });
        QVERIFY(!overlay()->isVisible());
        const QImage copied = QApplication::clipboard()->image();
        QVERIFY2(copied.isNull(), qPrintable(QStringLiteral("%1 x %2").arg(copied.width()).arg(copied.height())));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("copied by the user"));
        QTest::qWait(300);
        QCOMPARE(uploads().size(), 1);
    }

    void noOutputWithoutAChosenArea_data()
    {
        QTest::addColumn<bool>("offered");
        QTest::newRow("the last area offered again") << true;
        QTest::newRow("no area at all") << false;
    }

    // Until an area is chosen (the last one only offered again, or none), Save, Copy and Share
    // keep the overlay up and say how to choose one: no file, the clipboard as it was, nothing
    // cached or uploaded. The offered area, once chosen, is saved as the screens showed it.
    void noOutputWithoutAChosenArea()
    {
        QFETCH(bool, offered);
        awayFromMinuteEnd();
        const QRect area(500, 300, 301, 201);
        if (offered) {
            selectArea(area);
            QVERIFY(tap({Evdev::LeftCtrl, Evdev::S}));
            QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
            QVERIFY(waitFor([this] { return uploads().size() == 1; }));
            closeOverlay();
        }
        // The listing the overlay asks for fills the cache too: what must not come is a capture.
        const auto captures = [] {
            int found = 0;
            for (int i = 0; i < cache()->count(); ++i)
                found += cache()->name(i).startsWith(QStringLiteral("tovi-screen-")) ? 1 : 0;
            return found;
        };
        QVERIFY(waitFor([&] { return captures() == 0; }));
        const QStringList filesBefore = pngFiles();
        const int uploadsBefore = uploads().size();
        QApplication::clipboard()->setText(QStringLiteral("copied by the user"));
        QVERIFY(waitFor([] { return QApplication::clipboard()->text() == QStringLiteral("copied by the user"); }));

        openAt(QPoint(1200, 800));
        CaptureFrame* frame = overlay();
        QCOMPARE(frame->mode(), int(FrameMode::WaitingForArea));
        QCOMPARE(frame->selectionRect(), offered ? area : QRect());
        const QString ask = offered ? QStringLiteral("Click the area or press ENTER to choose it first")
                                    : QStringLiteral("Drag out an area first");
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::S}));
        QVERIFY2(noticeSays(ask), qPrintable(overlay()->notice()->text()));
        QVERIFY(!savePicture(frame, QStringLiteral("captureoutputs_no_area_%1").arg(offered ? "offered" : "none")).isNull());
        frame->notice()->stop();
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::C}));
        QVERIFY2(noticeSays(ask), qPrintable(overlay()->notice()->text()));
        frame->notice()->stop();
        frame->onShare();
        QVERIFY2(noticeSays(ask), qPrintable(overlay()->notice()->text()));
        QTest::qWait(300);
        QVERIFY(frame->isVisible());
        QCOMPARE(frame->mode(), int(FrameMode::WaitingForArea));
        QCOMPARE(pngFiles(), filesBefore);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("copied by the user"));
        QCOMPARE(captures(), 0);
        QCOMPARE(uploads().size(), uploadsBefore);
        QVERIFY(!shownLinkPreview());
        if (!offered)
            return;

        // Chosen by a click: saved undimmed.
        clickAt(area.center());
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Annotating; }));
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::S}));
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        const QString saved = addedPng(filesBefore);
        QVERIFY2(!saved.isEmpty(), qPrintable(pngFiles().join(',')));
        expectTheDesktop(saved, area);
    }

    void aMovedAreaStaysOnTheScreen_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("kept");
        const QRect area(800, 400, 301, 301);
        // By its inside, towards and past each corner and edge.
        QTest::newRow("inside, past the bottom-right corner") << area.center() << QPoint(1919, 1079) << QRect(1619, 779, 301, 301);
        QTest::newRow("inside, past the top-left corner") << area.center() << QPoint(0, 0) << QRect(0, 0, 301, 301);
        QTest::newRow("inside, past the right edge") << area.center() << QPoint(1919, 600) << QRect(1619, 450, 301, 301);
        // By the top-left handle, gripped at its inner end, past the corner: the area grows to the
        // screen's edge and no further.
        QTest::newRow("handle, past the top-left corner") << QPoint(802, 402) << QPoint(0, 0)
                                                         << QRect(QPoint(0, 0), area.bottomRight());
    }

    // An area dragged by its inside or a handle goes as far as the screen reaches: the size entry
    // says its size all along, the toolbar stays on the screen, and Save writes that size.
    void aMovedAreaStaysOnTheScreen()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, kept);
        awayFromMinuteEnd();
        selectArea(QRect(800, 400, 301, 301));
        CaptureFrame* frame = overlay();
        moveTo(from);
        m_input.button(kButtonLeft, true);
        for (int step = 1; step <= 8; ++step) {
            m_input.moveTo(from + (to - from) * step / 8);
            m_input.sync();
            QTest::qWait(10);
            QVERIFY(waitFor([&] { return frame->cursorPosition() == from + (to - from) * step / 8; }));
            const QRect now = frame->selectionRect();
            QVERIFY2(frame->fitsScreens(now), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height())));
            QCOMPARE(frame->sizeLocker()->size(), now.size());
        }
        m_input.button(kButtonLeft, false);
        m_input.sync();
        QVERIFY(waitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
        QCOMPARE(frame->selectionRect(), kept);
        QCOMPARE(frame->sizeLocker()->size(), kept.size());
        QVERIFY(waitFor([&] { return frame->annotationToolbar()->isVisible(); }));
        QVERIFY(frame->rect().contains(frame->annotationToolbar()->geometry()));
        QVERIFY(!savePicture(frame, QStringLiteral("captureoutputs_moved_to_the_edge")).isNull());

        const QStringList before = pngFiles();
        QVERIFY(tap({Evdev::LeftCtrl, Evdev::S}));
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        const QString saved = addedPng(before);
        QVERIFY2(!saved.isEmpty(), qPrintable(pngFiles().join(',')));
        expectTheDesktop(saved, kept);
    }

    // Share uploads with a public link, activates it and shows the service's link by the
    // shared area.
    void shareShowsTheLink()
    {
        const QRect area(300, 300, 200, 200);
        selectArea(area);
        emit overlay()->annotationToolbar()->modeSelected(ScreenshotsButtonMenu::ShareButton);
        QVERIFY(waitFor([] { return shownLinkPreview() != nullptr; }));
        QVERIFY(!overlay()->isVisible());
        QCOMPARE(uploads().size(), 1);
        QCOMPARE(isSharedOf(uploads().at(0).toObject()), QStringLiteral("1"));
        const QJsonArray activations = m_service.requests(QStringLiteral("/v2/draw-screens/activate"));
        QCOMPARE(activations.size(), 1);
        const QString hash = activations.at(0).toObject().value(QStringLiteral("query")).toObject().value(QStringLiteral("hash")).toString();
        LinkPreview* preview = shownLinkPreview();
        QCOMPARE(preview->link(), QStringLiteral("%1/s/%2").arg(m_service.baseUrl(), hash));
        // Under the area and across its middle, where the user looked, not in a corner.
        QVERIFY(waitFor([&] { return preview->windowHandle() && preview->windowHandle()->isExposed(); }));
        const QRect placed = preview->frameGeometry();
        QVERIFY2(placed.top() > area.bottom() && placed.top() < area.bottom() + 100
                     && placed.left() <= area.center().x() && placed.right() >= area.center().x(),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
        QVERIFY(!savePicture(preview, QStringLiteral("captureoutputs_share_link")).isNull());
        preview->close();
    }

    void shareFailureKeepsTheOverlay_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("answered 500") << 500 << 0;
        QTest::newRow("timed out") << 200 << 6000;
    }

    // A failed share shows its error in the notice and leaves the overlay up.
    void shareFailureKeepsTheOverlay()
    {
        QFETCH(int, status);
        QFETCH(int, delayMs);
        QVERIFY(m_service.queueReply(QStringLiteral("POST"), QStringLiteral("/v2/draw-screens/create"), status,
                                     QJsonObject{{QStringLiteral("name"), QStringLiteral("Internal Server Error")}}, {}, delayMs));
        selectArea(QRect(300, 300, 200, 200));
        QSignalSpy errors(cache(), &CacheManager::shareApiError);
        emit overlay()->annotationToolbar()->modeSelected(ScreenshotsButtonMenu::ShareButton);
        QVERIFY(waitFor([&] { return errors.size() == 1; }, 10000));
        QVERIFY(overlay()->notice()->isVisible());
        QVERIFY(overlay()->notice()->text().contains(QStringLiteral("could not be uploaded")));
        QVERIFY(overlay()->isVisible());
        QCOMPARE(overlay()->mode(), int(FrameMode::Annotating));
        QVERIFY(!shownLinkPreview());
    }

    // Opening uploads the captures the service lacks (not placeholders, not entries with ids),
    // then lists the service's newest into the strip, which the bottom edge opens.
    void openingUploadsAndListsTheStrip()
    {
        CachedImage capture;
        capture.name = QStringLiteral("tovi-screen-2024-05-06-10-00-00.jpg");
        capture.pixmap = QPixmap(120, 80);
        capture.pixmap.fill(Qt::magenta);
        CachedImage placeholder;
        CachedImage listed;
        listed.name = QStringLiteral("301");
        listed.date = QDateTime::currentDateTime();
        listed.software = QStringLiteral("Tovi 1");
        listed.pixmap = QPixmap(120, 80);
        listed.pixmap.fill(Qt::cyan);
        loadCacheEntries({capture, placeholder, listed});

        openAt(QPoint(960, 500));
        QVERIFY(waitFor([this] { return uploads().size() == 1; }));
        QCOMPARE(fileNameOf(uploads().at(0).toObject()), capture.name);
        QVERIFY(waitFor([this] { return !m_service.requests(QStringLiteral("/v2/draw-screens/index")).isEmpty(); }));
        QVERIFY(overlay()->openGallery()->isVisible());
        QVERIFY(!overlay()->screenshotsGallery()->isVisible());

        // The pointer at the screen's bottom edge opens the strip.
        m_input.moveTo(QPoint(960, 1079));
        m_input.sync();
        QVERIFY(waitFor([] { return overlay()->screenshotsGallery()->isVisible(); }));
        QVERIFY(waitFor([] { return overlay()->galleryView()->count() == 6; }));
        QTest::qWait(300);
        QImage shown = m_desktop.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&shown);
            painter.drawImage(0, 0, overlay()->grab().toImage());
        }
        QVERIFY(shown.save(QStringLiteral(TOVI_BINARY_DIR "/captureoverlay_strip.png")));
        QTest::qWait(200);
        QCOMPARE(uploads().size(), 1);

        // A thumbnail is taken back for editing.
        emit overlay()->galleryView()->clickedIdx(1);
        QCOMPARE(overlay()->mode(), int(FrameMode::Annotating));
        QVERIFY(!overlay()->screenshotsGallery()->isVisible());
        QVERIFY(overlay()->annotationToolbar()->isVisible());
    }

    // The annotation toolbar stays inside the overlay at its right edge and goes inside the area
    // when there is no room below.
    void toolbarPlacement()
    {
        selectArea(QRect(1800, 300, 110, 100));
        ScreenshotsButtonMenu* toolbar = overlay()->annotationToolbar();
        QVERIFY(toolbar->isVisible());
        QVERIFY(toolbar->geometry().right() <= overlay()->width() - 1);
        QCOMPARE(toolbar->y(), 399 + UiMetrics::size(10));
        closeOverlay();

        selectArea(QRect(600, 900, 400, 160));
        toolbar = overlay()->annotationToolbar();
        QVERIFY(toolbar->isVisible());
        QCOMPARE(toolbar->y(), 1059 - UiMetrics::size(10) - toolbar->height());
        QCOMPARE(toolbar->x(), 600);
    }

    // A right click brings the tool menu; its entries act as the toolbar's.
    void toolMenu()
    {
        selectArea(QRect(500, 300, 500, 300));
        clickAt(QPoint(700, 400), kButtonRight);
        QMenu* menu = overlay()->toolMenu();
        QVERIFY(waitFor([menu] { return menu->isVisible(); }));
        QStringList entries;
        for (QAction* action : menu->actions())
            entries << action->text();
        QCOMPARE(entries, QStringList({"Save", "Copy to clipboard", "Share", "Rectangle", "Arrow", "Line", "Text", "Draw",
                                       "Pixelator", "Cancel"}));
        QImage shown = overlay()->grab(menu->geometry().adjusted(-20, -20, 20, 20)).toImage();
        QVERIFY(shown.save(QStringLiteral(TOVI_BINARY_DIR "/captureoverlay_toolmenu.png")));

        QAction* rectangle = menu->actions().at(3);
        const QPoint entry = menu->mapToGlobal(menu->actionGeometry(rectangle).center());
        clickAt(entry);
        QVERIFY(waitFor([menu] { return !menu->isVisible(); }));
        QCOMPARE(overlay()->drawingMode(), 1);
        QCOMPARE(overlay()->mode(), int(FrameMode::Annotating));
    }

    void toolbarIndexTable_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("drawingMode");
        QTest::newRow("rectangle") << 0 << 1;
        QTest::newRow("arrow") << 1 << 2;
        QTest::newRow("line") << 2 << 4;
        QTest::newRow("text") << 3 << 3;
        QTest::newRow("draw") << 4 << 6;
        QTest::newRow("pixelator") << 5 << 5;
        QTest::newRow("out of range") << 11 << 0;
        QTest::newRow("negative") << -1 << 0;
    }

    void toolbarIndexTable()
    {
        QFETCH(int, index);
        QFETCH(int, drawingMode);
        selectArea(QRect(500, 300, 500, 300));
        const int undoBefore = overlay()->undoStack()->count();
        emit overlay()->annotationToolbar()->modeSelected(index);
        QCOMPARE(overlay()->drawingMode(), drawingMode);
        QCOMPARE(overlay()->mode(), int(FrameMode::Annotating));
        // A tool change is one undoable step.
        QCOMPARE(overlay()->undoStack()->count(), undoBefore + (drawingMode != 0 ? 1 : 0));
        if (drawingMode != 0) {
            emit overlay()->annotationToolbar()->modeSelected(ScreenshotsButtonMenu::UndoButton);
            QCOMPARE(overlay()->drawingMode(), 0);
        }
        emit overlay()->annotationToolbar()->modeSelected(ScreenshotsButtonMenu::CloseButton);
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
    }

    // Choosing the current tool again turns the buttons into swatches; a swatch colours the tool,
    // is kept in the settings and brings the icons back.
    void colourRoundTrip()
    {
        selectArea(QRect(500, 300, 500, 300));
        emit overlay()->annotationToolbar()->modeSelected(ScreenshotsButtonMenu::ArrowButton);
        const QList<ScreenButton*> buttons = overlay()->annotationToolbar()->buttons();
        overlay()->onColor();
        for (ScreenButton* button : buttons)
            QVERIFY(button->isColorState() || !button->isCheckable());
        const QColor blue(0x0000dc);
        overlay()->onColorSelected(blue);
        QCOMPARE(settings()->arrowColor(), blue);
        QCOMPARE(overlay()->arrowColor(), blue);
        for (ScreenButton* button : buttons)
            QVERIFY(!button->isColorState());
        // The arrow button shows as the current tool.
        bool arrowChecked = false;
        for (ScreenButton* button : buttons) {
            if (button->key() == QLatin1Char('W'))
                arrowChecked = button->isChecked();
        }
        QVERIFY(arrowChecked);

        // With the select tool the colour state is not offered.
        emit overlay()->annotationToolbar()->modeSelected(ScreenshotsButtonMenu::UndoButton);
        QCOMPARE(overlay()->drawingMode(), 0);
        overlay()->onColor();
        for (ScreenButton* button : buttons)
            QVERIFY(!button->isColorState());
    }

    // A save that cannot write shows its error in a dialog of the main window, after the overlay
    // is gone.
    void saveErrorDialogBelongsToTheMainWindow()
    {
        settings()->setRecordingDir(QStringLiteral("/proc/no-such-folder/shots"));
        selectArea(QRect(500, 300, 200, 200));
        QPointer<CaptureFrame> frame = overlay();
        overlay()->onScreenshotSave();
        InfoDialog* dialog = nullptr;
        QVERIFY(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            dialog = m_mainWindow->findChild<InfoDialog*>();
            return dialog && dialog->isVisible();
        }));
        QVERIFY(frame.isNull());
        bool mentionsPath = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            mentionsPath = mentionsPath || label->text().contains(QStringLiteral("Error saving screenshot to /proc/no-such-folder/shots/Tovi_"));
        QVERIFY(mentionsPath);
        dialog->close();
    }

    void writesPngOfTheControls()
    {
        selectArea(QRect(500, 300, 500, 300));
        QImage shown = m_desktop.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&shown);
            painter.drawImage(0, 0, overlay()->grab().toImage());
        }
        QVERIFY(shown.save(QStringLiteral(TOVI_BINARY_DIR "/captureoverlay_annotating.png")));
    }
};

TOVI_TEST_MAIN(TestCaptureOutputs)
#include "tst_captureoutputs.moc"
