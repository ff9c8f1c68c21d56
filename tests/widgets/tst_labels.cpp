#include "TestSupport.h"

#include "core/ScreenUtils.h"
#include "kits/WaitingSpinnerWidget.h"
#include "widgets/AnimatedLabel.h"
#include "widgets/ButtonLabel.h"
#include "widgets/CountdownWidget.h"
#include "widgets/LinkLabel.h"
#include "widgets/UiMetrics.h"

#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>

namespace {

void sendEnter(QWidget* widget)
{
    QEvent event(QEvent::Enter);
    QApplication::sendEvent(widget, &event);
}

void sendLeave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// Filled bars of a grabbed countdown: sampled at the middle of each bar.
int paintedBars(CountdownWidget& countdown)
{
    const QImage image = countdown.grab().toImage();
    const int gap = UiMetrics::size(2);
    const int barWidth = (countdown.width() - 2 * gap) / 3;
    int bars = 0;
    for (int i = 0; i < 3; ++i) {
        const QColor c = image.pixelColor(i * (barWidth + gap) + barWidth / 2, image.height() / 2);
        if (c == QColor(0xc7c7c7))
            ++bars;
    }
    return bars;
}

} // namespace

class LabelsTest : public QObject
{
    Q_OBJECT
private slots:
    void clickOnRelease_data();
    void clickOnRelease();
    void linkHover();
    void buttonHoverStyle();
    void buttonSpinnerKeepsText();
    void buttonSpinnerSize_data();
    void buttonSpinnerSize();
    void countdownTicksAndPaints();
    void noticeGeometry_data();
    void noticeGeometry();
    void noticeCountdownThenLeaves();
    void noticeRollsDownAndUp();
    void noticeStaysWithNegativeDisplay();
    void hiddenCountdownKeepsInterval();
    void rendersWidgets();
};

void LabelsTest::clickOnRelease_data()
{
    QTest::addColumn<bool>("buttonLabel");
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<int>("clicks");
    const QPoint inside(10, 10);
    const QPoint outside(500, 10);
    for (bool buttonLabel : {false, true}) {
        const char* name = buttonLabel ? "button" : "link";
        QTest::addRow("%s left inside", name) << buttonLabel << int(Qt::LeftButton) << inside << 1;
        QTest::addRow("%s right inside", name) << buttonLabel << int(Qt::RightButton) << inside << 1;
        QTest::addRow("%s middle inside", name) << buttonLabel << int(Qt::MiddleButton) << inside << 1;
        QTest::addRow("%s left outside", name) << buttonLabel << int(Qt::LeftButton) << outside << 0;
        QTest::addRow("%s released left of it", name)
            << buttonLabel << int(Qt::LeftButton) << QPoint(-1, 10) << 0;
    }
}

void LabelsTest::clickOnRelease()
{
    QFETCH(bool, buttonLabel);
    QFETCH(int, button);
    QFETCH(QPoint, releaseAt);
    QFETCH(int, clicks);

    LinkLabel link;
    ButtonLabel buttonWidget;
    QLabel* label = buttonLabel ? static_cast<QLabel*>(&buttonWidget) : &link;
    label->resize(100, 30);
    label->show();
    QSignalSpy spy(label, SIGNAL(clicked()));

    QTest::mousePress(label, Qt::MouseButton(button), {}, QPoint(10, 10));
    QTest::mouseRelease(label, Qt::MouseButton(button), {}, releaseAt);
    QCOMPARE(spy.count(), clicks);

    // A release without a press before it is no click.
    QTest::mouseRelease(label, Qt::MouseButton(button), {}, QPoint(10, 10));
    QCOMPARE(spy.count(), clicks);
}

