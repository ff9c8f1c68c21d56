#include "CaptureTestSupport.h"
#include "TestSupport.h"
#include "MediaProbe.h"
#include "XTestInput.h"

#include "capture_frame/SelectFrame.h"
#include "core/Globals.h"
#include "recording/ContinuosRecorder.h"
#include "recording/ReplayBuffer.h"
#include "recording/ScreenshotEncoder.h"
#include "shell/ContinuousRecordingControl.h"
#include "shell/MainWindow.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/UiMetrics.h"

#include <QBackingStore>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>

#include <algorithm>

// The area overlay of the continuous recorder on one 1920 x 1080 screen under openbox, driven by
// XTEST through the real hook.

using namespace tovi::test;

namespace {

constexpr int kButtonLeft = 1;

// The window's own pixels after each of its first two paints, as they went to the screen.
class FirstPaints : public QObject
{
public:
    explicit FirstPaints(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    QList<QImage> frames;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::Paint && m_paints++ < 2) {
            // Queued ahead of what the paint itself queues: read before the next paint.
            QMetaObject::invokeMethod(this, [this] { frames.append(backingStoreImage()); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QImage backingStoreImage() const
    {
        QBackingStore* store = m_window ? m_window->backingStore() : nullptr;
        QPaintDevice* device = store ? store->paintDevice() : nullptr;
        if (!device || device->devType() != QInternal::Image)
            return QImage();
        return static_cast<QImage*>(device)->convertToFormat(QImage::Format_ARGB32);
    }

    QPointer<QWidget> m_window;
    int m_paints = 0;
};

int visiblePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        count += int(std::count_if(line, line + image.width(), [](QRgb pixel) { return qAlpha(pixel) != 0; }));
    }
    return count;
}

} // namespace

class TestSelectFrame : public QObject
{
    Q_OBJECT
private:
    XTestInput m_input;
    DesktopPattern m_desktop;
    QRect m_area;
    QPointer<SelectFrame> m_frame;

    bool tap(std::initializer_list<int> keys) { return tapKeys(m_input, keys); }

    // A new overlay over the caller's area, shown and holding the keyboard.
    void open()
    {
        m_frame = new SelectFrame(&m_area);
        m_frame->instantRecord();
        QVERIFY(waitFor([this] { return m_frame && m_frame->isVisible(); }));
        QVERIFY(waitFor([this] { return QWidget::keyboardGrabber() == m_frame; }));
    }

    void moveTo(const QPoint& point)
    {
        m_input.moveTo(point);
        m_input.sync();
        QVERIFY(waitFor([&] { return m_frame && m_frame->cursorPosition() == point; }));
    }

