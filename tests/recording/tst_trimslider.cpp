#include "TestSupport.h"

#include "recording/TrimSlider.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiPalette.h"

#include <QSignalSpy>
#include <QStyle>
#include <QVBoxLayout>

// The slider at the 15 px font: handles 15 x 30, the untrimmed sheet's position handle 12 wide.
class TestTrimSlider : public QObject
{
    Q_OBJECT
private:
    static constexpr int Width = 400;
    static constexpr int Duration = 10000;

    // A slider in trim mode, shown and sized, with the video's range set after the first resize.
    std::unique_ptr<TrimSlider> makeSlider()
    {
        auto slider = std::make_unique<TrimSlider>(Qt::Horizontal);
        slider->resize(Width, 30);
        slider->initTrimSlider();
        slider->show();
        if (!QTest::qWaitForWindowExposed(slider.get()))
            return nullptr;
        slider->setRange(0, Duration);
        return slider;
    }

    static void moveHandle(ClickableLabel* handle, int dx)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(dx, 5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
    }

    // Drags a handle by `dx` pixels in one step, as a quick mouse move does.
    static void dragHandle(ClickableLabel* handle, int dx)
    {
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(0, 5));
        moveHandle(handle, dx);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(0, 5));
    }

    // Moves the handles to `left` and `right` and paints, so the range is shown.
    static void trimTo(TrimSlider& slider, int left, int right)
    {
        dragHandle(slider.leftHandle(), left - slider.leftHandle()->x());
        dragHandle(slider.rightHandle(), right - slider.rightHandle()->x());
        slider.repaint();
        QCoreApplication::processEvents();
    }

    static int valueAt(const TrimSlider& slider, int x)
    {
        // The span of the position handle: from the groove's left edge (after the 15 px margin) to
        // its rightmost place.
        const int len = slider.positionHandleLength();
        const int grooveLeft = 15;
        const int span = (Width - 15 - 1) - len + 1 - grooveLeft;
        return QStyle::sliderValueFromPosition(0, Duration, x, span, false);
    }

    static int upperBound(const TrimSlider& slider)
    {
        return slider.rightHandle()->x() - (slider.positionHandleLength() - 1) - slider.rightHandle()->width();
    }

    static void press(TrimSlider& slider, int x)
    {
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(x, 15));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(x, 15));
    }

    // The slider on a dark strip, as in the player; sized before it is trimmed, since every
    // resize resets the range.
    struct Strip {
        QWidget widget;
        TrimSlider* slider = nullptr;
    };
    static std::unique_ptr<Strip> makeStrip()
    {
        auto strip = std::make_unique<Strip>();
        QPalette palette = strip->widget.palette();
        palette.setColor(QPalette::Window, QColor(0x25364a));
        strip->widget.setPalette(palette);
        strip->widget.setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(&strip->widget);
        layout->setContentsMargins(10, 10, 10, 10);
        strip->slider = new TrimSlider(Qt::Horizontal);
        layout->addWidget(strip->slider);
        strip->widget.resize(Width + 20, 50);
        strip->slider->initTrimSlider();
        strip->widget.show();
        if (!QTest::qWaitForWindowExposed(&strip->widget))
            return nullptr;
        strip->slider->setRange(0, Duration);
        return strip;
    }

    static QImage picture(Strip& strip, const QString& name)
    {
        strip.widget.repaint();
        QCoreApplication::processEvents();
        const QImage image = strip.widget.grab().toImage();
        const QString path = QStringLiteral(TOVI_BINARY_DIR "/%1.png").arg(name);
        QFile::remove(path);
        image.save(path);
        qInfo() << name << path;
        return image;
    }