void LabelsTest::linkHover()
{
    LinkLabel link;
    link.setText(QStringLiteral("Forgot password?"));
    QCOMPARE(link.cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(!link.font().underline());
    QCOMPARE(link.styleSheet(), QStringLiteral("color: #ff7ea8e8"));

    sendEnter(&link);
    QVERIFY(link.font().underline());
    QCOMPARE(link.styleSheet(), QStringLiteral("color: #ff90b0e0"));
    sendLeave(&link);
    QVERIFY(!link.font().underline());
    QCOMPARE(link.styleSheet(), QStringLiteral("color: #ff7ea8e8"));

    link.setEnabled(false);
    sendEnter(&link);
    QVERIFY(!link.font().underline());
    QCOMPARE(link.styleSheet(), QStringLiteral("color: #ff7ea8e8"));
}

void LabelsTest::buttonHoverStyle()
{
    ButtonLabel button;
    const QString style = QStringLiteral("color: white; background-color: %1; border-radius: %2px;");
    const QString normal = style.arg(QStringLiteral("#ff588bd6")).arg(UiMetrics::cornerRadius);
    const QString hover = style.arg(QStringLiteral("#ff7494c3")).arg(UiMetrics::cornerRadius);
    QCOMPARE(button.styleSheet(), normal);
    QCOMPARE(button.alignment(), Qt::AlignCenter);
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);

    sendEnter(&button);
    QCOMPARE(button.styleSheet(), hover);
    sendLeave(&button);
    QCOMPARE(button.styleSheet(), normal);

    button.setEnabled(false);
    sendEnter(&button);
    QCOMPARE(button.styleSheet(), normal);
}

void LabelsTest::buttonSpinnerKeepsText()
{
    ButtonLabel button;
    button.resize(135, 42);
    button.show();
    button.setText(QStringLiteral("Login"));

    button.startSpinner();
    QVERIFY(button.text().isEmpty());
    QVERIFY(button.spinner()->isSpinning());
    QVERIFY(!button.isEnabled());
    QSignalSpy spy(&button, &ButtonLabel::clicked);
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(spy.count(), 0); // a busy button takes no second click

    button.stopSpinner();
    QCOMPARE(button.text(), QStringLiteral("Login"));
    QVERIFY(!button.spinner()->isSpinning());
    QVERIFY(button.isEnabled());

    // Text set past the slot is not kept.
    button.QLabel::setText(QStringLiteral("Wait"));
    button.startSpinner();
    button.stopSpinner();
    QCOMPARE(button.text(), QStringLiteral("Login"));

    // Stopping a button that never spun makes its spinner and shows the kept text.
    ButtonLabel fresh;
    fresh.setText(QStringLiteral("Send"));
    fresh.QLabel::setText(QString());
    fresh.stopSpinner();
    QVERIFY(fresh.spinner());
    QVERIFY(!fresh.spinner()->isSpinning());
    QCOMPARE(fresh.text(), QStringLiteral("Send"));
}

void LabelsTest::buttonSpinnerSize_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("innerRadius");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<int>("lineWidth");
    QTest::newRow("42") << 42 << 6 << 6 << 1;
    QTest::newRow("70") << 70 << 10 << 10 << 2;
    QTest::newRow("20") << 20 << 2 << 3 << 1;
    QTest::newRow("140") << 140 << 20 << 20 << 4;
}

void LabelsTest::buttonSpinnerSize()
{
    QFETCH(int, height);
    QFETCH(int, innerRadius);
    QFETCH(int, lineLength);
    QFETCH(int, lineWidth);

    ButtonLabel button;
    button.resize(200, height);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    WaitingSpinnerWidget* spinner = button.spinner();
    QVERIFY(spinner);
    QCOMPARE(spinner->innerRadius(), innerRadius);
    QCOMPARE(spinner->lineLength(), lineLength);
    QCOMPARE(spinner->lineWidth(), lineWidth);
    button.startSpinner();
    const int side = 2 * (innerRadius + lineLength);
    QCOMPARE(spinner->geometry(),
             QRect((200 - side) / 2, (height - side) / 2, side, side));
}

void LabelsTest::countdownTicksAndPaints()
{
    CountdownWidget countdown;
    QCOMPARE(countdown.size(), QSize(3 * UiMetrics::size(5) + 2 * UiMetrics::size(2),
                                     UiMetrics::size(10)));
    QCOMPARE(countdown.remaining(), 3);
    QCOMPARE(paintedBars(countdown), 3);

    countdown.setInterval(15);
    countdown.restart();
    QList<int> seen{countdown.remaining()};
    QVERIFY(tovi::test::waitFor([&] {
        const int remaining = countdown.remaining();
        if (remaining != seen.last()) {
            seen << remaining;
            // grab() paints without running the event loop, so the count cannot move under it.
            if (paintedBars(countdown) != remaining)
                return true;
        }
        return remaining == 0;
    }));
    QCOMPARE(seen, (QList<int>{3, 2, 1, 0}));
    QVERIFY(!countdown.isCounting());
    QCOMPARE(paintedBars(countdown), 0);

    // Bars vanish from the right.
    countdown.setInterval(60000);
    countdown.restart();
    QCOMPARE(paintedBars(countdown), 3);
}

