#include "CaptureTestSupport.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "capture_frame/CaptureFrame.h"
#include "capture_frame/SelectFrame.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Utils.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QX11Info>

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>

// The capture overlay over two screens of a nested display (see CMakeLists.txt): side by side,
// side by side with scale ratios 1 and 2, and two screens showing the same place. Marks are
// painted straight onto the root window in device pixels; the overlay covers every screen whole,
// its device pixels the screens' own, and must show each mark there at its own pixels.

using namespace tovi::test;

namespace {

CaptureFrame* overlay() { return Globals::instance().captureFrame(); }

QRect nativeGeometry(const QScreen* screen)
{
    const QRect g = screen->geometry();
    return QRect(g.topLeft(), (QSizeF(g.size()) * screen->devicePixelRatio()).toSize());
}

QRect nativeDesktop()
{
    QRect united;
    for (const QScreen* screen : QGuiApplication::screens())
        united |= nativeGeometry(screen);
    return united;
}

// The window's own extent on the server, in device pixels.
QRect serverGeometry(const QWidget* window)
{
    Display* display = QX11Info::display();
    Window root = 0;
    Window child = 0;
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    unsigned border = 0;
    unsigned depth = 0;
    XGetGeometry(display, Window(window->winId()), &root, &x, &y, &width, &height, &border, &depth);
    XTranslateCoordinates(display, Window(window->winId()), root, 0, 0, &x, &y, &child);
    return QRect(x, y, int(width), int(height));
}

struct Mark {
    QRect native;
    QColor colour;
};

} // namespace

class TestCaptureFrameScreens : public QObject
{
    Q_OBJECT

private:
    XTestInput m_input;
    QVector<Mark> m_marks;


    // The point of the overlay that shows a native point: the overlay runs at its window's ratio
    // from the screens' device-pixel top-left.
    static QPoint logicalOf(const QScreen*, const QPoint& native)
    {
        return (QPointF(native - nativeDesktop().topLeft()) / overlay()->devicePixelRatioF()).toPoint();
    }
    // The device pixel under an overlay point, where XTEST puts the pointer.
    static QPoint nativeOf(const QPoint& at)
    {
        return nativeDesktop().topLeft() + (QPointF(at) * overlay()->devicePixelRatioF()).toPoint();
    }
    // A screen's rectangle in the overlay's coordinates.
    static QRect overlayRect(const QScreen* screen)
    {
        const QRect native = nativeGeometry(screen);
        return QRect(logicalOf(screen, native.topLeft()), logicalOf(screen, native.bottomRight() + QPoint(1, 1)) - QPoint(1, 1));
    }

    bool openByHotkey()
    {
        // The pointer on the first screen, whose ratio the overlay's window takes.
        const QPoint start = QGuiApplication::screens().first()->geometry().topLeft() + QPoint(30, 30);
        m_input.moveTo(start);
        m_input.sync();
        if (!tapKeys(m_input, {Evdev::LeftAlt, Evdev::Key1}))
            return false;
        return waitFor([] { return overlay()->isVisible() && overlay()->startTimings().painted >= 0; });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        QCOMPARE(QGuiApplication::screens().size(), 2);
        QVERIFY(startInputHook());
        const QColor colours[] = {QColor(220, 30, 30), QColor(30, 200, 40)};
        for (int i = 0; i < 2; ++i) {
            const QRect native = nativeGeometry(QGuiApplication::screens().at(i));
            // Away from the first screen's top-left, where the pointer rests, and from the tray.
            const Mark mark{QRect(native.topLeft() + QPoint(100 + 200 * i, 120), QSize(120, 120)), colours[i]};
            paintRoot(mark.native, mark.colour);
            m_marks.append(mark);
        }
        // The service is not needed here: Copy's upload and the strip's listing fail at once on
        // loopback instead of going out.
        setApiUrl(QStringLiteral("https://127.0.0.1:1/v2"));
        Globals::instance().initCaptureFrame();
    }

