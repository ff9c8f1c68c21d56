#include "TestSupport.h"

#include "kits/WaitingSpinnerWidget.h"

#include <QImage>

class SpinnerTest : public QObject
{
    Q_OBJECT
private slots:
    void disablesParentWhileSpinning();
    void leavesParentAloneWithoutTheFlag();
    void keepsParentTheOwnerDisabled();
    void centresOnParentAndFollowsResize();
    void sizesFromRadiusAndLength();
    void turnsAndPaints();
};

void SpinnerTest::disablesParentWhileSpinning()
{
    QWidget parent;
    parent.resize(200, 100);
    parent.show();
    WaitingSpinnerWidget spinner(&parent);
    QVERIFY(!spinner.isVisible());

    spinner.start();
    QVERIFY(spinner.isSpinning());
    QVERIFY(spinner.isVisible());
    QVERIFY(!parent.isEnabled());

    spinner.start(); // a second start changes nothing
    spinner.stop();
    QVERIFY(!spinner.isSpinning());
    QVERIFY(!spinner.isVisible());
    QVERIFY(parent.isEnabled());

    spinner.stop(); // a stop while stopped is harmless
    QVERIFY(parent.isEnabled());
}

void SpinnerTest::leavesParentAloneWithoutTheFlag()
{
    QWidget parent;
    WaitingSpinnerWidget spinner(&parent, true, false);
    spinner.start();
    QVERIFY(parent.isEnabled());
    spinner.stop();
    QVERIFY(parent.isEnabled());
}

void SpinnerTest::keepsParentTheOwnerDisabled()
{
    QWidget parent;
    parent.setEnabled(false);
    WaitingSpinnerWidget spinner(&parent);
    spinner.start();
    spinner.stop();
    // Not the spinner's to enable: its owner disabled it for reasons of its own.
    QVERIFY(!parent.isEnabled());
}

void SpinnerTest::centresOnParentAndFollowsResize()
{
    QWidget parent;
    parent.resize(200, 100);
    parent.show();
    WaitingSpinnerWidget spinner(&parent);
    spinner.setInnerRadius(10);
    spinner.setLineLength(10);
    spinner.start();
    QCOMPARE(spinner.geometry(), QRect(80, 30, 40, 40));

    parent.resize(300, 60);
    QCOMPARE(spinner.geometry(), QRect(130, 10, 40, 40));

    WaitingSpinnerWidget unCentred(&parent, false);
    unCentred.start();
    QCOMPARE(unCentred.pos(), QPoint(0, 0));
}

void SpinnerTest::sizesFromRadiusAndLength()
{
    WaitingSpinnerWidget spinner;
    spinner.setInnerRadius(7);
    spinner.setLineLength(5);
    QCOMPARE(spinner.size(), QSize(24, 24));
    spinner.setLineWidth(2);
    QCOMPARE(spinner.size(), QSize(24, 24));
    QCOMPARE(spinner.lineWidth(), 2);
}

void SpinnerTest::turnsAndPaints()
{
    QWidget parent;
    parent.resize(100, 100);
    parent.show();
    WaitingSpinnerWidget spinner(&parent);
    spinner.setColor(Qt::red);
    spinner.setRevolutionsPerSecond(10); // 12 lines: a tick every 8 ms
    spinner.start();
    QVERIFY(tovi::test::waitFor([&] { return spinner.currentLine() >= 3; }));

    const QImage image = spinner.grab().toImage();
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qRed(image.pixel(x, y)) > 200 && qGreen(image.pixel(x, y)) < 60)
                ++red;
    QVERIFY2(red > 20, qPrintable(QString::number(red)));
    // The middle stays clear: lines start at the inner radius.
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    QVERIFY(centre.red() < 200 || centre.green() > 60);
    spinner.stop();
    QCOMPARE(spinner.currentLine(), 0);
}

TOVI_TEST_MAIN(SpinnerTest)
#include "tst_spinner.moc"