private slots:
    void setUpPutsHandlesAtTheEnds()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        QCOMPARE(slider->leftHandle()->size(), QSize(15, 30));
        QCOMPARE(slider->leftHandle()->pos(), QPoint(0, 0));
        QCOMPARE(slider->rightHandle()->pos(), QPoint(Width - 15, 0));
        QCOMPARE(slider->height(), 30);
        QCOMPARE(slider->focusPolicy(), Qt::NoFocus);
        QCOMPARE(slider->positionHandleLength(), 12);
        QCOMPARE(slider->styleSheet(), TrimSlider::untrimmedStyleSheet());
        QVERIFY(!slider->isTrimmed());
    }

    void sheetsCarryTheMetrics()
    {
        const QString trimmed = TrimSlider::trimmedStyleSheet();
        QVERIFY(trimmed.contains("height: 30px;"));
        QVERIFY(trimmed.contains("background: #ff386ab3;"));
        QVERIFY(trimmed.contains("width: 10px;"));
        QVERIFY(trimmed.contains("margin-left: 15px;"));
        // The doubled minus of the handle's vertical margins is gone with them.
        QVERIFY(!trimmed.contains("--"));
        QVERIFY(!trimmed.contains("margin-top"));
        const QString untrimmed = TrimSlider::untrimmedStyleSheet();
        QVERIFY(untrimmed.contains("height: 6px;"));
        QVERIFY(untrimmed.contains("width: 12px;"));
        QVERIFY(untrimmed.contains("margin-top: -3px;"));
        QVERIFY(untrimmed.contains("margin-right: 15px;"));
    }

    void leftHandleStopsBeforeTheRightOne()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        ClickableLabel* left = slider->leftHandle();
        ClickableLabel* right = slider->rightHandle();
        const int len = slider->positionHandleLength();

        dragHandle(left, 1000);
        QCOMPARE(left->x() + left->width(), right->x() - len - 1);
        dragHandle(left, -1000);
        QCOMPARE(left->x(), 0);

        // A move without a press on the handle does nothing.
        moveHandle(left, 50);
        QCOMPARE(left->x(), 0);
    }

    void rightHandleStopsAfterTheLeftOne()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        ClickableLabel* left = slider->leftHandle();
        ClickableLabel* right = slider->rightHandle();
        const int len = slider->positionHandleLength();
        dragHandle(left, 100);

        // Step by step, as a slow drag does.
        QTest::mousePress(right, Qt::LeftButton, {}, QPoint(0, 5));
        for (int i = 0; i < Width; ++i)
            moveHandle(right, -1);
        QTest::mouseRelease(right, Qt::LeftButton, {}, QPoint(0, 5));
        QCOMPARE(right->x(), left->x() + left->width() + len);

        // Out past the end: back at its rightmost place.
        dragHandle(right, 1000);
        QCOMPARE(right->x(), Width - right->width());
    }

    void rightHandleRefusesAJumpPastTheLeftOne()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        dragHandle(slider->leftHandle(), 100);
        const int before = slider->rightHandle()->x();
        QSignalSpy range(slider.get(), &TrimSlider::trimmedRange);
        QSignalSpy pause(slider.get(), &TrimSlider::pause);
        QSignalSpy moved(slider.get(), &QSlider::sliderMoved);
        dragHandle(slider->rightHandle(), -1000);
        QCOMPARE(slider->rightHandle()->x(), before);
        QCOMPARE(range.count(), 1);
        QCOMPARE(range.at(0), (QVariantList{qint64(0), qint64(Duration)}));
        QCOMPARE(pause.count(), 1);
        QCOMPARE(moved.count(), 0);
    }

    void handleDragShowsTheFrame_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("plays");
        QTest::newRow("stopped player starts") << 0 << 1;
        QTest::newRow("playing") << 1 << 0;
        QTest::newRow("paused") << 2 << 0;
    }
    void handleDragShowsTheFrame()
    {
        QFETCH(int, state);
        QFETCH(int, plays);
        const auto slider = makeSlider();
        QVERIFY(slider);
        slider->updateTrimPos(state);
        QSignalSpy range(slider.get(), &TrimSlider::trimmedRange);
        QSignalSpy play(slider.get(), &TrimSlider::play);
        QSignalSpy pause(slider.get(), &TrimSlider::pause);
        QSignalSpy moved(slider.get(), &QSlider::sliderMoved);

        dragHandle(slider->leftHandle(), 100);
        QCOMPARE(range.count(), 1);
        QCOMPARE(range.at(0), (QVariantList{qint64(0), qint64(Duration)}));
        QCOMPARE(play.count(), plays);
        QCOMPARE(pause.count(), 1);
        QCOMPARE(pause.at(0).at(0).toBool(), true);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.at(0).at(0).toInt(), valueAt(*slider, 100));
        QCOMPARE(slider->value(), valueAt(*slider, 100));

        dragHandle(slider->rightHandle(), -85);
        QCOMPARE(moved.count(), 2);
        QCOMPARE(moved.at(1).at(0).toInt(), valueAt(*slider, upperBound(*slider)));
    }

    void updateTrimmedRangeReportsTheHandles()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        QSignalSpy range(slider.get(), &TrimSlider::trimmedRange);
        slider->updateTrimmedRange();
        QCOMPARE(range.takeFirst(), (QVariantList{qint64(0), qint64(Duration)}));

        trimTo(*slider, 100, 300);
        slider->updateTrimmedRange();
        QCOMPARE(range.last(), (QVariantList{qint64(valueAt(*slider, 100)),
                                             qint64(valueAt(*slider, upperBound(*slider)))}));
    }

    void beforeTrimModeNothingTouchesHandles()
    {
        TrimSlider slider(Qt::Horizontal);
        slider.resize(Width, 30);
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        slider.setRange(0, Duration);
        QSignalSpy range(&slider, &TrimSlider::trimmedRange);
        slider.updateTrimmedRange();
        QCOMPARE(range.count(), 1);
        QCOMPARE(range.at(0), (QVariantList{qint64(0), qint64(Duration)}));
        slider.resetTrim();
        slider.updateTrimPos(1);
        slider.setValueTrim(1234);
        QCOMPARE(slider.value(), 1234);
        slider.repaint();
        QVERIFY(!slider.isTrimmed());
    }

    void pressOutsideTheKeptStretchDoesNothing()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        trimTo(*slider, 100, 300);
        QVERIFY(slider->isTrimmed());
        slider->setValue(valueAt(*slider, 150));
        const int before = slider->value();
        QSignalSpy moved(slider.get(), &QSlider::sliderMoved);
        const int lw = slider->leftHandle()->width();
        const int upper = upperBound(*slider);

        press(*slider, 100 + lw);                // p = L
        press(*slider, 50);                      // left of the left handle
        press(*slider, upper + 2 * lw + 1);      // beyond the bound by more than a handle width
        QCOMPARE(slider->value(), before);
        QCOMPARE(moved.count(), 0);

        // Between the bound and that limit: the value of the bound.
        press(*slider, upper + lw + 5);
        QCOMPARE(slider->value(), valueAt(*slider, upper));
        QCOMPARE(moved.count(), 1);

        // Inside: where the press is.
        press(*slider, 200 + lw);
        QCOMPARE(slider->value(), valueAt(*slider, 200));
        QCOMPARE(moved.count(), 2);
    }

    void pressOnTheGrooveInTrimModeClamps()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        QSignalSpy moved(slider.get(), &QSlider::sliderMoved);
        press(*slider, Width - 16);
        QCOMPARE(slider->value(), Duration);
        QCOMPARE(moved.count(), 1);
        press(*slider, 16 + 100);
        QCOMPARE(slider->value(), valueAt(*slider, 101));
    }

    void positionReportsWaitWhilePausedInARange()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        slider->setValueTrim(100);
        QCOMPARE(slider->value(), 100);
        trimTo(*slider, 100, 300);
        const int held = slider->value();

        QSignalSpy range(slider.get(), &TrimSlider::trimmedRange);
        slider->updateTrimPos(2);
        slider->setValueTrim(held + 1000);
        QCOMPARE(slider->value(), held);
        QCOMPARE(range.count(), 0);

        // Playing: the player's range shrinks to the stretch, and positions move the slider.
        slider->updateTrimPos(1);
        QCOMPARE(range.count(), 1);
        QCOMPARE(range.at(0), (QVariantList{qint64(valueAt(*slider, 100)),
                                            qint64(valueAt(*slider, upperBound(*slider)))}));
        slider->setValueTrim(held + 1000);
        QCOMPARE(slider->value(), held + 1000);

        slider->updateTrimPos(0);
        slider->setValueTrim(held + 500);
        QCOMPARE(slider->value(), held + 500);
    }

    void rangeBeforeTheFirstResizeIsNotTaken()
    {
        TrimSlider slider(Qt::Horizontal);
        slider.resize(Width, 30);
        slider.setRange(0, Duration);
        slider.initTrimSlider();
        slider.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slider));
        // The copies still span 0..1: the middle of the groove maps to 0 or 1.
        press(slider, Width / 2);
        QVERIFY(slider.value() <= 1);

        slider.setRange(0, 2 * Duration);
        press(slider, Width / 2);
        QVERIFY(slider.value() > Duration / 2);
    }

    void resizeResetsTheRange()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        QSignalSpy trimmed(slider.get(), &TrimSlider::trimmed);
        trimTo(*slider, 100, 300);
        QCOMPARE(trimmed.count(), 1);
        slider->resize(Width + 100, 30);
        QCoreApplication::processEvents();
        QCOMPARE(slider->leftHandle()->pos(), QPoint(0, 0));
        QCOMPARE(slider->rightHandle()->pos(), QPoint(Width + 100 - 15, 0));
        slider->repaint();
        QCOMPARE(trimmed.count(), 2);
        QCOMPARE(trimmed.at(1).at(0).toBool(), false);
        QVERIFY(!slider->isTrimmed());
    }

    void wheelIsPassedOn()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        slider->setValue(5000);
        QWheelEvent wheel(QPointF(200, 15), QPointF(200, 15), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        wheel.setAccepted(true);
        QApplication::sendEvent(slider.get(), &wheel);
        QVERIFY(!wheel.isAccepted());
        QCOMPARE(slider->value(), 5000);
    }

    void paintAnnouncesTheRange()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        QSignalSpy trimmed(slider.get(), &TrimSlider::trimmed);
        dragHandle(slider->leftHandle(), 60);
        QCOMPARE(trimmed.count(), 0);
        slider->repaint();
        QCOMPARE(trimmed.count(), 1);
        QCOMPARE(trimmed.at(0).at(0).toBool(), true);
        QVERIFY(slider->isTrimmed());
        QTRY_COMPARE(slider->styleSheet(), TrimSlider::trimmedStyleSheet());
        slider->repaint();
        QCOMPARE(trimmed.count(), 1);

        slider->resetTrim();
        slider->repaint();
        QCOMPARE(trimmed.count(), 2);
        QCOMPARE(trimmed.at(1).at(0).toBool(), false);
        QTRY_COMPARE(slider->styleSheet(), TrimSlider::untrimmedStyleSheet());
    }

    void positionDragStaysInTheStretch()
    {
        const auto slider = makeSlider();
        QVERIFY(slider);
        trimTo(*slider, 100, 300);
        // Grab the position handle and pull it far left and far right.
        slider->setValue(valueAt(*slider, 200));
        const int len = slider->positionHandleLength();
        const QPoint grip(15 + 200 + len / 2, 15);
        QTest::mousePress(slider.get(), Qt::LeftButton, {}, grip);
        QVERIFY(slider->isSliderDown());
        QMouseEvent farLeft(QEvent::MouseMove, QPointF(5, 15), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider.get(), &farLeft);
        const int leftmost = slider->value();
        QMouseEvent farRight(QEvent::MouseMove, QPointF(Width - 5, 15), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
        QApplication::sendEvent(slider.get(), &farRight);
        const int rightmost = slider->value();
        QTest::mouseRelease(slider.get(), Qt::LeftButton, {}, QPoint(Width - 5, 15));
        QVERIFY2(leftmost >= valueAt(*slider, 100) - 30, qPrintable(QString::number(leftmost)));
        QVERIFY2(rightmost <= valueAt(*slider, upperBound(*slider)) + 30, qPrintable(QString::number(rightmost)));
        QVERIFY(leftmost < rightmost);
    }

    void pictures()
    {
        const auto untrimmedStrip = makeStrip();
        QVERIFY(untrimmedStrip);
        QCOMPARE(untrimmedStrip->slider->width(), Width);
        untrimmedStrip->slider->setValue(2000);
        const QImage untrimmed = picture(*untrimmedStrip, QStringLiteral("trimslider_untrimmed"));
        QVERIFY(!untrimmed.isNull());

        const auto strip = makeStrip();
        QVERIFY(strip);
        TrimSlider& slider = *strip->slider;
        trimTo(slider, 90, 290);
        slider.setValue(valueAt(slider, 150));
        QTRY_COMPARE(slider.styleSheet(), TrimSlider::trimmedStyleSheet());
        const QImage trimmed = picture(*strip, QStringLiteral("trimslider_trimmed"));
        QVERIFY(!trimmed.isNull());
        // The band between the handles is the accent colour; the groove outside them is gone.
        const qreal ratio = trimmed.devicePixelRatio();
        const auto pixel = [&](int x, int y) {
            return trimmed.pixelColor(qRound((10 + x) * ratio), qRound((10 + y) * ratio));
        };
        QCOMPARE(pixel(250, 15), UiPalette::selectionColor);
        QCOMPARE(pixel(50, 15), QColor(0x25364a));
        QCOMPARE(pixel(350, 15), QColor(0x25364a));
    }
};

TOVI_TEST_MAIN(TestTrimSlider)
#include "tst_trimslider.moc"
