#include "TestSupport.h"

#include "core/ScreenUtils.h"
#include "platform/DesktopGrab.h"

#include <QGuiApplication>
#include <QScreen>
#include <QX11Info>

// X11 last: its macros clash with Qt names.
#include <X11/Xlib.h>

// Runs on one 1920 x 1080 screen, on two screens side by side and on two screens of scale
// ratios 1 and 2 (see CMakeLists.txt). The test paints marks straight onto the root window, in
// device pixels, and finds them in the grab where the screens' logical layout puts them.

namespace {

bool near(const QColor& colour, const QColor& wanted)
{
    return qAbs(colour.red() - wanted.red()) < 30 && qAbs(colour.green() - wanted.green()) < 30
        && qAbs(colour.blue() - wanted.blue()) < 30;
}

QRect nativeGeometry(const QScreen* screen)
{
    const QRect g = screen->geometry();
    return QRect(g.topLeft(), (QSizeF(g.size()) * screen->devicePixelRatio()).toSize());
}

// A mark per screen: a block of its own colour, well inside the screen and away from the tray.
struct Mark {
    QRect native;
    QColor colour;
};

} // namespace

class TestDesktopGrab : public QObject
{
    Q_OBJECT

private:
    Display* m_display = nullptr;
    QVector<Mark> m_marks;

    void paintRoot(const QRect& native, const QColor& colour)
    {
        const Window root = DefaultRootWindow(m_display);
        GC gc = XCreateGC(m_display, root, 0, nullptr);
        XSetForeground(m_display, gc, colour.rgb() & 0xffffff);
        XFillRectangle(m_display, root, gc, native.x(), native.y(), unsigned(native.width()),
                       unsigned(native.height()));
        XFreeGC(m_display, gc);
        XSync(m_display, False);
    }

    // Where a native point of a screen lands in a grab of `desktop` at `ratio`.
    static QPoint inPicture(const QScreen* screen, const QPoint& native, const QRect& desktop, qreal ratio)
    {
        const QPointF logical = QPointF(screen->geometry().topLeft())
                                + QPointF(native - nativeGeometry(screen).topLeft()) / screen->devicePixelRatio();
        return ((logical - QPointF(desktop.topLeft())) * ratio).toPoint();
    }

    void checkMarks(const QImage& picture, const QRect& desktop, qreal ratio)
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (int i = 0; i < screens.size(); ++i) {
            const QPoint at = inPicture(screens.at(i), m_marks.at(i).native.center(), desktop, ratio);
            const QColor found = picture.pixelColor(at);
            QVERIFY2(near(found, m_marks.at(i).colour),
                     qPrintable(QStringLiteral("screen %1 at %2,%3: %4").arg(i).arg(at.x()).arg(at.y()).arg(found.name())));
            // The stored fourth byte, not what pixelColor makes of an RGB32 pixel.
            QCOMPARE(qAlpha(reinterpret_cast<const QRgb*>(picture.constScanLine(at.y()))[at.x()]), 255);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QX11Info::isPlatformX11(), "needs an X display");
        m_display = XOpenDisplay(nullptr);
        QVERIFY(m_display);
        const QColor colours[] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 40, 230)};
        const QList<QScreen*> screens = QGuiApplication::screens();
        for (int i = 0; i < screens.size(); ++i) {
            const QRect native = nativeGeometry(screens.at(i));
            const Mark mark{QRect(native.topLeft() + QPoint(60, 80), QSize(80, 80)), colours[i % 3]};
            paintRoot(mark.native, mark.colour);
            m_marks.append(mark);
        }
    }

    void cleanupTestCase()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    void eachScreenLandsInItsLogicalRectangle_data()
    {
        QTest::addColumn<bool>("sharedMemory");
        QTest::newRow("shared memory") << true;
        QTest::newRow("XGetImage") << false;
    }
    void eachScreenLandsInItsLogicalRectangle()
    {
        QFETCH(bool, sharedMemory);
        DesktopGrab& grab = DesktopGrab::instance();
        grab.setSharedMemoryAllowedForTesting(sharedMemory);
        const QRect desktop = ScreenUtils::virtualDesktopRect();
        const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
        const QPixmap picture = grab.grab(desktop, ratio);
        const bool usedSharedMemory = grab.usesSharedMemory();
        grab.setSharedMemoryAllowedForTesting(true);
        QVERIFY(!picture.isNull());
        QCOMPARE(usedSharedMemory, sharedMemory);
        QCOMPARE(picture.devicePixelRatio(), ratio);
        QCOMPARE(picture.size(), (QSizeF(desktop.size()) * ratio).toSize());
        checkMarks(picture.toImage(), desktop, ratio);
    }

    void aPictureAtAnotherRatio()
    {
        const QRect desktop = ScreenUtils::virtualDesktopRect();
        const QPixmap picture = DesktopGrab::instance().grab(desktop, 2.0);
        QCOMPARE(picture.size(), desktop.size() * 2);
        checkMarks(picture.toImage(), desktop, 2.0);
    }

    void theKeptBufferServesTheNextGrab()
    {
        DesktopGrab& grab = DesktopGrab::instance();
        const QRect desktop = ScreenUtils::virtualDesktopRect();
        const uchar* first = nullptr;
        {
            const QImage picture = grab.grab(desktop, 1.0).toImage();
            first = picture.constBits();
        }
        const QPixmap again = grab.grab(desktop, 1.0);
        QCOMPARE(again.toImage().constBits(), first);

        // While a result is held it stays frozen; the next grab writes elsewhere.
        const QImage held = again.toImage();
        const QPoint at = inPicture(QGuiApplication::screens().first(), m_marks.first().native.center(), desktop, 1.0);
        const QColor before = held.pixelColor(at);
        paintRoot(m_marks.first().native, QColor(250, 250, 250));
        const QImage next = grab.grab(desktop, 1.0).toImage();
        QVERIFY(next.constBits() != held.constBits());
        QCOMPARE(held.pixelColor(at), before);
        QVERIFY(near(next.pixelColor(at), QColor(250, 250, 250)));
        paintRoot(m_marks.first().native, m_marks.first().colour);
    }

    // Idle, the buffers go; the next grab makes them again and is as right as ever.
    void buffersGoWhenIdle()
    {
        DesktopGrab& grab = DesktopGrab::instance();
        const QRect desktop = ScreenUtils::virtualDesktopRect();
        grab.setIdleReleaseMs(50);
        {
            const QPixmap picture = grab.grab(desktop, 1.0);
            QVERIFY(!picture.isNull());
        }
        QVERIFY(grab.holdsBuffers());
        QVERIFY(tovi::test::waitFor([&] { return !grab.holdsBuffers(); }, 5000));
        const QPixmap again = grab.grab(desktop, 1.0);
        QVERIFY(grab.holdsBuffers());
        checkMarks(again.toImage(), desktop, 1.0);
        grab.release();
        QVERIFY(!grab.holdsBuffers());
        grab.setIdleReleaseMs(DesktopGrab::kIdleReleaseMs);
    }

    void nothingToGrab()
    {
        QVERIFY(DesktopGrab::instance().grab(QRect(), 1.0).isNull());
        QVERIFY(DesktopGrab::instance().grab(QRect(0, 0, 10, 10), 0.0).isNull());
    }
};

TOVI_TEST_MAIN(TestDesktopGrab)
#include "tst_desktopgrab.moc"
