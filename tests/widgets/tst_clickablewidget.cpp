#include "TestSupport.h"

#include "widgets/ClickableWidget.h"
#include "widgets/UiMetrics.h"
#include "widgets/VerticalLabel.h"

#include <QSignalSpy>

namespace {

void sendEnter(QWidget* widget)
{
    QEvent event(QEvent::Enter);
    QCoreApplication::sendEvent(widget, &event);
}

void sendLeave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class TestClickableWidget : public QObject
{
    Q_OBJECT
private slots:
    void clicks_data()
    {
        QTest::addColumn<bool>("entered");
        QTest::addColumn<int>("buttonValue");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<int>("clicks");

        QTest::newRow("left inside after enter") << true << int(Qt::LeftButton) << QPoint(10, 10) << 1;
        QTest::newRow("released outside") << true << int(Qt::LeftButton) << QPoint(60, 10) << 0;
        QTest::newRow("right button") << true << int(Qt::RightButton) << QPoint(10, 10) << 0;
        QTest::newRow("never entered") << false << int(Qt::LeftButton) << QPoint(10, 10) << 0;
    }

    void clicks()
    {
        QFETCH(bool, entered);
        QFETCH(int, buttonValue);
        QFETCH(QPoint, releaseAt);
        QFETCH(int, clicks);
        const auto button = Qt::MouseButton(buttonValue);

        ClickableWidget widget;
        widget.resize(60, 20);
        QSignalSpy clicked(&widget, &ClickableWidget::clicked);
        if (entered)
            sendEnter(&widget);
        QTest::mousePress(&widget, button, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(&widget, button, Qt::NoModifier, releaseAt);

        QCOMPARE(clicked.count(), clicks);
    }

    void secondClickNeedsANewEnter()
    {
        ClickableWidget widget;
        widget.resize(60, 20);
        QSignalSpy clicked(&widget, &ClickableWidget::clicked);
        sendEnter(&widget);
        QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(clicked.count(), 1);

        sendLeave(&widget);
        sendEnter(&widget);
        QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(clicked.count(), 2);
    }

    void coloursFollowHoverAndClickable()
    {
        ClickableWidget widget;
        QVERIFY(widget.styleSheet().isEmpty());
        QCOMPARE(widget.cursor().shape(), Qt::PointingHandCursor);

        widget.setBackgroundColor(Qt::red);
        QCOMPARE(widget.styleSheet(), QStringLiteral("background-color: #ffff0000; ; "));
        sendEnter(&widget);
        QCOMPARE(widget.styleSheet(), QStringLiteral("background-color: #ffececec; ; "));

        widget.setClickable(false);
        QCOMPARE(widget.styleSheet(), QStringLiteral("background-color: #ffff0000; ; "));
        QCOMPARE(widget.cursor().shape(), Qt::ArrowCursor);
        sendLeave(&widget);
        sendEnter(&widget);
        QCOMPARE(widget.styleSheet(), QStringLiteral("background-color: #ffff0000; ; "));

        QSignalSpy clicked(&widget, &ClickableWidget::clicked);
        QTest::mouseClick(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        QCOMPARE(clicked.count(), 0);
    }

    void paintsItsStyleSheetBackground()
    {
        ClickableWidget widget;
        widget.resize(30, 20);
        widget.setBackgroundColor(QColor(0x1660a1));
        const QImage image = widget.grab().toImage();
        QCOMPARE(image.pixelColor(15, 10), QColor(0x1660a1));
    }

    void verticalLabelSizesAreTransposed()
    {
        VerticalLabel label(QStringLiteral("Some task text"));
        const QSize horizontal = label.sizeHint();
        const QSize horizontalMinimum = label.minimumSizeHint();
        label.setOrientation(Qt::Vertical);
        QCOMPARE(label.orientation(), Qt::Vertical);
        QCOMPARE(label.sizeHint(), horizontal.transposed());
        QCOMPARE(label.minimumSizeHint(), horizontalMinimum.transposed());
    }

    void verticalLabelPaintsTopToBottom()
    {
        VerticalLabel label;
        label.setText(QStringLiteral("MMMMMMMM"));
        label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label.setStyleSheet(QStringLiteral("VerticalLabel { color: black; background: white; }"));
        label.setOrientation(Qt::Vertical);
        label.resize(20, 100);
        const QImage image = label.grab().toImage();

        // Turned clockwise with top-left alignment, the text hugs the right edge and runs down.
        auto darkIn = [&](const QRect& area) {
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (qGray(image.pixel(x, y)) < 128)
                        return true;
            return false;
        };
        QVERIFY(darkIn(QRect(10, 0, 10, 30)));
        QVERIFY(darkIn(QRect(10, 50, 10, 20)));
        QVERIFY(!darkIn(QRect(0, 0, 3, 100)));
    }
};

TOVI_TEST_MAIN(TestClickableWidget)
#include "tst_clickablewidget.moc"
