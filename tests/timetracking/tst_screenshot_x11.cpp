#include "TestSupport.h"

#include "core/Globals.h"
#include "core/Options.h"
#include "core/ScreenUtils.h"
#include "timetracking/Screenshot.h"

#include <QCursor>
#include <QPainter>
#include <QScreen>
#include <QWidget>

// Runs on a nested X display with two Xinerama heads (see CMakeLists.txt): the primary,
// 800 x 600 at (640, 0), and a second one, 640 x 480 at (0, 0), left of it.

namespace {

const QRect kPrimary(640, 0, 800, 600);
const QRect kLeft(0, 0, 640, 480);

// A frameless window in one colour where the test puts it (no window manager moves it).
class Swatch : public QWidget
{
public:
    Swatch(const QRect& geometry, const QColor& colour)
        : m_colour(colour)
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
};

bool near(const QColor& colour, const QColor& wanted)
{
    return qAbs(colour.red() - wanted.red()) < 40 && qAbs(colour.green() - wanted.green()) < 40
        && qAbs(colour.blue() - wanted.blue()) < 40;
}

int whitePixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (near(image.pixelColor(x, y), Qt::white))
                ++count;
        }
    }
    return count;
}

} // namespace

class TestScreenshotX11 : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QVERIFY2(screens.size() == 2, "the suite needs the two-screen display of its CMakeLists.txt");
        QCOMPARE(ScreenUtils::screenGeometry(ScreenUtils::primaryScreen()), kPrimary);
        QCOMPARE(ScreenUtils::virtualDesktopRect(), QRect(0, 0, 1440, 600));
    }

    void coversBothScreens_data()
    {
        QTest::addColumn<int>("quality");
        QTest::newRow("desktop height") << 600;
        QTest::newRow("half height") << 300;
    }
    void coversBothScreens()
    {
        QFETCH(int, quality);
        Swatch onLeft(QRect(100, 100, 300, 200), QColor(0, 200, 0));
        Swatch onPrimary(QRect(900, 200, 300, 200), QColor(0, 0, 220));
        onLeft.show();
        onPrimary.show();
        QVERIFY(QTest::qWaitForWindowExposed(&onLeft));
        QVERIFY(QTest::qWaitForWindowExposed(&onPrimary));
        // A position on the left screen, inside its swatch.
        const QPoint cursor(200, 150);
        QCursor::setPos(cursor);
        QVERIFY(tovi::test::waitFor([&] { return QCursor::pos() == cursor; }));
        QTest::qWait(100);

        Globals::instance().options()->setScreensQuality(quality);
        Screenshot screenshot;
        QVERIFY(screenshot.takeScreenShot(QDateTime::currentDateTimeUtc()));
        QVERIFY(!screenshot.isEmpty());

        const double factor = quality / 600.0;
        const QImage picture = screenshot.pixmap().toImage();
        QCOMPARE(picture.size(), QSize(qRound(1440 * factor), quality));
        const auto at = [&](int x, int y) { return picture.pixelColor(qRound(x * factor), qRound(y * factor)); };
        // Each swatch where it is on the desktop; the black root elsewhere, below the left screen too.
        QVERIFY2(near(at(150, 250), QColor(0, 200, 0)), qPrintable(at(150, 250).name()));
        QVERIFY2(near(at(1100, 350), QColor(0, 0, 220)), qPrintable(at(1100, 350).name()));
        QVERIFY2(near(at(700, 50), Qt::black), qPrintable(at(700, 50).name()));
        QVERIFY2(near(at(300, 550), Qt::black), qPrintable(at(300, 550).name()));

        // The cursor image lands on the left screen's part of the picture, not on the primary's.
        const QRect cursorArea(QPoint(cursor.x(), cursor.y()) * factor, QSize(16, 16) * factor);
        QVERIFY(whitePixels(picture, cursorArea) > 0);
        QCOMPARE(whitePixels(picture, cursorArea.translated(qRound(kPrimary.x() * factor), 0)), 0);

        const QImage decoded = QImage::fromData(screenshot.screenshot(), "JPEG");
        QCOMPARE(decoded.size(), picture.size());
    }
};

TOVI_TEST_MAIN(TestScreenshotX11)
#include "tst_screenshot_x11.moc"
