#include "TestSupport.h"

#include "recording/VideoRecIndicatorLabel.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

QImage render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(QColor(60, 60, 60));
    widget.render(&image);
    return image;
}

} // namespace

class TestVideoRecIndicator : public QObject
{
    Q_OBJECT

private slots:
    void blinksEveryHalfSecond()
    {
        VideoRecIndicatorLabel label(16);
        QCOMPARE(label.objectName(), QStringLiteral("indicatorLabel"));
        QCOMPARE(label.size(), QSize(16, 16));
        QVERIFY(label.testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(!label.isDotVisible());

        // The half second is the interval set; the dot goes off and on again in turn, however
        // late a busy machine runs the timer.
        label.start();
        QVERIFY(label.isDotVisible());
        QCOMPARE(label.blinkInterval(), 500);
        QVERIFY(tovi::test::waitFor([&] { return !label.isDotVisible(); }));
        QVERIFY(tovi::test::waitFor([&] { return label.isDotVisible(); }));
        QVERIFY(tovi::test::waitFor([&] { return !label.isDotVisible(); }));

        label.stop();
        QVERIFY(!label.isDotVisible());
        // Stopped, it stays off past the interval.
        QTest::qWait(2 * label.blinkInterval());
        QVERIFY(!label.isDotVisible());
    }

    void paintsBothStates()
    {
        // As the record toolbar places it: before a "STOP" label.
        QWidget bar;
        bar.setStyleSheet(QStringLiteral("background: #3c3c3c; color: white;"));
        auto* layout = new QHBoxLayout(&bar);
        auto* dot = new VideoRecIndicatorLabel(14, &bar);
        layout->addWidget(dot);
        layout->addWidget(new QLabel(QStringLiteral("STOP"), &bar));
        bar.resize(bar.sizeHint());

        dot->start();
        const QImage on = render(bar);
        QVERIFY(on.save(QStringLiteral(TOVI_BINARY_DIR "/video_rec_indicator_on.png")));
        const QPoint centre = dot->geometry().center();
        QCOMPARE(on.pixelColor(centre), QColor(Qt::red));

        dot->stop();
        const QImage off = render(bar);
        QVERIFY(off.save(QStringLiteral(TOVI_BINARY_DIR "/video_rec_indicator_off.png")));
        QVERIFY(off.pixelColor(centre) != QColor(Qt::red));
        const QImage alone = render(*dot);
        QCOMPARE(alone.pixelColor(7, 7), QColor(60, 60, 60));
    }
};

TOVI_TEST_MAIN(TestVideoRecIndicator)
#include "tst_videorecindicator.moc"
