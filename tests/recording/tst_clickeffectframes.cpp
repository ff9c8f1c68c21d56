#include "TestSupport.h"

#include "recording/ClickEffectFrames.h"

#include <QPainter>

#include <cmath>

namespace {

int alphaMax(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            most = qMax(most, qAlpha(image.pixel(x, y)));
    return most;
}

// The distance from the centre at which the row through the centre is most opaque.
int ringRadius(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const int c = image.height() / 2;
    int best = 0;
    int bestAlpha = -1;
    for (int x = c; x < image.width(); ++x) {
        const int a = qAlpha(image.pixel(x, c));
        if (a > bestAlpha) {
            bestAlpha = a;
            best = x - c;
        }
    }
    return best;
}

} // namespace

class TestClickEffectFrames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A lookup before the table exists finds nothing and adds nothing.
        QVERIFY(clickEffectFrame(30, 0).isNull());
        buildClickEffectFrames();
        buildClickEffectFrames();
    }

    void framesPerRate()
    {
        QCOMPARE(clickEffectFrameCount(15), 7);
        QCOMPARE(clickEffectFrameCount(30), 15);
        QCOMPARE(clickEffectFrameCount(60), 30);
        for (int fps : {15, 30, 60}) {
            const QPixmap first = clickEffectFrame(fps, 0);
            QCOMPARE(first.size(), QSize(96, 96));
            // The last frame of every rate is fully transparent.
            const QPixmap last = clickEffectFrame(fps, qint64((clickEffectFrameCount(fps) - 1) * 1000.0 / fps) + 1);
            QVERIFY(!last.isNull());
            QCOMPARE(alphaMax(last), 0);
        }
    }

    void lookups_data()
    {
        QTest::addColumn<int>("fps");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<int>("index"); // -1: no frame
        QTest::addColumn<bool>("finished");
        QTest::newRow("15 fps at 0 ms") << 15 << qint64(0) << 0 << false;
        QTest::newRow("15 fps at 466 ms") << 15 << qint64(466) << 6 << false;
        QTest::newRow("15 fps at 467 ms") << 15 << qint64(467) << -1 << true;
        QTest::newRow("30 fps at 466 ms") << 30 << qint64(466) << 13 << false;
        QTest::newRow("30 fps at 499 ms") << 30 << qint64(499) << 14 << false;
        QTest::newRow("30 fps at 500 ms") << 30 << qint64(500) << -1 << true;
        QTest::newRow("before the click") << 30 << qint64(-1) << -1 << false;
        QTest::newRow("unknown rate") << 25 << qint64(0) << -1 << true;
    }

    void lookups()
    {
        QFETCH(int, fps);
        QFETCH(qint64, ms);
        QFETCH(int, index);
        QFETCH(bool, finished);
        const QPixmap frame = clickEffectFrame(fps, ms);
        QCOMPARE(frame.isNull(), index < 0);
        if (index >= 0)
            QCOMPARE(frame.cacheKey(), clickEffectFrame(fps, qint64(std::ceil(index * 1000.0 / fps))).cacheKey());
        QCOMPARE(clickEffectFinished(fps, ms), finished);
        QCOMPARE(clickEffectFrameCount(25), 0);
    }

    void ringGrowsAndFades()
    {
        // 15 fps: step 1 has alpha 248 and radius 9.6, step 6 alpha 56 and radius 42.1.
        const QPixmap first = clickEffectFrame(15, 0);
        const QPixmap sixth = clickEffectFrame(15, 5 * 1000 / 15 + 1);
        QVERIFY(qAbs(ringRadius(first) - 10) <= 2);
        QVERIFY(qAbs(ringRadius(sixth) - 42) <= 2);
        QVERIFY(alphaMax(first) > alphaMax(sixth));
        QVERIFY(alphaMax(sixth) > 0);
        const QImage image = first.toImage().convertToFormat(QImage::Format_ARGB32);
        const QRgb ring = image.pixel(48 + ringRadius(first), 48);
        QVERIFY(qRed(ring) > 0 && qGreen(ring) == 0 && qBlue(ring) == 0);
    }

    void sheet()
    {
        const int columns = 30;
        const QList<int> rates{15, 30, 60};
        QImage sheet(columns * 100, rates.size() * 100, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        for (int row = 0; row < rates.size(); ++row) {
            const int fps = rates.at(row);
            for (int i = 0; i < clickEffectFrameCount(fps); ++i)
                painter.drawPixmap(i * 100 + 2, row * 100 + 2, clickEffectFrame(fps, qint64(std::ceil(i * 1000.0 / fps))));
        }
        painter.end();
        QVERIFY(sheet.save(QStringLiteral(TOVI_BINARY_DIR "/click_ripples.png")));
    }
};

TOVI_TEST_MAIN(TestClickEffectFrames)
#include "tst_clickeffectframes.moc"