void LabelsTest::noticeGeometry_data()
{
    QTest::addColumn<bool>("countdown");
    QTest::newRow("text only") << false;
    QTest::newRow("with countdown") << true;
}

void LabelsTest::noticeGeometry()
{
    QFETCH(bool, countdown);
    QWidget desktop;
    desktop.setGeometry(ScreenUtils::virtualDesktopRect());
    AnimatedLabel notice(&desktop);
    notice.setText(QStringLiteral("Screenshot copied to the clipboard"));
    notice.setTimings(0, 5000, 0, countdown);
    QScreen* screen = QGuiApplication::primaryScreen();
    notice.setScreen(screen);

    QFont font = QApplication::font();
    font.setPixelSize(UiMetrics::size(14));
    const QRect text = QFontMetrics(font).boundingRect(notice.text());
    int width = text.width() + 2 * UiMetrics::size(15);
    if (countdown)
        width += 3 * UiMetrics::size(5) + 2 * UiMetrics::size(2) + UiMetrics::size(15);
    const int height = int(UiMetrics::size(15) + text.height()
                           + screen->devicePixelRatio() * UiMetrics::size(2));
    QCOMPARE(notice.size(), QSize(width, height));

    const QRect screenRect = screen->geometry();
    const QRect up(screenRect.left() + (screenRect.width() - width) / 2,
                   screenRect.top() + UiMetrics::size(5), width, height);
    QCOMPARE(notice.rollDownAnimation()->startValue().toRect(), up);
    QCOMPARE(notice.rollDownAnimation()->endValue().toRect(), up.translated(0, UiMetrics::size(5)));
    QCOMPARE(notice.rollUpAnimation()->startValue().toRect(), up.translated(0, UiMetrics::size(5)));
    QCOMPARE(notice.rollUpAnimation()->endValue().toRect(), up);
    QCOMPARE(notice.countdown()->isVisibleTo(&notice), countdown);
    QCOMPARE(notice.testAttribute(Qt::WA_TransparentForMouseEvents), true);

    // No screen: nothing changes.
    notice.setScreen(nullptr);
    QCOMPARE(notice.size(), QSize(width, height));
}

void LabelsTest::noticeCountdownThenLeaves()
{
    // The capture overlay's sequence, on a shorter clock: one bar less every quarter.
    QWidget desktop;
    desktop.setGeometry(ScreenUtils::virtualDesktopRect());
    desktop.show();
    AnimatedLabel notice(&desktop);
    notice.stop();
    notice.setText(QStringLiteral("Copied"));
    notice.setTimings(0, 800, 0, true);
    QCOMPARE(notice.countdown()->interval(), 200);
    QCOMPARE(notice.displayTimer().interval(), 800);
    notice.setScreen(QGuiApplication::primaryScreen());

    notice.start();
    QVERIFY(notice.isVisible());
    QCOMPARE(notice.countdown()->remaining(), 3);
    QVERIFY(notice.countdown()->isCounting());
    QVERIFY(notice.displayTimer().isActive());

    QList<int> seen{3};
    bool visibleAtZero = false;
    QVERIFY(tovi::test::waitFor([&] {
        const int remaining = notice.countdown()->remaining();
        if (remaining != seen.last()) {
            seen << remaining;
            if (remaining == 0)
                visibleAtZero = notice.isVisible();
        }
        return !notice.isVisible();
    }));
    QCOMPARE(seen, (QList<int>{3, 2, 1, 0}));
    QVERIFY(visibleAtZero);
    QVERIFY(!notice.displayTimer().isActive());
}

void LabelsTest::noticeRollsDownAndUp()
{
    QWidget desktop;
    desktop.setGeometry(ScreenUtils::virtualDesktopRect());
    desktop.show();
    AnimatedLabel notice(&desktop);
    notice.setText(QStringLiteral("Saved"));
    notice.setTimings(40, 60000, 40, false);
    notice.setScreen(QGuiApplication::primaryScreen());
    const QRect up = notice.rollDownAnimation()->startValue().toRect();

    notice.start();
    QVERIFY(tovi::test::waitFor([&] { return notice.displayTimer().isActive(); }));
    QCOMPARE(notice.geometry(), up.translated(0, UiMetrics::size(5)));

    // rollDown keeps it down for another display time; stop hides it at once.
    notice.rollDown();
    QVERIFY(notice.displayTimer().isActive());
    notice.stop();
    QVERIFY(!notice.isVisible());
    QVERIFY(!notice.displayTimer().isActive());
    notice.rollDown();
    QVERIFY(!notice.displayTimer().isActive());

    // A short stay rolls it back up and hides it.
    notice.setTimings(40, 30, 40, false);
    notice.start();
    QVERIFY(tovi::test::waitFor([&] {
        return notice.rollUpAnimation()->state() == QAbstractAnimation::Running;
    }));
    QVERIFY(tovi::test::waitFor([&] { return !notice.isVisible(); }));
    QCOMPARE(notice.geometry(), up);
}