    // `held` looks at the overlay with the button still down at `to`: what is wrong, or nothing.
    void drag(const QPoint& from, const QPoint& to, const std::function<QString()>& held = {})
    {
        moveTo(from);
        m_input.button(kButtonLeft, true);
        for (int step = 1; step <= 8; ++step) {
            m_input.moveTo(from + (to - from) * step / 8);
            m_input.sync();
            QTest::qWait(10);
        }
        QVERIFY(waitFor([&] { return m_frame && m_frame->cursorPosition() == to; }));
        const QString wrong = held ? held() : QString();
        m_input.button(kButtonLeft, false);
        m_input.sync();
        QVERIFY(waitFor([] { return QGuiApplication::mouseButtons() == Qt::NoButton; }));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    bool closed()
    {
        return waitFor([this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return m_frame.isNull();
        });
    }

    // The desktop repainted where the overlay was: a new overlay's picture of the screens must not
    // take in the last one's.
    static bool desktopShown()
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        for (const QPoint& p : {QPoint(100, 100), QPoint(1800, 100), QPoint(100, 1000), QPoint(1800, 1000)}) {
            if (!near(screen->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0), DesktopPattern::colourAt(p)))
                return false;
        }
        return true;
    }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        QVERIFY(m_input.isOpen());
        m_desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_desktop));
        QVERIFY(startInputHook());
    }

    void init() { m_area = QRect(); }

    void cleanup()
    {
        if (m_frame)
            m_frame->closeFrame();
        QVERIFY(closed());
        QVERIFY(waitFor([] { return desktopShown(); }, 3000));
    }

    // First use: a drag writes the area, even in device pixels, and closes.
    void aDragWritesTheArea()
    {
        open();
        QSignalSpy closing(m_frame.data(), &SelectFrame::closing);
        const QImage shown = m_frame->grab().toImage();
        QVERIFY(!shown.isNull());
        drag(QPoint(300, 200), QPoint(400, 250));
        QVERIFY(closed());
        QCOMPARE(closing.size(), 1);
        QCOMPARE(closing.first().first().toBool(), true);
        QCOMPARE(m_area, SelectFrame::correctScreen(QRect(QPoint(300, 200), QPoint(400, 250)), 1.0));
        QCOMPARE(m_area.width() % 2, 0);
        QCOMPARE(m_area.height() % 2, 0);
    }

    void theFirstPaintIsEmpty_data()
    {
        QTest::addColumn<QRect>("offered");
        QTest::newRow("nothing offered") << QRect();
        QTest::newRow("an offered area") << QRect(500, 300, 300, 200);
    }

    // The first paint after showing leaves the window clear, so no earlier picture flashes over
    // the desktop; the next one dims the screens as they were at the start (no compositing
    // manager here: cleared pixels would show black).
    void theFirstPaintIsEmpty()
    {
        QFETCH(QRect, offered);
        m_area = offered;
        // The screens of the previous use: the area is offered.
        SelectFrame::setLastDesktop(QGuiApplication::primaryScreen()->virtualGeometry());
        m_frame = new SelectFrame(&m_area);
        FirstPaints paints(m_frame);
        m_frame->instantRecord();
        QVERIFY(waitFor([&] { return paints.frames.size() == 2; }));
        QCOMPARE(m_frame->selection(), offered);
        const QImage first = paints.frames.at(0);
        QCOMPARE(first.size(), QSize(1920, 1080));
        QCOMPARE(visiblePixels(first), 0);
        const QImage second = paints.frames.at(1);
        for (const QPoint& p : {QPoint(100, 100), QPoint(1800, 1000)}) {
            QCOMPARE(second.pixelColor(p).alpha(), 255);
            QVERIFY2(near(second.pixelColor(p), dimmed(DesktopPattern::colourAt(p), 100)), qPrintable(second.pixelColor(p).name()));
        }
    }

    void escapeWritesNothing()
    {
        m_area = QRect(10, 10, 200, 100);
        open();
        QSignalSpy closing(m_frame.data(), &SelectFrame::closing);
        moveTo(QPoint(600, 600));
        QVERIFY(tap({Evdev::Esc}));
        QVERIFY(closed());
        QCOMPARE(m_area, QRect(10, 10, 200, 100));
        // Once, though Escape reaches the overlay by more than one way.
        QCOMPARE(closing.size(), 1);
        QCOMPARE(closing.first().first().toBool(), false);
    }

    // Next use: a click into the offered area accepts it again.
    void aClickReusesTheArea()
    {
        m_area = QRect(500, 300, 300, 200);
        open();
        QCOMPARE(m_frame->selection(), m_area);
        moveTo(QPoint(600, 400));
        m_input.click(kButtonLeft);
        m_input.sync();
        QVERIFY(closed());
        QCOMPARE(m_area, QRect(500, 300, 300, 200));
    }

    // Enter turns to adjusting the offered area; Escape then keeps the caller's rectangle; Enter
    // accepts what the handles made of it.
    void enterAdjustsAndAccepts()
    {
        m_area = QRect(500, 300, 300, 200);
        open();
        QVERIFY(tap({Evdev::Enter}));
        QVERIFY(waitFor([this] { return m_frame->mode() == SelectFrame::Annotating; }));
        QVERIFY(tap({Evdev::Esc}));
        QVERIFY(closed());
        QCOMPARE(m_area, QRect(500, 300, 300, 200));

        open();
        QVERIFY(tap({Evdev::Enter}));
        QVERIFY(waitFor([this] { return m_frame->mode() == SelectFrame::Annotating; }));
        // The right edge's handle, dragged 41 px further right: an odd width made even, as the
        // label shows it.
        const QRect grown = m_frame->selection().adjusted(-2, -2, 2, 2);
        drag(QPoint(grown.right(), 400), QPoint(grown.right() + 41, 400));
        QCOMPARE(m_frame->selection(), QRect(500, 300, 342, 200));
        QCOMPARE(m_frame->sizeLabelText(), QStringLiteral("342 x 200"));
        QVERIFY(tap({Evdev::Enter}));
        QVERIFY(closed());
        QCOMPARE(m_area, QRect(500, 300, 342, 200));
    }

    // A press in the offered area and a move with the button held start a new drag; releasing at
    // once gives the offered area back, to adjust.
    void aTinyDragFromTheOfferedArea()
    {
        m_area = QRect(500, 300, 300, 200);
        open();
        drag(QPoint(600, 400), QPoint(601, 400));
        QVERIFY(waitFor([this] { return m_frame->mode() == SelectFrame::Annotating; }));
        QCOMPARE(m_frame->selection(), QRect(500, 300, 300, 200));
        QVERIFY(tap({Evdev::Esc}));
        QVERIFY(closed());
        QCOMPARE(m_area, QRect(500, 300, 300, 200));
    }

    // A drag below size(11) on a side restores the previous area.
    void aNarrowDragIsUndone()
    {
        m_area = QRect(100, 100, 200, 200);
        open();
        drag(QPoint(900, 100), QPoint(909, 299));
        QVERIFY(waitFor([this] { return m_frame->mode() == SelectFrame::WaitingForArea; }));
        QCOMPARE(m_frame->selection(), QRect(100, 100, 200, 200));
    }

    // After the screens changed since the last use the area is not offered, and Enter does
    // nothing.
    void aScreenChangeDropsTheOffer()
    {
        m_area = QRect(500, 300, 300, 200);
        SelectFrame::setLastDesktop(QRect(0, 0, 1280, 1024));
        open();
        QVERIFY(m_frame->screenChanged());
        QVERIFY(m_frame->selection().isNull());
        QVERIFY(tap({Evdev::Enter}));
        QTest::qWait(100);
        QCOMPARE(m_frame->mode(), int(SelectFrame::WaitingForArea));
        QVERIFY(tap({Evdev::Esc}));
        QVERIFY(closed());
        QCOMPARE(m_area, QRect(500, 300, 300, 200));
        QCOMPARE(SelectFrame::lastDesktop(), QRect(0, 0, 1920, 1080));
    }

    // Escape before the overlay has shown itself: it goes, and the frontmost answer that comes
    // later touches nothing.
    void escapeBeforeItShows()
    {
        for (int round = 0; round < 20; ++round) {
            m_frame = new SelectFrame(&m_area);
            m_frame->instantRecord();
            QVERIFY(!m_frame->isVisible());
            emit KeyMouseEventsTracker::instance()->keyPressed(QStringLiteral("ESC"));
            QVERIFY(closed());
        }
        QTest::qWait(300);
        QVERIFY(m_area.isNull());
    }

    void correctScreen_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("expected");
        const QRect screen(0, 0, 1920, 1080);
        QTest::newRow("ratio 1 grows") << QRect(100, 100, 101, 51) << 1.0 << screen << QRect(100, 100, 102, 52);
        QTest::newRow("ratio 2 unchanged") << QRect(100, 100, 101, 51) << 2.0 << screen << QRect(100, 100, 101, 51);
        QTest::newRow("ratio 1.5") << QRect(100, 100, 101, 51) << 1.5 << screen << QRect(100, 100, 101, 52);
        // At the screen's right and bottom edges growing there would leave it: it grows at the
        // other edge, and still reaches the screen's edge.
        QTest::newRow("right edge") << QRect(1819, 100, 101, 51) << 1.0 << screen << QRect(1818, 100, 102, 52);
        QTest::newRow("bottom edge") << QRect(100, 1029, 101, 51) << 1.0 << screen << QRect(100, 1028, 102, 52);
        QTest::newRow("whole screen") << screen << 1.0 << screen << screen;
        // Spanning a screen of odd size, neither edge can grow: it comes in.
        QTest::newRow("whole odd screen") << QRect(0, 0, 1365, 767) << 1.0 << QRect(0, 0, 1365, 767)
                                          << QRect(0, 0, 1364, 766);
    }

    void correctScreen()
    {
        QFETCH(QRect, area);
        QFETCH(double, dpr);
        QFETCH(QRect, screen);
        QFETCH(QRect, expected);
        QCOMPARE(SelectFrame::correctScreen(area, dpr, [screen](const QRect& r) { return screen.contains(r); }), expected);
    }

    // The main window's continuous recording: the area overlay first, then the recorder over the
    // area the overlay left; the saved buffer is a video of that area, made even.
    void theMainWindowRecordsTheChosenArea()
    {
        MainWindow window;
        MainWindow::continuousRecordingArea() = QRect();
        window.onContinuousRecord(1);
        m_frame = window.selectFrame();
        QVERIFY(m_frame);
        QVERIFY(waitFor([this] { return m_frame && m_frame->isVisible(); }));
        QVERIFY(waitFor([this] { return QWidget::keyboardGrabber() == m_frame; }));
        // A second start while the overlay is up is the same start.
        window.onContinuousRecord(1);
        QCOMPARE(window.selectFrame(), m_frame.data());
        QVERIFY(!window.continuousRecorder());

        // The label over an area being dragged out shows the size of the file it gives.
        drag(QPoint(301, 201), QPoint(701, 500), [this] {
            if (!waitFor([this] { return m_frame->selection().size() == QSize(402, 300); }, 5000))
                return QStringLiteral("the area dragged out 401 x 300 is %1 x %2")
                    .arg(m_frame->selection().width())
                    .arg(m_frame->selection().height());
            const QString label = m_frame->sizeLabelText();
            return label == QLatin1String("402 x 300") ? QString() : QStringLiteral("the label says ") + label;
        });
        QVERIFY(closed());
        const QRect area = SelectFrame::correctScreen(QRect(QPoint(301, 201), QPoint(701, 500)), 1.0);
        QCOMPARE(area.size(), QSize(402, 300));
        QCOMPARE(MainWindow::continuousRecordingArea(), area);
        QVERIFY(waitFor([&] { return window.continuousRecorder() && window.continuousRecorder()->isRecording(); }));
        QPointer<ContinuosRecorder> recorder = window.continuousRecorder();
        // Enough of a buffer to save; a loaded machine takes longer to fill it.
        QVERIFY(waitFor([&] { return recorder->encoder()->replayBuffer().check() == ReplayBuffer::TakeResult::Taken; },
                        20000));

        // Save the buffer: the recorder writes the file and goes, and the file moves into the
        // recordings folder.
        QSignalSpy saved(window.continuousControl(), &ContinuousRecordingControl::saved);
        window.onContinuousRecord(0);
        QVERIFY(waitFor([&] { return recorder.isNull() && !saved.isEmpty(); }, 30000));
        const QString file = saved.first().first().toString();
        const MediaProbe::Info info = MediaProbe::probe(file);
        QVERIFY2(info.ok && info.video(), qPrintable(info.error));
        QCOMPARE(QSize(info.video()->width, info.video()->height), area.size());
        QFile::remove(file);
    }

    void writesPng()
    {
        m_area = QRect(500, 300, 400, 240);
        open();
        moveTo(QPoint(1100, 500));
        QTest::qWait(100);
        const QImage image = m_frame->imageDisplay();
        QVERIFY(image.save(QStringLiteral(TOVI_BINARY_DIR "/selectframe.png")));
        // The screens as they were, dimmed outside and in the offered area, lighter there under
        // the pointer.
        for (const QPoint& p : {QPoint(100, 100), QPoint(700, 400)})
            QVERIFY2(near(image.pixelColor(p), dimmed(DesktopPattern::colourAt(p), 100)), qPrintable(image.pixelColor(p).name()));
        moveTo(QPoint(700, 400));
        const QColor lighter = m_frame->imageDisplay().pixelColor(700, 400);
        QVERIFY2(near(lighter, dimmed(DesktopPattern::colourAt(QPoint(700, 400)), 66)), qPrintable(lighter.name()));
    }
};

TOVI_TEST_MAIN(TestSelectFrame)
#include "tst_selectframe.moc"
