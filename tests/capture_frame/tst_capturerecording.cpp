#include "CaptureTestSupport.h"
#include "MediaProbe.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "capture_frame/CaptureFrame.h"
#include "capture_frame/RecordButton.h"
#include "capture_frame/RecordsButtonMenu.h"
#include "capture_frame/StartRecordButton.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "platform/CompositingManager.h"
#include "recording/NativeScreenRecorder.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/InfoDialog.h"
#include "widgets/StyledWidget.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>

// A screen recording from the capture overlay on one 1920 x 1080 screen under openbox: the area
// dragged out in video mode, the countdown, the real recorder (x11grab), the click-through frame
// and the three ways of stopping; the file checked with ffprobe.

using namespace tovi::test;

namespace {

constexpr int kButtonLeft = 1;

CaptureFrame* overlay() { return Globals::instance().captureFrame(); }
Settings* settings() { return Globals::instance().settings(); }

// A window the recording frame lies over; it counts the presses it gets.
class ClickTarget : public QWidget
{
public:
    explicit ClickTarget(const QRect& geometry)
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(geometry);
    }
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(250, 250, 250)); }
};

} // namespace

class TestCaptureRecording : public QObject
{
    Q_OBJECT
private:
    XTestInput m_input;
    DesktopPattern m_desktop;
    QTemporaryDir m_folder;

    bool tap(std::initializer_list<int> keys) { return tapKeys(m_input, keys); }

    void clickAt(const QPoint& point)
    {
        m_input.moveTo(point);
        m_input.sync();
        QTest::qWait(50);
        m_input.click(kButtonLeft);
        m_input.sync();
    }

    void drag(const QPoint& from, const QPoint& to) { QVERIFY(dragOver(m_input, overlay(), from, to)); }