void LabelsTest::noticeStaysWithNegativeDisplay()
{
    QWidget desktop;
    desktop.setGeometry(ScreenUtils::virtualDesktopRect());
    desktop.show();
    AnimatedLabel notice(&desktop);
    notice.setText(QStringLiteral("Recording"));
    notice.setTimings(0, 30, 0, false);
    notice.setTimings(0, -1, 0, false);
    QCOMPARE(notice.displayTimer().interval(), 30); // a negative time leaves it as it was
    notice.setScreen(QGuiApplication::primaryScreen());

    notice.start();
    QVERIFY(tovi::test::waitFor([&] { return !notice.displayTimer().isActive(); }));
    QTest::qWait(60);
    QVERIFY(notice.isVisible());
    QCOMPARE(notice.rollUpAnimation()->state(), QAbstractAnimation::Stopped);
    notice.stop();
    QVERIFY(!notice.isVisible());
}

void LabelsTest::hiddenCountdownKeepsInterval()
{
    AnimatedLabel notice;
    notice.setText(QStringLiteral("Copied"));
    notice.setTimings(0, 4000, 0, true);
    notice.setTimings(0, 800, 0, false);
    QCOMPARE(notice.countdown()->interval(), 1000);
    QVERIFY(!notice.countdown()->isVisibleTo(&notice));
}

void LabelsTest::rendersWidgets()
{
    // Drawn as the program shows it: its style sheet and fonts.
    tovi::test::ProgramLook look;
    QWidget panel;
    QPalette palette = panel.palette();
    palette.setColor(QPalette::Window, QColor(0xf0f0f0));
    panel.setPalette(palette);
    panel.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&panel);
    auto* link = new LinkLabel;
    link->setText(QStringLiteral("Forgot password?"));
    auto* hovered = new LinkLabel;
    hovered->setText(QStringLiteral("Hovered link"));
    sendEnter(hovered);
    auto* button = new ButtonLabel;
    button->setText(QStringLiteral("Login"));
    button->setFixedSize(UiMetrics::size(135), UiMetrics::size(42));
    auto* busy = new ButtonLabel;
    busy->setText(QStringLiteral("Login"));
    busy->setFixedSize(UiMetrics::size(135), UiMetrics::size(42));
    auto* row = new QHBoxLayout;
    row->addWidget(button);
    row->addWidget(busy);
    column->addWidget(link);
    column->addWidget(hovered);
    column->addLayout(row);
    auto* noticeArea = new QWidget;
    noticeArea->setFixedSize(420, 60);
    column->addWidget(noticeArea);
    auto* notice = new AnimatedLabel(noticeArea);
    notice->setText(QStringLiteral("Screenshot copied to the clipboard"));
    notice->setTimings(0, 60000, 0, true);
    notice->setScreen(QGuiApplication::primaryScreen());
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    busy->startSpinner();
    notice->start();
    notice->move(10, 5);
    QTest::qWait(150);

    const QImage image = panel.grab().toImage();
    const QString dir = QStringLiteral(TOVI_BINARY_DIR "/test-output");
    QDir().mkpath(dir);
    QVERIFY(image.save(dir + QStringLiteral("/labels.png")));

    // Filled button face in its colour, the notice's dark body.
    const QPoint buttonCorner = button->mapTo(&panel, QPoint(8, button->height() / 2));
    QCOMPARE(image.pixelColor(buttonCorner), QColor(0x588bd6));
    const QPoint noticeInside = notice->mapTo(&panel, QPoint(4, notice->height() / 2));
    QVERIFY(image.pixelColor(noticeInside).lightness() < 60);
}

TOVI_TEST_MAIN(LabelsTest)
#include "tst_labels.moc"
