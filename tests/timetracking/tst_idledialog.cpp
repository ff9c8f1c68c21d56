#include "TestSupport.h"

#include "kits/RoundProgressBar.h"
#include "timetracking/Clock.h"
#include "timetracking/IdleDialog.h"
#include "widgets/UiMetrics.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

// The ring runs on a ManualClock, so the dialog's minute passes in a few real polls.
class TestIdleDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<ManualClock> m_clock;

    static RoundProgressBar* ring(IdleDialog& dialog)
    {
        return dialog.findChild<RoundProgressBar*>(QStringLiteral("roundBar"));
    }

    // Moves the clock on and waits for the dialog's next reading of it.
    bool advanceAndShow(IdleDialog& dialog, qint64 ms, int expectedSeconds)
    {
        m_clock->advance(ms);
        return tovi::test::waitFor([&] { return dialog.secondsElapsed() == expectedSeconds; }, 3000);
    }

private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
    }

    void init()
    {
        m_clock = std::make_unique<ManualClock>();
        Clock::setInstance(m_clock.get());
    }

    void cleanup()
    {
        Clock::setInstance(nullptr);
        m_clock.reset();
    }

    void formAsBuilt()
    {
        IdleDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Idle"));
        QVERIFY(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Are you working?"));
        auto* yes = dialog.findChild<QPushButton*>(QStringLiteral("yesButton"));
        auto* no = dialog.findChild<QPushButton*>(QStringLiteral("noButton"));
        QCOMPARE(yes->text(), QStringLiteral("Yes"));
        QCOMPARE(no->text(), QStringLiteral("No"));
        QCOMPARE(yes->minimumWidth(), 70);
        QCOMPARE(yes->cursor().shape(), Qt::PointingHandCursor);

        RoundProgressBar* bar = ring(dialog);
        QVERIFY(bar);
        QCOMPARE(bar->minimum(), 0.0);
        QCOMPARE(bar->maximum(), 60.0);
        QCOMPARE(bar->value(), 0.0);
        QCOMPARE(bar->valueText(), QStringLiteral("0"));
        QCOMPARE(bar->size(), QSize(80, 80));
    }

    // No answer: the ring follows the clock second by second and the 60th second answers No.
    void minuteRunsOutAsNo()
    {
        IdleDialog dialog;
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.show();

        QVERIFY(advanceAndShow(dialog, 1000, 1));
        QCOMPARE(ring(dialog)->valueText(), QStringLiteral("1"));
        // Part of a second shows nothing new.
        m_clock->advance(999);
        QTest::qWait(600);
        QCOMPARE(dialog.secondsElapsed(), 1);
        QVERIFY(advanceAndShow(dialog, 1, 2));
        QVERIFY(advanceAndShow(dialog, 57'999, 59));
        QTest::qWait(600);
        QVERIFY(dialog.isVisible());
        QCOMPARE(rejected.count(), 0);

        QVERIFY(advanceAndShow(dialog, 1, 60));
        QCOMPARE(ring(dialog)->valueText(), QStringLiteral("60"));
        QCOMPARE(rejected.count(), 1);
        QCOMPARE(accepted.count(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    // A sleeping machine stops the monotonic clock, and with it the question's minute.
    void sleepDoesNotCount()
    {
        IdleDialog dialog;
        dialog.show();
        m_clock->suspend(10 * 60 * 1000);
        QVERIFY(advanceAndShow(dialog, 5000, 5));
        QVERIFY(dialog.isVisible());
    }

    void answers_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::newRow("Yes") << "yes" << int(QDialog::Accepted);
        QTest::newRow("No") << "no" << int(QDialog::Rejected);
        QTest::newRow("Escape means Yes") << "escape" << int(QDialog::Accepted);
        QTest::newRow("closing means Yes") << "close" << int(QDialog::Accepted);
        QTest::newRow("timer stopped elsewhere") << "accept" << int(QDialog::Accepted);
        QTest::newRow("Enter presses the focused Yes") << "enter" << int(QDialog::Accepted);
    }
    void answers()
    {
        QFETCH(QString, action);
        QFETCH(int, result);
        IdleDialog dialog;
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(advanceAndShow(dialog, 12'000, 12));

        if (action == "yes")
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("yesButton")), Qt::LeftButton);
        else if (action == "no")
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("noButton")), Qt::LeftButton);
        else if (action == "escape")
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else if (action == "close")
            QVERIFY(dialog.close());
        else if (action == "accept")
            dialog.accept();
        else if (action == "enter") {
            QTest::keyClick(dialog.findChild<QPushButton*>(QStringLiteral("yesButton")), Qt::Key_Return);
        }

        QCOMPARE(accepted.count(), result == QDialog::Accepted ? 1 : 0);
        QCOMPARE(rejected.count(), result == QDialog::Rejected ? 1 : 0);
        QCOMPARE(dialog.result(), result);
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.isAnswered());

        // The answer stands: the rest of the minute, the work timer stopping afterwards, or the
        // owner closing the hidden dialog change nothing.
        m_clock->advance(120'000);
        QTest::qWait(600);
        dialog.accept();
        dialog.reject();
        dialog.close();
        QCOMPARE(accepted.count() + rejected.count(), 1);
        QCOMPARE(dialog.result(), result);
        QVERIFY(dialog.secondsElapsed() < 60);
    }

    void picture()
    {
        // Drawn as the program shows it: its style sheet and fonts.
        tovi::test::ProgramLook look;
        IdleDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(advanceAndShow(dialog, 23'000, 23));
        const QImage image = dialog.grab().toImage();

        // The arc runs clockwise from twelve o'clock: blue at the top and on the right (23 of 60
        // seconds reach past three o'clock), not on the left.
        RoundProgressBar* bar = ring(dialog);
        const QPoint origin = bar->mapTo(&dialog, QPoint(0, 0));
        const qreal ratio = image.devicePixelRatio();
        auto pixel = [&](int x, int y) {
            return image.pixelColor(QPoint(qRound((origin.x() + x) * ratio), qRound((origin.y() + y) * ratio)));
        };
        const QColor blue(0x2567c0);
        QCOMPARE(pixel(40 + 2, 5), blue);      // just right of the top
        QCOMPARE(pixel(75, 40), blue);         // three o'clock
        QVERIFY(pixel(5, 40) != blue);         // nine o'clock: not reached yet
        QCOMPARE(pixel(0, 0), QColor(Qt::white));

        const QString path = QStringLiteral(TOVI_BINARY_DIR "/idledialog.png");
        QFile::remove(path);
        QVERIFY(image.save(path));
        qInfo() << "idle dialog:" << path;
    }
};

TOVI_TEST_MAIN(TestIdleDialog)
#include "tst_idledialog.moc"