    // The overlay in video mode with `area` dragged out, then recording after the countdown.
    void startRecording(const QRect& area)
    {
        m_input.moveTo(area.topLeft() - QPoint(30, 30));
        m_input.sync();
        overlay()->instantRecord();
        QVERIFY(waitFor([] { return overlay()->isVisible(); }));
        drag(area.topLeft(), area.bottomRight());
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::AreaSelected; }));
        // The toolbar is placed by the paint that follows the mode change.
        QVERIFY(waitFor([] { return overlay()->recordToolbar()->isVisible(); }));
        StartRecordButton* start = overlay()->recordToolbar()->startButton();
        clickAt(start->mapToGlobal(start->rect().center()));
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Recording; }));
        QVERIFY(waitFor([] { return overlay()->recorder()->isRecording(); }));
    }

    QString onlyRecording() { return onlyFile(m_folder.path(), QStringLiteral("*.mp4")); }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        QVERIFY(m_input.isOpen());
        QVERIFY(m_folder.isValid());
        m_desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_desktop));
        QVERIFY(startInputHook());
        QSettings().remove(QStringLiteral("ScreenshotMode"));
        settings()->setRecordingDir(m_folder.path());
        settings()->setSkipVideoTimer(0);
        settings()->setRecordingControlsPosition(0);
        Globals::instance().initCaptureFrame();
    }

    void init()
    {
        for (const QString& file : QDir(m_folder.path()).entryList(QDir::Files))
            QFile::remove(QDir(m_folder.path()).filePath(file));
        Globals::instance().setLastSelectedArea(QRect(), 1);
        overlay()->setLastRecordRect(QRect());
    }

    void cleanup()
    {
        m_desktop.show();
        // A recording's overlay goes once its file is finished; the next test gets a new one.
        QVERIFY(endCapture());
    }

    void stopping_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("galleryAfter");
        QTest::addColumn<bool>("galleryOpens");
        QTest::newRow("ESC twice, gallery never") << "esc" << 0 << false;
        QTest::newRow("stop button, gallery after videos") << "stop" << 3 << true;
        QTest::newRow("the controls, gallery after screenshots") << "controls" << 2 << false;
        QTest::newRow("ESC twice, gallery always") << "esc" << 1 << true;
    }

    // A recording of an odd-sized area runs with a click-through frame and stops three ways; the
    // file holds the even device size, and the gallery opens after it by the setting.
    void stopping()
    {
        QFETCH(QString, how);
        QFETCH(int, galleryAfter);
        QFETCH(bool, galleryOpens);
        settings()->setGalleryVisibleAfterScreenshot(galleryAfter);
        QSignalSpy galleryKey(settings()->screenshotsManagerHotKey(), &GlobalHotKey::activated);
        QSignalSpy videosChanged(&Globals::instance(), &Globals::screenGalleryUpdate);
        QSignalSpy stopped(&Globals::instance(), &Globals::recordingStopped);
        ClickTarget below(QRect(100, 800, 200, 120));
        below.show();
        QVERIFY(QTest::qWaitForWindowExposed(&below));

        const QRect area(QPoint(700, 300), QPoint(1000, 500)); // 301 x 201
        startRecording(area);
        QPointer<CaptureFrame> frame = overlay();
        QCOMPARE(frame->selectionRect().size(), QSize(302, 202));
        QVERIFY(!frame->mask().isEmpty());
        QVERIFY(frame->controlsWidget()->isVisible());

        // Outside the frame the pointer reaches the window below.
        clickAt(QPoint(200, 860));
        QVERIFY(waitFor([&] { return below.presses == 1; }));
        // Stopped once the file holds a picture: the first grabs are left out, and a busy X
        // server answers each one late.
        QVERIFY(waitFor([&] { return frame->recorder()->keptFrames() > 0; }));

        if (how == QLatin1String("esc")) {
            QVERIFY(tap({Evdev::Esc}));
            QVERIFY(frame->mode() == FrameMode::Recording);
            QVERIFY(tap({Evdev::Esc}));
        } else if (how == QLatin1String("stop")) {
            QWidget* stop = frame->recordToolbar()->stopButton();
            QVERIFY(stop->isVisible());
            clickAt(stop->mapToGlobal(stop->rect().center()));
        } else {
            StyledWidget* controls = frame->controlsWidget();
            clickAt(controls->mapToGlobal(controls->rect().center()));
        }
        QVERIFY(waitFor([&] { return stopped.size() == 1; }));
        QVERIFY(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return frame.isNull();
        }));

        const QString path = onlyRecording();
        QVERIFY2(!path.isEmpty(), qPrintable(QDir(m_folder.path()).entryList().join(',')));
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("Tovi_")));
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.ok, qPrintable(info.error));
        QVERIFY(info.video());
        QCOMPARE(info.video()->width, 302);
        QCOMPARE(info.video()->height, 202);
        QCOMPARE(galleryKey.size(), galleryOpens ? 1 : 0);
        int localChanged = 0;
        for (const QList<QVariant>& call : videosChanged)
            localChanged += call.at(0).toBool() ? 0 : 1;
        QCOMPARE(localChanged, galleryOpens ? 0 : 1);
    }

    // A recording the recorder cannot complete says why and leaves no file for the gallery.
    void failureLeavesNoFile()
    {
        startRecording(QRect(QPoint(600, 300), QPoint(1101, 601)));
        QPointer<CaptureFrame> frame = overlay();
        QVERIFY(waitFor([this] { return !onlyRecording().isEmpty(); }));
        emit frame->recorder()->recordingFailed(QStringLiteral("can't finish the file: No space left on device"));
        QVERIFY(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return frame.isNull();
        }));
        QVERIFY2(onlyRecording().isEmpty(), qPrintable(onlyRecording()));
        InfoDialog* told = nullptr;
        QVERIFY(waitFor([&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<InfoDialog*>(widget);
                if (dialog && dialog->isVisible() && dialog->findChild<QLabel*>()
                    && dialog->findChild<QLabel*>()->text().contains("No space left on device"))
                    told = dialog;
            }
            return told != nullptr;
        }));
        told->close();
    }

    void theRecordingControlsShowAsAPanel_data()
    {
        QTest::addColumn<bool>("darkDesktop");
        QTest::newRow("over a black desktop") << true;
        QTest::newRow("over the windows") << false;
    }

    // Without a compositing manager the controls of a recording show as an opaque panel around
    // the black stop button, whatever lies below: not a bare "STOP" on a dark desktop, not an
    // all-black block on a light one.
    void theRecordingControlsShowAsAPanel()
    {
        QFETCH(bool, darkDesktop);
        QVERIFY(!compositingManagerRunning());
        if (darkDesktop)
            m_desktop.hide();
        startRecording(QRect(QPoint(600, 300), QPoint(1101, 601)));
        CaptureFrame* frame = overlay();
        StyledWidget* controls = frame->controlsWidget();
        QVERIFY(frame->recordButton()->isVisible());
        const QRect panel = controls->geometry();
        const QRegion uncovered = QRegion(panel) - frame->mask();
        QVERIFY2(uncovered.isEmpty(), qPrintable(QStringLiteral("%1 px of the panel left out of the shape")
                                                     .arg(uncovered.boundingRect().width() * uncovered.boundingRect().height())));
        // Once the overlay has painted its recording state: the panel's margin, and the button.
        const auto shows = [frame](const QPoint& at, const QColor& wanted) {
            const QPoint global = frame->mapToGlobal(at);
            QColor shown;
            const bool ok = waitFor([&] {
                shown = QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
                return near(shown, wanted, 8);
            });
            return ok ? QString() : QStringLiteral("%1 at %2,%3").arg(shown.name()).arg(at.x()).arg(at.y());
        };
        QString why = shows(panel.topLeft() + QPoint(2, 2), QColor(0x4a, 0x4a, 0x4a));
        QVERIFY2(why.isEmpty(), qPrintable(why));
        const QPoint button = frame->recordButton()->mapTo(frame, QPoint(UiMetrics::size(3) + 1, UiMetrics::size(3) + 1));
        why = shows(button, Qt::black);
        QVERIFY2(why.isEmpty(), qPrintable(why));
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0, panel.x(), panel.y(), panel.width(), panel.height())
                    .save(QStringLiteral(TOVI_BINARY_DIR "/capture-recording-controls-%1.png").arg(darkDesktop ? "dark" : "light")));
    }

    // Without room below the area the record toolbar is hidden while recording.
    void noRoomBelowHidesTheToolbar()
    {
        startRecording(QRect(QPoint(600, 700), QPoint(1000, 1040)));
        QVERIFY(!overlay()->recordToolbar()->isVisible());
    }

    void theHintKeepsClearOfTheControls_data()
    {
        // The pointer: across Cancel (0 its left end, 1 its right end), and above its top
        // (below it where negative).
        QTest::addColumn<double>("across");
        QTest::addColumn<int>("above");
        QTest::newRow("right of it") << 1.08 << -18;
        QTest::newRow("below it") << 0.5 << -34;
        QTest::newRow("below its right end") << 0.95 << -34;
        QTest::newRow("left of it") << -0.6 << -15;
        QTest::newRow("above its right end") << 0.95 << 6;
    }

    // Before an area is chosen for a video, the label "Click and drag to select area" beside the
    // pointer shows whole near the controls, Cancel in the bottom-right corner by default: they
    // never cover it.
    void theHintKeepsClearOfTheControls()
    {
        QFETCH(double, across);
        QFETCH(int, above);
        settings()->setRecordingControlsPosition(3);
        auto restore = qScopeGuard([] { settings()->setRecordingControlsPosition(0); });
        const QPoint middle(900, 500);
        m_input.moveTo(middle);
        m_input.sync();
        // The overlay's picture of the screens is taken once the last overlay is off them.
        QVERIFY(waitFor([] {
            const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            for (const QPoint& p : {QPoint(480, 270), QPoint(1440, 270), QPoint(480, 810), QPoint(1440, 810), QPoint(1500, 1000)}) {
                if (!near(screen.pixelColor(p), DesktopPattern::colourAt(p)))
                    return false;
            }
            return true;
        }));
        overlay()->instantRecord();
        QVERIFY(waitFor([] { return overlay()->isVisible() && overlay()->startTimings().painted >= 0; }));
        QPushButton* cancelButton = overlay()->cancelButton();
        QVERIFY(waitFor([&] { return cancelButton->isVisible(); }));
        const QRect cancel(cancelButton->mapTo(overlay(), QPoint(0, 0)), cancelButton->size());
        // The label's white text about the pointer; Cancel's own white left out.
        const auto textPixels = [&](const QPoint& pointer, QImage* shown) {
            m_input.moveTo(pointer);
            m_input.sync();
            if (!waitFor([&] { return overlay()->cursorPosition() == pointer; }))
                return -1;
            *shown = overlay()->grab().toImage();
            const QRect around = QRect(pointer - QPoint(420, 70), pointer + QPoint(420, 70)) & shown->rect();
            int count = 0;
            for (int y = around.top(); y <= around.bottom(); ++y) {
                for (int x = around.left(); x <= around.right(); ++x) {
                    const QColor c = shown->pixelColor(x, y);
                    if (!cancel.contains(x, y) && c.red() >= 235 && c.green() >= 235 && c.blue() >= 235)
                        ++count;
                }
            }
            return count;
        };
        QImage shown;
        const int whole = textPixels(middle, &shown);
        QVERIFY(whole > 100);
        const QPoint pointer(cancel.left() + qRound(across * (cancel.width() - 1)), cancel.top() - above);
        const int beside = textPixels(pointer, &shown);
        shown.copy(QRect(cancel.topLeft() - QPoint(500, 120), cancel.bottomRight() + QPoint(2, 2)) & shown.rect())
            .save(QStringLiteral(TOVI_BINARY_DIR "/capture-hint-by-cancel-%1.png").arg(QTest::currentDataTag()).replace(' ', '-'));
        QVERIFY2(beside >= whole * 97 / 100, qPrintable(QStringLiteral("%1 of %2 text pixels shown, pointer at %3,%4, Cancel %5,%6 %7x%8")
                                                        .arg(beside).arg(whole).arg(pointer.x()).arg(pointer.y())
                                                        .arg(cancel.x()).arg(cancel.y()).arg(cancel.width()).arg(cancel.height())));
    }

    void writesPng()
    {
        startRecording(QRect(QPoint(600, 300), QPoint(1101, 601)));
        QImage shown = m_desktop.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        {
            QPainter painter(&shown);
            painter.drawImage(0, 0, overlay()->grab().toImage());
        }
        QVERIFY(shown.save(QStringLiteral(TOVI_BINARY_DIR "/captureoverlay_recording.png")));
    }
};

TOVI_TEST_MAIN(TestCaptureRecording)
#include "tst_capturerecording.moc"
