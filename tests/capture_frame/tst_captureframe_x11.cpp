#include "CaptureTestSupport.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "capture_frame/CaptureFrame.h"
#include "capture_frame/InputFrameSizeLocker.h"
#include "capture_frame/SelectionPainting.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "platform/FrontmostApplication.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "widgets/AnimatedLabel.h"
#include "widgets/ClickableLabel.h"
#include "widgets/GlobalHotKey.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QElapsedTimer>
#include <QGestureEvent>
#include <QLabel>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>

#include <cmath>
#include <functional>

// The capture overlay on one 1920 x 1080 screen under openbox, driven as a user drives it: the
// capture key, the pointer and the keys through XTEST, heard by the real input hook.

using namespace tovi::test;

namespace {

constexpr int kButtonLeft = 1;

CaptureFrame* overlay() { return Globals::instance().captureFrame(); }

// Whether the screen shows the desktop pattern, undimmed, in each quarter.
bool desktopShown()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect g = screen->geometry();
    for (const QPoint& p : {QPoint(g.width() / 4, g.height() / 4), QPoint(g.width() * 3 / 4, g.height() / 4),
                            QPoint(g.width() / 4, g.height() * 3 / 4), QPoint(g.width() * 3 / 4, g.height() * 3 / 4)}) {
        const QColor shown = screen->grabWindow(0, p.x(), p.y(), 1, 1).toImage().pixelColor(0, 0);
        if (!near(shown, DesktopPattern::colourAt(p)))
            return false;
    }
    return true;
}

} // namespace

class TestCaptureFrameX11 : public QObject
{
    Q_OBJECT

private:
    XTestInput m_input;
    DesktopPattern m_desktop;

    bool tap(std::initializer_list<int> keys) { return tapKeys(m_input, keys); }

    // The capture key (Alt+1 by default) brings the overlay up; true once it painted for real.
    bool openByHotkey()
    {
        if (!tap({Evdev::LeftAlt, Evdev::Key1}))
            return false;
        return waitFor([] { return overlay()->isVisible() && overlay()->startTimings().painted >= 0; });
    }

    void openAt(const QPoint& cursor)
    {
        m_input.moveTo(cursor);
        m_input.sync();
        QVERIFY(waitFor([&] { return QCursor::pos() == cursor; }));
        QVERIFY(openByHotkey());
    }

    void drag(const QPoint& from, const QPoint& to, std::function<void()> midway = {})
    {
        m_input.moveTo(from);
        m_input.button(kButtonLeft, true);
        for (int step = 1; step <= 8; ++step) {
            m_input.moveTo(from + (to - from) * step / 8);
            m_input.sync();
            QTest::qWait(10);
            if (step == 4 && midway)
                midway();
        }
        m_input.sync();
        QVERIFY(waitFor([&] { return overlay()->cursorPosition() == to; }));
        m_input.button(kButtonLeft, false);
        m_input.sync();
        QTest::qWait(50);
    }

    void hoverTo(const QPoint& point)
    {
        m_input.moveTo(point);
        m_input.sync();
        QVERIFY(waitFor([&] { return overlay()->cursorPosition() == point; }));
    }

    // Closes whatever overlay is up; the registry makes the next one.
    void closeOverlay()
    {
        CaptureFrame* frame = overlay();
        if (frame->isVisible())
            frame->closeFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        // The next grab must see the desktop again, not the overlay's last picture.
        QVERIFY(waitFor([] { return desktopShown(); }, 3000));
    }

