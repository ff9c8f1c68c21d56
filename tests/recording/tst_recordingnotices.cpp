#include "TestSupport.h"

#include "recording/RecordingNotices.h"

// Where a recording's notice goes so that it stays out of the recording: beside the recorded area
// on its screen, else on another screen, else nowhere (it then waits for the recording's end).

class TestRecordingNotices : public QObject
{
    Q_OBJECT

private slots:
    void aPlaceClearOfTheArea_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QVector<QRect>>("screens");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<QRect>("onScreen"); // the screen the notice lands on
        const QRect left(0, 0, 1920, 1080);
        const QRect right(1920, 0, 1280, 1024);
        QTest::newRow("the middle of one screen") << QRect(560, 240, 800, 600) << QVector<QRect>{left} << true << left;
        QTest::newRow("the top half") << QRect(0, 0, 1920, 500) << QVector<QRect>{left} << true << left;
        QTest::newRow("the whole screen") << left << QVector<QRect>{left} << false << QRect();
        QTest::newRow("nearly the whole screen") << QRect(150, 120, 1650, 880) << QVector<QRect>{left} << false << QRect();
        QTest::newRow("the whole left screen, a second beside it") << left << QVector<QRect>{left, right} << true << right;
        QTest::newRow("the whole right screen, listed first") << right << QVector<QRect>{right, left} << true << left;
        QTest::newRow("across both screens' middles") << QRect(1500, 300, 800, 400) << QVector<QRect>{left, right} << true << left;
    }

    void aPlaceClearOfTheArea()
    {
        QFETCH(QRect, area);
        QFETCH(QVector<QRect>, screens);
        QFETCH(bool, fits);
        QFETCH(QRect, onScreen);
        const QSize frame(545, 257);
        const std::optional<QPoint> at = RecordingNotices::clearPlace(frame, area, screens);
        QCOMPARE(at.has_value(), fits);
        if (!fits)
            return;
        const QRect placed(*at, frame);
        QVERIFY2(onScreen.contains(placed), qPrintable(QStringLiteral("%1,%2").arg(placed.x()).arg(placed.y())));
        // The frame painted around the area, and a gap, stay free.
        QVERIFY(!placed.intersects(area.adjusted(-8, -8, 8, 8)));
    }
};

TOVI_TEST_MAIN(TestRecordingNotices)
#include "tst_recordingnotices.moc"
