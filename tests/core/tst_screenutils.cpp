#include "TestSupport.h"

#include "core/ScreenUtils.h"

#include <QCursor>
#include <QScreen>

// Runs on a nested X display with two Xinerama heads (see CMakeLists.txt): A, 800 x 600 at (0, 0),
// and B, 640 x 480 at (799, 0). They overlap in the column x = 799: an edge both screens hold.

namespace {

QStringList g_messages;

void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

} // namespace

class TestScreenUtils : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QVERIFY2(screens.size() == 2, "the suite needs the two-screen display of its CMakeLists.txt");
        QCOMPARE(screens.at(0)->geometry(), QRect(0, 0, 800, 600));
        QCOMPARE(screens.at(1)->geometry(), QRect(799, 0, 640, 480));
        QVERIFY(screens.at(0)->physicalSize() != screens.at(1)->physicalSize());
    }

    // Must run before anything fills the cache.
    void cacheAnswersOneByOneBeforeItIsFilled()
    {
        for (const QPoint& point : {QPoint(0, 0), QPoint(400, 300), QPoint(1000, 100)}) {
            QCOMPARE(ScreenUtils::screenRectAt(point), QRect(0, 0, 1, 1));
            QCOMPARE(ScreenUtils::physicalSizeAt(point), QSizeF(1, 1));
        }
    }

    void lookupByPoint_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("screen");  // index in Qt's order, -1 for none
        QTest::newRow("origin") << QPoint(0, 0) << 0;
        QTest::newRow("inside A") << QPoint(798, 599) << 0;
        QTest::newRow("shared edge, top") << QPoint(799, 0) << 0;
        QTest::newRow("shared edge, bottom of B") << QPoint(799, 479) << 0;
        QTest::newRow("first column of B only") << QPoint(800, 0) << 1;
        QTest::newRow("B's bottom-right corner") << QPoint(1438, 479) << 1;
        QTest::newRow("right of B") << QPoint(1439, 0) << -1;
        QTest::newRow("below B, inside the union") << QPoint(1000, 500) << -1;
        QTest::newRow("left of A") << QPoint(-1, 10) << -1;
        QTest::newRow("below A") << QPoint(10, 600) << -1;
    }
    void lookupByPoint()
    {
        QFETCH(QPoint, point);
        QFETCH(int, screen);
        ScreenUtils::updateScreensCache();
        const QList<QScreen*> screens = QGuiApplication::screens();
        const QRect rect = screen < 0 ? QRect(0, 0, 1, 1) : screens.at(screen)->geometry();
        const QSizeF size = screen < 0 ? QSizeF(1, 1) : screens.at(screen)->physicalSize();
        QCOMPARE(ScreenUtils::screenRectAt(point), rect);
        QCOMPARE(ScreenUtils::physicalSizeAt(point), size);
    }

    void unionOfScreens()
    {
        QCOMPARE(ScreenUtils::virtualDesktopRect(), QRect(0, 0, 1439, 600));
        QCOMPARE(ScreenUtils::activeScreensRect(), QRect(0, 0, 1439, 600));
    }

    void virtualDesktopLogsEachScreen()
    {
        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
        const QRect quiet = ScreenUtils::virtualDesktopRect(false);
        const QStringList quietMessages = g_messages;
        const QRect logged = ScreenUtils::virtualDesktopRect(true);
        qInstallMessageHandler(previous);

        QCOMPARE(quiet, logged);
        QVERIFY(quietMessages.isEmpty());
        QCOMPARE(g_messages, (QStringList{QStringLiteral("screen geometry QRect(0,0 800x600)"),
                                          QStringLiteral("screen geometry QRect(799,0 640x480)")}));
    }

    void forwardsToQt()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(ScreenUtils::screenAt(QPoint(900, 10)), screens.at(1));
        QCOMPARE(ScreenUtils::screenAt(QPoint(1000, 500)), nullptr);
        QCOMPARE(ScreenUtils::primaryScreen(), QGuiApplication::primaryScreen());
        QCOMPARE(ScreenUtils::screenGeometry(screens.at(1)), QRect(799, 0, 640, 480));
        QCOMPARE(ScreenUtils::availableGeometry(screens.at(1)), screens.at(1)->availableGeometry());
        QCOMPARE(ScreenUtils::physicalSize(screens.at(1)), screens.at(1)->physicalSize());
        QCOMPARE(ScreenUtils::devicePixelRatio(screens.at(0)), screens.at(0)->devicePixelRatio());
        QCOMPARE(ScreenUtils::screenScale(screens.at(0)), 1.0);
        QCOMPARE(ScreenUtils::screenScaleAt(QPoint(900, 10)), 1.0);

        QCursor::setPos(QPoint(1000, 200));
        QVERIFY(tovi::test::waitFor([] { return ScreenUtils::cursorPos() == QPoint(1000, 200); }));
    }

    void missingScreen()
    {
        QCOMPARE(ScreenUtils::screenGeometry(nullptr), QRect());
        QCOMPARE(ScreenUtils::availableGeometry(nullptr), QRect());
        QVERIFY(!ScreenUtils::physicalSize(nullptr).isValid());
        QCOMPARE(ScreenUtils::devicePixelRatio(nullptr), 1.0);
        QCOMPARE(ScreenUtils::screenScale(nullptr), 1.0);
    }
};

TOVI_TEST_MAIN(TestScreenUtils)
#include "tst_screenutils.moc"