    // An annotating overlay over `area`, dragged out with the pointer from its first pixel to its
    // last (both inside the area).
    void selectArea(const QRect& area)
    {
        openAt(area.topLeft() - QPoint(40, 40));
        drag(area.topLeft(), area.bottomRight());
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Annotating; }));
    }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        QVERIFY(m_input.isOpen());
        m_desktop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_desktop));
        QVERIFY(startInputHook());
        QSettings().remove(QStringLiteral("ScreenshotMode"));
        Globals::instance().initCaptureFrame();
    }

    void init()
    {
        Globals& globals = Globals::instance();
        globals.setFrameSizeLocked(false);
        globals.setLastSelectedArea(QRect(), 0);
        overlay()->setSelectionRect(QRect());
        globals.settings()->setAutoSelectPainterToolEnabled(false);
    }

    void cleanup() { closeOverlay(); }

    void theHotkeyOpensOverAFrozenPicture()
    {
        openAt(QPoint(300, 300));
        CaptureFrame* frame = overlay();
        // Every screen whole: the window's device pixels are the screens' own.
        QCOMPARE((QSizeF(frame->size()) * frame->devicePixelRatioF()).toSize(), ScreenUtils::nativeDesktopRect().size());
        QCOMPARE(frame->mode(), int(FrameMode::WaitingForArea));
        QVERIFY(frame->windowFlags() & Qt::BypassWindowManagerHint);
        QCOMPARE(QWidget::keyboardGrabber(), static_cast<QWidget*>(frame));
        // The desktop changes; the overlay keeps what was there at the key.
        m_desktop.hide();
        const QImage shown = frame->imageDisplay();
        const QPoint probe(1500, 200);
        QVERIFY2(near(shown.pixelColor(probe), dimmed(DesktopPattern::colourAt(probe), 100)),
                 qPrintable(shown.pixelColor(probe).name()));
        // What the screen shows: the dimmed picture, painted without a mouse move.
        const QImage onScreen = frame->screen()->grabWindow(0, probe.x(), probe.y(), 1, 1).toImage();
        QVERIFY2(near(onScreen.pixelColor(0, 0), dimmed(DesktopPattern::colourAt(probe), 100)),
                 qPrintable(onScreen.pixelColor(0, 0).name()));
        m_desktop.show();
    }

    void dragOut_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QPoint>("crossShift"); // the cross sits just outside the dragged corner
        // From one pixel to another: both belong to the area.
        QTest::newRow("right and down") << QPoint(400, 300) << QPoint(699, 499) << QPoint(2, 2);
        QTest::newRow("left and down") << QPoint(699, 300) << QPoint(400, 499) << QPoint(-2, 2);
        QTest::newRow("right and up") << QPoint(400, 499) << QPoint(699, 300) << QPoint(2, -2);
        QTest::newRow("left and up") << QPoint(699, 499) << QPoint(400, 300) << QPoint(-2, -2);
    }
    void dragOut()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QPoint, crossShift);
        openAt(QPoint(100, 100));
        CaptureFrame* frame = overlay();
        drag(from, to, [&] {
            const QPoint halfway = from + (to - from) * 4 / 8;
            QVERIFY(waitFor([&] { return frame->cursorPosition() == halfway && frame->mode() == FrameMode::SelectingArea; }));
            const QCursor cursor = frame->cursor();
            const QSize size = cursor.pixmap().size();
            QCOMPARE(cursor.hotSpot(), QPoint(qRound(size.width() / 2.0), qRound(size.height() / 2.0)) + crossShift);
        });
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Annotating; }));
        // The press point stays the fixed corner, whatever the direction.
        QCOMPARE(frame->selectionRect(), QRect(QPoint(400, 300), QSize(300, 200)));
        QCOMPARE(Globals::instance().lastSelectedArea(0), frame->selectionRect());
    }

    void shiftSquaresTheArea()
    {
        openAt(QPoint(100, 100));
        drag(QPoint(400, 300), QPoint(699, 449), [this] { m_input.key(Evdev::LeftShift, true); });
        m_input.key(Evdev::LeftShift, false);
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Annotating; }));
        QCOMPARE(overlay()->selectionRect().size(), QSize(300, 300));
    }

    // Near the screen's bottom the square keeps growing with the pointer, as far as the screen
    // allows, instead of stopping where the pointer's larger move first took it off the screen.
    void shiftSquareGrowsToTheScreensEdge()
    {
        openAt(QPoint(100, 100));
        const QRect screen = overlay()->screenRect(QGuiApplication::primaryScreen());
        const QPoint anchor(1000, screen.bottom() - 479);
        drag(anchor, anchor + QPoint(600, 300), [this] { m_input.key(Evdev::LeftShift, true); });
        m_input.key(Evdev::LeftShift, false);
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Annotating; }));
        QCOMPARE(overlay()->selectionRect(), QRect(anchor, QSize(480, 480)));
    }

    void theCursorLabelStaysOnItsScreen_data()
    {
        QTest::addColumn<QPoint>("fromCorner"); // from the screen's top-right corner, inwards
        QTest::newRow("middle") << QPoint(900, 500);
        QTest::newRow("right edge") << QPoint(4, 500);
        QTest::newRow("top edge") << QPoint(900, 3);
        QTest::newRow("top-right corner") << QPoint(4, 3);
    }

    // The label "Click and drag to select area" beside the pointer is drawn whole on the screen
    // the pointer is on, and never under the pointer.
    void theCursorLabelStaysOnItsScreen()
    {
        QFETCH(QPoint, fromCorner);
        const QRect screen = overlay()->screenRect(QGuiApplication::primaryScreen());
        const QPoint pointer(screen.right() - fromCorner.x(), screen.top() + fromCorner.y());
        openAt(pointer);
        const QImage image = overlay()->imageDisplay();
        // The label's white text, looked for on both sides of the pointer and past the screen.
        const QRect around = QRect(pointer - QPoint(420, 70), pointer + QPoint(420, 70)) & image.rect();
        QRect text;
        for (int y = around.top(); y <= around.bottom(); ++y) {
            for (int x = around.left(); x <= around.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.red() >= 235 && c.green() >= 235 && c.blue() >= 235)
                    text |= QRect(x, y, 1, 1);
            }
        }
        const int advance = QFontMetrics(SelectionPainting::labelFont()).horizontalAdvance(UiPalette::selectAreaHint);
        const QString where = QStringLiteral("text at %1,%2 %3x%4, screen %5,%6 %7x%8, pointer %9,%10")
                                  .arg(text.x()).arg(text.y()).arg(text.width()).arg(text.height())
                                  .arg(screen.x()).arg(screen.y()).arg(screen.width()).arg(screen.height())
                                  .arg(pointer.x()).arg(pointer.y());
        QVERIFY2(text.width() >= advance - 8, qPrintable(where));
        QVERIFY2(screen.contains(text), qPrintable(where));
        QVERIFY2(!text.adjusted(-2, -2, 2, 2).contains(pointer), qPrintable(where));
    }

    void theMinimumSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("accepted");
        const int minimum = UiMetrics::size(11);
        QTest::newRow("10 x 200") << QSize(minimum - 1, 200) << false;
        QTest::newRow("200 x 10") << QSize(200, minimum - 1) << false;
        QTest::newRow("11 x 11") << QSize(minimum, minimum) << true;
    }
    void theMinimumSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, accepted);
        openAt(QPoint(100, 100));
        const QPoint from(500, 400);
        drag(from, from + QPoint(size.width() - 1, size.height() - 1));
        CaptureFrame* frame = overlay();
        if (accepted) {
            QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Annotating; }));
            QCOMPARE(frame->selectionRect().size(), size);
        } else {
            QCOMPARE(frame->mode(), int(FrameMode::WaitingForArea));
            QVERIFY(frame->selectionRect().isNull());
            QVERIFY(frame->isVisible());
        }
    }

    void handles_data()
    {
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPoint>("grip");     // relative to the area's corners, see below
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QRect>("after");
        // The area is (400,300) 400 x 200; each handle is dragged by (+20, +10).
        const QRect a(400, 300, 400, 200);
        QTest::newRow("1 top-left") << 1 << QPoint(a.left() - 2, a.top() - 2) << int(Qt::SizeFDiagCursor)
                                    << QRect(QPoint(a.left() + 20, a.top() + 10), a.bottomRight());
        QTest::newRow("2 top-right") << 2 << QPoint(a.right() + 2, a.top() - 2) << int(Qt::SizeBDiagCursor)
                                     << QRect(QPoint(a.left(), a.top() + 10), QPoint(a.right() + 20, a.bottom()));
        QTest::newRow("3 bottom-left") << 3 << QPoint(a.left() - 2, a.bottom() + 2) << int(Qt::SizeBDiagCursor)
                                       << QRect(QPoint(a.left() + 20, a.top()), QPoint(a.right(), a.bottom() + 10));
        QTest::newRow("4 bottom-right") << 4 << QPoint(a.right() + 2, a.bottom() + 2) << int(Qt::SizeFDiagCursor)
                                        << QRect(a.topLeft(), a.bottomRight() + QPoint(20, 10));
        QTest::newRow("5 left") << 5 << QPoint(a.left() - 2, a.center().y()) << int(Qt::SizeHorCursor)
                                << QRect(QPoint(a.left() + 20, a.top()), a.bottomRight());
        QTest::newRow("6 right") << 6 << QPoint(a.right() + 2, a.center().y()) << int(Qt::SizeHorCursor)
                                 << QRect(a.topLeft(), QPoint(a.right() + 20, a.bottom()));
        QTest::newRow("7 top") << 7 << QPoint(a.center().x(), a.top() - 2) << int(Qt::SizeVerCursor)
                               << QRect(QPoint(a.left(), a.top() + 10), a.bottomRight());
        QTest::newRow("8 bottom") << 8 << QPoint(a.center().x(), a.bottom() + 2) << int(Qt::SizeVerCursor)
                                  << QRect(a.topLeft(), QPoint(a.right(), a.bottom() + 10));
        QTest::newRow("9 inside") << 9 << a.center() << int(Qt::SizeAllCursor) << a.translated(20, 10);
    }
    void handles()
    {
        QFETCH(int, handle);
        QFETCH(QPoint, grip);
        QFETCH(int, cursor);
        QFETCH(QRect, after);
        selectArea(QRect(400, 300, 400, 200));
        CaptureFrame* frame = overlay();
        QCOMPARE(frame->selectionRect(), QRect(400, 300, 400, 200));
        hoverTo(grip);
        QCOMPARE(frame->handle(), handle);
        QCOMPARE(int(frame->cursor().shape()), cursor);
        drag(grip, grip + QPoint(20, 10));
        QCOMPARE(frame->selectionRect(), after);
        QCOMPARE(frame->sizeLocker()->size(), after.size());
    }

    void outsideTheAreaNoHandle()
    {
        selectArea(QRect(400, 300, 400, 200));
        hoverTo(QPoint(100, 100));
        QCOMPARE(overlay()->handle(), 0);
        QCOMPARE(overlay()->cursor().shape(), Qt::ArrowCursor);
    }

    void arrowKeysNudge_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QPoint>("direction");
        QTest::newRow("left") << int(Evdev::Left) << false << QPoint(-1, 0);
        QTest::newRow("up") << int(Evdev::Up) << false << QPoint(0, -1);
        QTest::newRow("shift left") << int(Evdev::Left) << true << QPoint(-1, 0);
    }
    void arrowKeysNudge()
    {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(QPoint, direction);
        selectArea(QRect(400, 300, 400, 200));
        CaptureFrame* frame = overlay();
        hoverTo(QPoint(100, 100));
        const float length = shift ? float(frame->logicalDpiX()) * 2.0f / 2.5f : float(UiMetrics::size(1));
        const int step = int(std::floor(length + 0.5f));
        if (shift)
            QVERIFY(tap({Evdev::LeftShift, key}));
        else
            QVERIFY(tap({key}));
        QVERIFY(waitFor([&] { return frame->selectionRect() != QRect(400, 300, 400, 200); }));
        QCOMPARE(frame->selectionRect(), QRect(400, 300, 400, 200).translated(direction * step));
    }

    void aLockedSizeFollowsThePointer()
    {
        Globals::instance().setFrameSizeLocked(true);
        Globals::instance().setLockedFrameSize(QSize(320, 240));
        openAt(QPoint(100, 100));
        CaptureFrame* frame = overlay();
        QVERIFY(frame->sizeLocker()->isLocked());
        // The drag carries the frame by its top-left; a click inside then takes it.
        drag(QPoint(500, 400), QPoint(900, 700));
        QCOMPARE(frame->mode(), int(FrameMode::SelectingArea));
        QCOMPARE(frame->selectionRect(), QRect(900, 700, 320, 240));
        hoverTo(QPoint(1000, 800));
        m_input.click(kButtonLeft);
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Annotating; }));
        QCOMPARE(frame->selectionRect(), QRect(900, 700, 320, 240));
    }

    void theLastAreaIsReused_data()
    {
        QTest::addColumn<bool>("byEnter");
        QTest::newRow("click") << false;
        QTest::newRow("ENTER") << true;
    }
    void theLastAreaIsReused()
    {
        QFETCH(bool, byEnter);
        const QRect last(600, 300, 300, 200);
        Globals::instance().setLastSelectedArea(last, 0);
        openAt(QPoint(100, 100));
        CaptureFrame* frame = overlay();
        QCOMPARE(frame->selectionRect(), last);
        if (byEnter) {
            QVERIFY(tap({Evdev::Enter}));
        } else {
            hoverTo(last.center());
            m_input.click(kButtonLeft);
        }
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Annotating; }));
        QCOMPARE(frame->selectionRect(), last);
    }

    void aScreenChangeDropsTheLastArea()
    {
        // Several screens in one nested server come without mode changes.
        if (QGuiApplication::screens().size() > 1)
            QSKIP("this display cannot change its screens");
        const QRect last(600, 300, 300, 200);
        Globals::instance().setLastSelectedArea(last, 0);
        openAt(QPoint(100, 100)); // the grab the next one compares with
        closeOverlay();
        Globals::instance().setLastSelectedArea(last, 0);
        auto xrandr = [](const QStringList& arguments) { return QProcess::execute(QStringLiteral("xrandr"), arguments); };
        xrandr({QStringLiteral("--newmode"), QStringLiteral("1600x900"), QStringLiteral("118.25"), QStringLiteral("1600"),
                QStringLiteral("1696"), QStringLiteral("1856"), QStringLiteral("2112"), QStringLiteral("900"),
                QStringLiteral("903"), QStringLiteral("908"), QStringLiteral("934")});
        xrandr({QStringLiteral("--addmode"), QStringLiteral("screen"), QStringLiteral("1600x900")});
        const int width = ScreenUtils::virtualDesktopRect().width();
        QCOMPARE(xrandr({QStringLiteral("--output"), QStringLiteral("screen"), QStringLiteral("--mode"), QStringLiteral("1600x900")}), 0);
        QVERIFY(waitFor([] { return ScreenUtils::virtualDesktopRect().width() == 1600; }));

        openAt(QPoint(100, 100));
        CaptureFrame* frame = overlay();
        QVERIFY(frame->selectionRect().isNull());
        QVERIFY(tap({Evdev::Enter}));
        QTest::qWait(100);
        QCOMPARE(frame->mode(), int(FrameMode::WaitingForArea));

        closeOverlay();
        QCOMPARE(xrandr({QStringLiteral("--output"), QStringLiteral("screen"), QStringLiteral("--mode"),
                         QStringLiteral("%1x1080").arg(width)}), 0);
        QVERIFY(waitFor([width] { return ScreenUtils::virtualDesktopRect().width() == width; }));
    }

    void ctrlAdjustsTheAreaWhileAToolIsActive()
    {
        selectArea(QRect(400, 300, 400, 200));
        CaptureFrame* frame = overlay();
        frame->changeDrawingMode(1);
        hoverTo(QPoint(600, 400));
        m_input.key(Evdev::LeftCtrl, true);
        m_input.sync();
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::AdjustingArea; }));
        m_input.key(Evdev::LeftCtrl, false);
        m_input.sync();
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Annotating; }));
        QCOMPARE(frame->drawingMode(), 1);
    }

    void ctrlFarFromTheAreaChangesNothing()
    {
        selectArea(QRect(400, 300, 400, 200));
        CaptureFrame* frame = overlay();
        frame->changeDrawingMode(1);
        hoverTo(QPoint(100, 100));
        QVERIFY(tap({Evdev::LeftCtrl}));
        QCOMPARE(frame->mode(), int(FrameMode::Annotating));
    }

    void escapeTable_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("drawingMode");
        QTest::addColumn<int>("presses");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("drawingModeAfter");
        QTest::newRow("waiting: one ESC cancels") << int(FrameMode::WaitingForArea) << 0 << 1 << true << 0;
        QTest::newRow("annotating, select tool: one ESC warns") << int(FrameMode::Annotating) << 0 << 1 << false << 0;
        QTest::newRow("annotating, select tool: two ESC close") << int(FrameMode::Annotating) << 0 << 2 << true << 0;
        QTest::newRow("annotating, a tool: one ESC drops it") << int(FrameMode::Annotating) << 1 << 1 << false << 0;
        QTest::newRow("annotating, a tool: two ESC warn") << int(FrameMode::Annotating) << 1 << 2 << false << 0;
        QTest::newRow("annotating, a tool: three ESC close") << int(FrameMode::Annotating) << 1 << 3 << true << 0;
        QTest::newRow("recording: one ESC does nothing") << int(FrameMode::Recording) << 0 << 1 << false << 0;
        QTest::newRow("recording: two ESC stop") << int(FrameMode::Recording) << 0 << 2 << true << 0;
    }
    void escapeTable()
    {
        QFETCH(int, mode);
        QFETCH(int, drawingMode);
        QFETCH(int, presses);
        QFETCH(bool, closed);
        QFETCH(int, drawingModeAfter);
        if (mode == FrameMode::WaitingForArea)
            openAt(QPoint(100, 100));
        else
            selectArea(QRect(400, 300, 400, 200));
        QPointer<CaptureFrame> frame = overlay();
        if (mode == FrameMode::Recording)
            frame->setMode(FrameMode::Recording);
        frame->changeDrawingMode(drawingMode);
        for (int i = 0; i < presses; ++i)
            QVERIFY(tap({Evdev::Esc}));
        QTest::qWait(50);
        QCOMPARE(!frame || !frame->isVisible(), closed);
        if (frame && !closed) {
            QCOMPARE(frame->drawingMode(), drawingModeAfter);
            QCOMPARE(frame->mode(), mode);
            if (mode == FrameMode::Annotating && (presses == 2 || drawingMode == 0))
                QCOMPARE(frame->notice()->text(), QStringLiteral("Press ESC again to exit"));
        }
    }

    // Over a chosen area the first ESC asks for a second one, and the notice that says so stays
    // up as long as a second ESC leaves: long enough to read it and press again.
    void theSecondEscapeIsAskedForLongEnough()
    {
        selectArea(QRect(400, 300, 400, 200));
        QPointer<CaptureFrame> frame = overlay();
        QVERIFY(tap({Evdev::Esc}));
        QVERIFY(waitFor([&] { return frame->notice()->isVisible(); }));
        QCOMPARE(frame->notice()->text(), QStringLiteral("Press ESC again to exit"));
        QTest::qWait(1500);
        QVERIFY(frame->notice()->isVisible());
        QVERIFY(frame->escTimerRunning());
        QVERIFY(tap({Evdev::Esc}));
        QVERIFY(waitFor([&] { return !frame || !frame->isVisible(); }));
        // And after the notice has gone, one ESC asks again rather than leaves.
        selectArea(QRect(400, 300, 400, 200));
        frame = overlay();
        QVERIFY(tap({Evdev::Esc}));
        QVERIFY(waitFor([&] { return frame->notice()->isVisible(); }));
        QVERIFY(waitFor([&] { return !frame->notice()->isVisible(); }, 10000));
        QVERIFY(!frame->escTimerRunning());
        QVERIFY(tap({Evdev::Esc}));
        QTest::qWait(100);
        QVERIFY(frame && frame->isVisible());
        QVERIFY(frame->notice()->isVisible());
    }

    // The hint at the top belongs to the tool that is chosen: one shown for the rectangle goes
    // when the text tool is chosen, which has none.
    void theToolHintFollowsTheTool()
    {
        QSettings().remove(QStringLiteral("HintSettings"));
        Globals::showHints(1);
        selectArea(QRect(400, 300, 400, 200));
        CaptureFrame* frame = overlay();
        frame->changeDrawingMode(1);
        QVERIFY(waitFor([&] { return frame->toolHint()->isVisible(); }));
        const QString rectangleHint = frame->toolHint()->text();
        QVERIFY2(rectangleHint == QStringLiteral("Hold SHIFT to draw square") || rectangleHint == QStringLiteral("Hold CTRL to move frame"),
                 qPrintable(rectangleHint));
        frame->changeDrawingMode(3);
        QTest::qWait(50);
        QVERIFY2(!frame->toolHint()->isVisible(), qPrintable(frame->toolHint()->text()));
        // The line's own hint replaces the rectangle's.
        frame->changeDrawingMode(1);
        QVERIFY(waitFor([&] { return frame->toolHint()->isVisible(); }));
        frame->changeDrawingMode(4);
        QVERIFY(waitFor([&] { return frame->toolHint()->isVisible(); }));
        const QString lineHint = frame->toolHint()->text();
        QVERIFY2(lineHint == QStringLiteral("Hold SHIFT to draw straight lines") || lineHint == QStringLiteral("Hold CTRL to move frame"),
                 qPrintable(lineHint));
    }

    void escapeWithoutTheHook()
    {
        selectArea(QRect(400, 300, 400, 200));
        QPointer<CaptureFrame> frame = overlay();
        KeyMouseEventsTracker::instance()->stopUiohookWorker();
        QVERIFY(waitFor([] { return !KeyMouseEventsTracker::instance()->isHookThreadRunning(); }));
        m_input.chord({Evdev::Esc});
        m_input.sync();
        QVERIFY(waitFor([&] { return frame->escTimerRunning(); }));
        m_input.chord({Evdev::Esc});
        m_input.sync();
        QVERIFY(waitFor([&] { return !frame || !frame->isVisible(); }));
        QVERIFY(startInputHook());
    }

    // Enter takes the remembered area alike whether the hook hears it or, with the hook stopped,
    // only the overlay's own key event does; either way the mode changes once.
    void enterWithAndWithoutTheHook_data()
    {
        QTest::addColumn<bool>("hook");
        QTest::newRow("hook running") << true;
        QTest::newRow("hook stopped") << false;
    }
    void enterWithAndWithoutTheHook()
    {
        QFETCH(bool, hook);
        const QRect last(600, 300, 300, 200);
        Globals::instance().setLastSelectedArea(last, 0);
        openAt(QPoint(100, 100));
        QPointer<CaptureFrame> frame = overlay();
        QCOMPARE(frame->mode(), int(FrameMode::WaitingForArea));
        QCOMPARE(frame->selectionRect(), last);
        QCOMPARE(QWidget::keyboardGrabber(), static_cast<QWidget*>(frame.data()));
        // The hook comes back whatever happens below.
        struct HookBack {
            bool stopped;
            ~HookBack()
            {
                if (stopped)
                    startInputHook();
            }
        } hookBack{!hook};
        if (!hook) {
            KeyMouseEventsTracker::instance()->stopUiohookWorker();
            QVERIFY(waitFor([] { return !KeyMouseEventsTracker::instance()->isHookThreadRunning(); }));
        }
        QList<int> modes;
        QObject context;
        connect(frame.data(), &CaptureFrame::modeChanged, &context, [&] { modes << frame->mode(); });
        m_input.chord({Evdev::Enter});
        m_input.sync();
        QVERIFY(waitFor([&] { return frame && frame->mode() == FrameMode::Annotating; }));
        QTest::qWait(300); // the press as the other source reports it
        QCOMPARE(frame->mode(), int(FrameMode::Annotating));
        QCOMPARE(frame->selectionRect(), last);
        QCOMPARE(modes, QList<int>{int(FrameMode::Annotating)});
    }

    void closingIsRefusedUntilTheFrameCloses()
    {
        openAt(QPoint(100, 100));
        CaptureFrame* frame = overlay();
        QVERIFY(!frame->close());
        QVERIFY(frame->isVisible());
        frame->closeFrame();
        QVERIFY(!frame->isVisible());
    }

    void theCaptureKeysAreTakenWhileUp()
    {
        openAt(QPoint(100, 100));
        QList<GlobalHotKey*> keys = overlay()->hotkeys();
        QCOMPARE(keys.size(), 5);
        QStringList sequences;
        for (GlobalHotKey* key : keys) {
            QVERIFY(key->isRegistered());
            sequences << QKeySequence(key->shortcut()).toString();
        }
        QCOMPARE(sequences, QStringList({"Ctrl+C", "Ctrl+X", "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+S"}));
        overlay()->closeFrame();
        for (GlobalHotKey* key : keys)
            QVERIFY(!key->isRegistered());
    }

    void gestures()
    {
        selectArea(QRect(400, 300, 400, 200));
        CaptureFrame* frame = overlay();
        frame->changeDrawingMode(1);
        const int width = frame->rectangleLineWidth();
        QNativeGestureEvent zoom(Qt::ZoomNativeGesture, QTouchDevice::devices().value(0), QPointF(500, 400),
                                 QPointF(500, 400), QPointF(500, 400), 1.5, 0, 0);
        QApplication::sendEvent(frame, &zoom);
        QCOMPARE(frame->rectangleLineWidth(), width + 1);
        QNativeGestureEvent smart(Qt::SmartZoomNativeGesture, QTouchDevice::devices().value(0), QPointF(500, 400),
                                  QPointF(500, 400), QPointF(500, 400), 0.5, 0, 0);
        QApplication::sendEvent(frame, &smart);
        QCOMPARE(frame->rectangleLineWidth(), width);
        QPinchGesture pinch;
        pinch.setScaleFactor(2.0);
        pinch.setChangeFlags(QPinchGesture::ScaleFactorChanged);
        QGestureEvent event({&pinch});
        QApplication::sendEvent(frame, &event);
        QCOMPARE(frame->rectangleLineWidth(), width + 1);

        // A finished gesture starts a new area where the touch is held.
        emit KeyMouseEventsTracker::instance()->gestureComplete();
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::WaitingForArea || frame->mode() == FrameMode::SelectingArea; }));
    }

    void hintsStopAfterThreeShowings()
    {
        QSettings().remove(QStringLiteral("ScreenshotMode"));
        closeOverlay();
        // A fresh overlay reads the counters.
        overlay()->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QString hint = QStringLiteral("Click and drag mouse to select screenshot area or hit ESC to cancel");
        for (int i = 0; i < 3; ++i) {
            openAt(QPoint(100, 100));
            QVERIFY(waitFor([] { return overlay()->notice()->isVisible(); }));
            QCOMPARE(overlay()->notice()->text(), hint);
            drag(QPoint(400, 300), QPoint(600, 450));
            QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Annotating; }));
            closeOverlay();
        }
        QCOMPARE(QSettings().value(QStringLiteral("ScreenshotMode/clickDragNotificationCount")).toInt(), 3);
        openAt(QPoint(100, 100));
        QTest::qWait(100);
        QVERIFY(!overlay()->notice()->isVisible() || overlay()->notice()->text() != hint);
        QCOMPARE(overlay()->clickDragHintCount(), 3);

        // After a restart the stored count still holds the hint back.
        closeOverlay();
        overlay()->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(overlay()->clickDragHintCount(), 3);
        openAt(QPoint(100, 100));
        QTest::qWait(100);
        QVERIFY(!overlay()->notice()->isVisible() || overlay()->notice()->text() != hint);
    }

    void painting()
    {
        selectArea(QRect(400, 300, 400, 200));
        CaptureFrame* frame = overlay();
        hoverTo(QPoint(1500, 800));
        const QImage picture = frame->imageDisplay();
        picture.save(QStringLiteral(TOVI_BINARY_DIR "/captureframe-selection.png"));
        const auto original = [](const QPoint& p) { return DesktopPattern::colourAt(p); };
        // Outside: dimmed by 100; inside: the picture itself.
        QVERIFY2(near(picture.pixelColor(100, 100), dimmed(original({100, 100}), 100)),
                 qPrintable(picture.pixelColor(100, 100).name() + QLatin1Char(' ') + dimmed(original({100, 100}), 100).name()));
        QVERIFY(near(picture.pixelColor(600, 400), original({600, 400})));
        // The frame: white just outside the area, black outside that.
        // The frame around the area grown by 2: a white line inside a black one.
        // (Away from the handle at the middle of the top edge.)
        const QColor inner = picture.pixelColor(500, 298);
        const QColor under = original({500, 298});
        QVERIFY2(inner.red() > under.red() && inner.green() > under.green() && inner.blue() > under.blue(),
                 qPrintable(inner.name()));
        QVERIFY2(near(picture.pixelColor(500, 296), Qt::black, 40), qPrintable(picture.pixelColor(500, 296).name()));
        // A handle: a black square with a white border at each corner of the grown area.
        const QPoint corner(400 - 2, 300 - 2);
        QVERIFY(near(picture.pixelColor(corner + QPoint(1, 1)), Qt::black, 40));

        // Waiting: the offered area is dimmed by 66 under the cursor and 100 elsewhere.
        closeOverlay();
        Globals::instance().setLastSelectedArea(QRect(400, 300, 400, 200), 0);
        openAt(QPoint(600, 400));
        const QImage waiting = overlay()->imageDisplay();
        QVERIFY2(near(waiting.pixelColor(500, 350), dimmed(original({500, 350}), 66)),
                 qPrintable(waiting.pixelColor(500, 350).name()));
        hoverTo(QPoint(1500, 800));
        const QImage away = overlay()->imageDisplay();
        QVERIFY(near(away.pixelColor(500, 350), dimmed(original({500, 350}), 100)));
        away.save(QStringLiteral(TOVI_BINARY_DIR "/captureframe-waiting.png"));

        // The crosshair inverts the picture under its cross.
        const QPixmap cross = overlay()->cursor().pixmap();
        QVERIFY(!cross.isNull());
        const QImage crossImage = cross.toImage();
        const QPoint hot = overlay()->cursor().hotSpot();
        const QColor atCursor = original(QPoint(1500, 800));
        QVERIFY2(near(crossImage.pixelColor(hot), QColor(255 - atCursor.red(), 255 - atCursor.green(), 255 - atCursor.blue()), 20),
                 qPrintable(crossImage.pixelColor(hot).name()));
        QCOMPARE(crossImage.pixelColor(0, 0).alpha(), 0);
    }

    void theRecordingFrame()
    {
        selectArea(QRect(400, 300, 400, 200));
        CaptureFrame* frame = overlay();
        frame->setVideoCapture(true);
        frame->setMode(FrameMode::Recording);
        const QImage picture = frame->imageDisplay();
        QCOMPARE(picture.pixelColor(100, 100).alpha(), 0);
        QCOMPARE(picture.pixelColor(600, 400).alpha(), 0);
        const QColor frameColour = picture.pixelColor(600, 300 - 2);
        QVERIFY2(near(frameColour, QColor(0x1D9D22), 20) && frameColour.alpha() == 255, qPrintable(frameColour.name(QColor::HexArgb)));
        frame->setVideoCapture(false);
    }

    void typedKeysShowBelowTheRecordingArea()
    {
        const QRect area(400, 300, 400, 200);
        selectArea(area);
        CaptureFrame* frame = overlay();
        frame->setVideoCapture(true);
        frame->setMode(FrameMode::Recording);
        QLabel* label = frame->keyboardDisplayLabel();

        Globals::instance().settings()->setShowWhatItypeOnVideo(false);
        QVERIFY(tap({Evdev::Q}));
        QTest::qWait(50);
        QVERIFY(!label->isVisible());

        Globals::instance().settings()->setShowWhatItypeOnVideo(true);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(tap({Evdev::Q}));
        QVERIFY(waitFor([&] { return label->isVisible(); }));
        QVERIFY(!label->text().isEmpty() || !label->pixmap()->isNull());
        // Centred on the area, its bottom on the area's bottom edge.
        const QRect shown = label->geometry();
        const QPoint bottomCentre = frame->mapToGlobal(QPoint(area.center().x(), area.bottom()));
        QVERIFY2(qAbs(shown.center().x() - bottomCentre.x()) <= 1 && qAbs(shown.bottom() + 1 - bottomCentre.y()) <= 1,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
        {
            // As seen over the desktop, a little of the area around it.
            const QRect around = shown.adjusted(-40, -40, 40, 10);
            QImage seen(around.size(), QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&seen);
            painter.drawPixmap(0, 0, frame->screenPixmap(), around.x(), around.y(), around.width(), around.height());
            painter.drawPixmap(shown.topLeft() - around.topLeft(), label->grab());
            painter.end();
            seen.save(QStringLiteral(TOVI_BINARY_DIR "/captureframe-typedkeys.png"));
        }

        // Each key keeps it two more seconds.
        QTest::qWait(1200);
        // Before the key: the label's timer restarts when the hook hears it, before tap() returns.
        const qint64 second = clock.elapsed();
        QVERIFY(tap({Evdev::W}));
        QTest::qWait(int(2200 - clock.elapsed()));
        QVERIFY(label->isVisible());
        QVERIFY(waitFor([&] { return !label->isVisible(); }));
        // A two-second coarse timer may fire up to 5 % early.
        QVERIFY2(clock.elapsed() >= second + 1850, qPrintable(QString::number(clock.elapsed() - second)));
        frame->setVideoCapture(false);
    }

    // Runs last: it leaves a remembered area under the pointer and a hint counter behind.
    void aSecondCaptureKeyIsTheSameCapture()
    {
        closeOverlay();
        QSettings().remove(QStringLiteral("ScreenshotMode"));
        overlay()->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Globals::instance().setLastSelectedArea(QRect(50, 50, 200, 200), 0);
        m_input.moveTo(QPoint(100, 100));
        m_input.sync();
        QVERIFY(waitFor([] { return QCursor::pos() == QPoint(100, 100); }));

        // Twice before the overlay is up (it waits for the frontmost answer): one capture.
        CaptureFrame* frame = overlay();
        frame->start();
        frame->start();
        QVERIFY(waitFor([&] { return frame->isVisible() && frame->startTimings().painted >= 0; }));
        QTest::qWait(3 * kFrontmostAnswerMs);
        QCOMPARE(frame->hoverPrevAreaHintCount(), 1);
        // Once up, a start changes nothing.
        const CaptureFrame::StartTimings up = frame->startTimings();
        frame->start();
        QCOMPARE(frame->startTimings().grabbed, up.grabbed);
        QCOMPARE(frame->mode(), int(FrameMode::WaitingForArea));

        // Closed before the answer came: it stays down.
        closeOverlay();
        frame = overlay();
        frame->start();
        frame->closeFrame();
        QTest::qWait(3 * kFrontmostAnswerMs);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!overlay()->isVisible());
    }
};

TOVI_TEST_MAIN(TestCaptureFrameX11)
#include "tst_captureframe_x11.moc"