    void cleanup()
    {
        if (overlay()->isVisible())
            overlay()->closeFrame();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every screen whole, whatever its ratio, and each at its own pixels: a one-pixel grid on
    // every screen comes through the frozen picture one to one.
    void theHotkeyCoversEveryScreen()
    {
        const QColor grid(250, 250, 20);
        QVector<QRect> grids;
        for (int i = 0; i < 2; ++i) {
            const QRect native = nativeGeometry(QGuiApplication::screens().at(i));
            const QRect cells(native.topLeft() + QPoint(20 + 200 * i, 300), QSize(40, 40));
            paintRoot(cells, Qt::black);
            for (int x = cells.left(); x <= cells.right(); x += 2)
                paintRoot(QRect(x, cells.top(), 1, cells.height()), grid);
            grids << cells;
        }
        QVERIFY(openByHotkey());
        CaptureFrame* frame = overlay();
        QCOMPARE(serverGeometry(frame), nativeDesktop());
        const QPixmap& picture = frame->screenPixmap();
        const qreal ratio = picture.devicePixelRatio();
        QCOMPARE(ratio, frame->devicePixelRatioF());
        QCOMPARE(picture.size(), nativeDesktop().size());
        const QImage pixels = picture.toImage();
        const QImage shown = frame->imageDisplay();
        shown.save(QStringLiteral(TOVI_BINARY_DIR "/captureframe-screens-%1.png").arg(qEnvironmentVariable("QT_SCREEN_SCALE_FACTORS").isEmpty() ? 1 : 2));
        pixels.save(QStringLiteral(TOVI_BINARY_DIR "/captureframe-screens-picture.png"));
        for (int i = 0; i < 2; ++i) {
            const QPoint at = logicalOf(QGuiApplication::screens().at(i), m_marks.at(i).native.center());
            const QColor inPicture = pixels.pixelColor((QPointF(at) * ratio).toPoint());
            QVERIFY2(near(inPicture, m_marks.at(i).colour, 30),
                     qPrintable(QStringLiteral("screen %1 at %2,%3: %4").arg(i).arg(at.x()).arg(at.y()).arg(inPicture.name())));
            QVERIFY2(near(shown.pixelColor(at), dimmed(m_marks.at(i).colour, 100), 30),
                     qPrintable(QStringLiteral("screen %1 at %2,%3: %4, picture ratio %5, shown %6x%7")
                                    .arg(i).arg(at.x()).arg(at.y()).arg(shown.pixelColor(at).name()).arg(ratio)
                                    .arg(shown.width()).arg(shown.height())));
        }
        for (const QRect& cells : qAsConst(grids)) {
            const QPoint at = cells.topLeft() - nativeDesktop().topLeft();
            for (int dx = 0; dx < 8; ++dx) {
                const QColor seen = pixels.pixelColor(at + QPoint(dx, 5));
                QVERIFY2(near(seen, dx % 2 == 0 ? grid : QColor(Qt::black), 30),
                         qPrintable(QStringLiteral("grid at %1,%2 +%3: %4").arg(at.x()).arg(at.y()).arg(dx).arg(seen.name())));
            }
        }
    }

    // The recorder's area overlay covers every screen whole as well, and takes an area on any
    // screen.
    void theAreaOverlayCoversEveryScreen()
    {
        QRect area;
        QPointer<SelectFrame> frame = new SelectFrame(&area);
        frame->instantRecord();
        QVERIFY(waitFor([&] { return frame && frame->isVisible(); }));
        QCOMPARE(serverGeometry(frame), nativeDesktop());
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect native = nativeGeometry(screen);
            const QRect inside = QRect(native.topLeft() - nativeDesktop().topLeft(), native.size());
            const QRect onScreen((QPointF(inside.topLeft()) / frame->devicePixelRatioF()).toPoint(),
                                 (QSizeF(inside.size()) / frame->devicePixelRatioF()).toSize());
            const QPoint global = frame->mapToGlobal(onScreen.center());
            QVERIFY2((global - screen->geometry().center()).manhattanLength() <= 2,
                     qPrintable(QStringLiteral("%1,%2").arg(global.x()).arg(global.y())));
        }
        frame->closeFrame();
        QVERIFY(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return frame.isNull();
        }));
    }

    void theCrossInvertsThePictureOnEachScreen()
    {
        // The server cleared the root where the last overlay stood.
        for (const Mark& mark : qAsConst(m_marks))
            paintRoot(mark.native, mark.colour);
        QVERIFY(openByHotkey());
        CaptureFrame* frame = overlay();
        for (int i = 0; i < 2; ++i) {
            const QScreen* screen = QGuiApplication::screens().at(i);
            const QPoint at = logicalOf(screen, m_marks.at(i).native.center());
            // The pointer over the mark as the overlay shows it (see dragOutOnTheSecondScreen).
            m_input.moveTo(nativeOf(at));
            m_input.sync();
            QVERIFY2(waitFor([&] { return (frame->cursorPosition() - at).manhattanLength() <= 2; }),
                     qPrintable(QStringLiteral("screen %1: pointer at %2,%3").arg(i).arg(frame->cursorPosition().x())
                                    .arg(frame->cursorPosition().y())));
            const QCursor cursor = frame->cursor();
            const QColor centre = cursor.pixmap().toImage().pixelColor(cursor.hotSpot());
            const QColor mark = m_marks.at(i).colour;
            QVERIFY2(near(centre, QColor(255 - mark.red(), 255 - mark.green(), 255 - mark.blue()), 30),
                     qPrintable(QStringLiteral("screen %1: %2").arg(i).arg(centre.name())));
        }
    }

    void anAreaOnEachScreenFits()
    {
        QVERIFY(openByHotkey());
        CaptureFrame* frame = overlay();
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QRect inside = overlayRect(screen).adjusted(10, 10, -10, -10);
            QVERIFY(frame->fitsScreens(inside));
            QVERIFY(frame->fitsScreens(overlayRect(screen)));
        }
        // A corner off every screen (below the smaller one, or past the right edge).
        const QRect desktop = frame->rect();
        QVERIFY(!frame->fitsScreens(desktop.adjusted(0, 0, 1, 0)));
        const QRect second = overlayRect(QGuiApplication::screens().at(1));
        if (second.bottom() < desktop.bottom())
            QVERIFY(!frame->fitsScreens(QRect(second.topLeft(), QSize(50, second.height() + 20))));
    }

    void dragOutOnTheSecondScreen()
    {
        QVERIFY(openByHotkey());
        CaptureFrame* frame = overlay();
        // The overlay's own coordinates are those its window gets the pointer in.
        const QRect second = overlayRect(QGuiApplication::screens().at(1));
        const QPoint from = second.topLeft() + QPoint(40, 40);
        const QPoint to = from + QPoint(149, 99);
        m_input.moveTo(nativeOf(from));
        m_input.button(1, true);
        for (int step = 1; step <= 6; ++step) {
            m_input.moveTo(nativeOf(from + (to - from) * step / 6));
            m_input.sync();
            QTest::qWait(10);
        }
        QVERIFY(waitFor([&] { return frame->cursorPosition() == to; }));
        m_input.button(1, false);
        m_input.sync();
        QVERIFY(waitFor([&] { return frame->mode() == FrameMode::Annotating; }));
        QCOMPARE(frame->selectionRect(), QRect(from, QSize(150, 100)));
    }

    // The picture a Save, Copy or Share takes: the area at device pixels, as the whole overlay
    // rendered and cut at the area would show it, on either screen.
    void theCapturedAreaIsTheRenderedArea()
    {
        // The root window lost the marks when an earlier overlay went away.
        for (const Mark& mark : qAsConst(m_marks))
            paintRoot(mark.native, mark.colour);
        QVERIFY(openByHotkey());
        CaptureFrame* frame = overlay();
        const qreal ratio = frame->devicePixelRatioF();
        for (int i = 0; i < 2; ++i) {
            // Over the mark's top-left corner, so that a shifted picture shows.
            const QPoint centre = logicalOf(QGuiApplication::screens().at(i), m_marks.at(i).native.topLeft());
            const QRect area(centre - QPoint(37, 21), QSize(75, 43));
            frame->setSelectionRect(area);
            frame->changeModeAfterRegionSelection();
            QPixmap whole((QSizeF(frame->size()) * ratio).toSize());
            whole.setDevicePixelRatio(ratio);
            whole.fill(Qt::black);
            {
                QPainter painter(&whole);
                frame->paintObjects(&painter);
            }
            const QImage expected = whole.copy(frame->toDevicePixels(area)).toImage();
            const QImage captured = frame->captureSelectionToCache().toImage();
            QCOMPARE(captured.size(), frame->toDevicePixels(area).size());
            // Inside the handles, which the capture leaves out.
            const int inset = qRound(12 * ratio);
            const QRect inner = captured.rect().adjusted(inset, inset, -inset, -inset);
            QCOMPARE(captured.copy(inner).convertToFormat(QImage::Format_RGB32),
                     expected.copy(inner).convertToFormat(QImage::Format_RGB32));
            const QPoint middle = (QPointF(area.center() - area.topLeft()) * ratio).toPoint();
            const QPoint step = (QPointF(10, 10) * ratio).toPoint();
            QVERIFY(near(captured.pixelColor(middle + step), m_marks.at(i).colour, 30));
            QVERIFY(!near(captured.pixelColor(middle - step), m_marks.at(i).colour, 30));
        }
    }

    void copyPutsDevicePixelsOnTheClipboard_data()
    {
        QTest::addColumn<int>("screen");
        QTest::newRow("first screen") << 0;
        QTest::newRow("second screen") << 1;
    }

    // Copy puts the area on the clipboard as rendered, at device pixels and without a ratio.
    void copyPutsDevicePixelsOnTheClipboard()
    {
        QFETCH(int, screen);
        for (const Mark& mark : qAsConst(m_marks))
            paintRoot(mark.native, mark.colour);
        QVERIFY(openByHotkey());
        CaptureFrame* frame = overlay();
        const qreal ratio = frame->devicePixelRatioF();
        const QPoint corner = logicalOf(QGuiApplication::screens().at(screen), m_marks.at(screen).native.topLeft());
        const QRect area(corner - QPoint(37, 21), QSize(75, 43));
        frame->setSelectionRect(area);
        frame->changeModeAfterRegionSelection();
        QPixmap whole((QSizeF(frame->size()) * ratio).toSize());
        whole.setDevicePixelRatio(ratio);
        whole.fill(Qt::black);
        {
            QPainter painter(&whole);
            frame->paintObjects(&painter);
        }
        const QRect device = frame->toDevicePixels(area);
        QImage expected = whole.copy(device).toImage().convertToFormat(QImage::Format_RGB32);
        expected.setDevicePixelRatio(1.0);

        frame->onScreenshotToBuffer();
        QVERIFY(waitFor([] { return !overlay()->isVisible(); }));
        const QImage copied = QApplication::clipboard()->image();
        QCOMPARE(copied.size(), device.size());
        QCOMPARE(copied.devicePixelRatio(), 1.0);
        // Inside the handles, which the capture leaves out.
        const int inset = qRound(12 * ratio);
        const QRect inner = copied.rect().adjusted(inset, inset, -inset, -inset);
        QCOMPARE(copied.copy(inner).convertToFormat(QImage::Format_RGB32), expected.copy(inner));
        const QPoint middle = (QPointF(area.center() - area.topLeft()) * ratio).toPoint();
        const QPoint step = (QPointF(10, 10) * ratio).toPoint();
        QVERIFY(near(copied.pixelColor(middle + step), m_marks.at(screen).colour, 30));
        QVERIFY(!near(copied.pixelColor(middle - step), m_marks.at(screen).colour, 30));
    }
};

TOVI_TEST_MAIN(TestCaptureFrameScreens)
#include "tst_captureframe_screens.moc"
