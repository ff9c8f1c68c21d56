#include "TestSupport.h"

#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "timetracking/CursorPosBuffer.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"

#include <QScreen>
#include <QSignalSpy>
#include <cmath>

namespace {

// The worker's signals as the hook thread would send them. Mouse reports reach the tracker
// through its queue, so each is followed by a turn of the event loop.
UiohookWorker* worker() { return UiohookWorker::instance(); }
KeyMouseEventsTracker* tracker() { return KeyMouseEventsTracker::instance(); }

void move(const QPoint& point)
{
    emit worker()->mouseMoved(point);
    QCoreApplication::processEvents();
}

void wheel(bool isBlock, int roll)
{
    emit worker()->mouseWheel(QPoint(50, 50), isBlock, 3, roll);
    QCoreApplication::processEvents();
}

double dpmm()
{
    const QRect rect = ScreenUtils::screenRectAt(QPoint(10, 10));
    const QSizeF mm = ScreenUtils::physicalSizeAt(QPoint(10, 10));
    return (rect.width() / mm.width() + rect.height() / mm.height()) * 0.5;
}

double diagonal()
{
    const QRect rect = ScreenUtils::screenRectAt(QPoint(10, 10));
    return qMin(rect.width(), rect.height()) * 1.4142135623730951;
}

QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& text) { g_messages << text; }

} // namespace

class TestActivityMeasures : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ScreenUtils::updateScreensCache(); }

    void init() { Globals::instance().setTimerStarted(true); }
    void cleanup() { Globals::instance().setTimerStarted(false); }

    void cursorTravelInMillimetresAndDiagonals()
    {
        move(QPoint(10, 10)); // the first move only sets the reference
        QCOMPARE(tracker()->cursorDistance(), 0);
        move(QPoint(310, 410)); // 500 px
        move(QPoint(310, 410)); // no travel
        move(QPoint(10, 10));   // 500 px back
        QCOMPARE(tracker()->cursorDistance(), int(1000 / dpmm()));
        QCOMPARE(tracker()->cursorDistanceNorm(), int(1000 / diagonal() * 100));
        QVERIFY(tracker()->cursorDistance() > 0);
    }

    void movesWithoutTimerOnlyMoveTheReference()
    {
        move(QPoint(0, 0));
        Globals::instance().setTimerStarted(false);
        move(QPoint(300, 0));
        QCOMPARE(tracker()->cursorDistanceNorm(), 0);
        Globals::instance().setTimerStarted(true); // resets: the next move is a first move
        move(QPoint(300, 400));
        QCOMPARE(tracker()->cursorDistanceNorm(), 0);
        move(QPoint(300, 0));
        QCOMPARE(tracker()->cursorDistance(), int(400 / dpmm()));
    }

    void wheelTravelCountsEventsAndMillimetres()
    {
        for (int i = 0; i < 7; ++i)
            wheel(false, i % 2 ? 3 : -3);
        QCOMPARE(tracker()->wheelDistanceNorm(), 7);
        QCOMPARE(tracker()->wheelDistance(), int(21 / dpmm()));
        Globals::instance().setTimerStarted(false);
        wheel(false, 3);
        QCOMPARE(tracker()->wheelDistanceNorm(), 0);
    }

    void blockScrollingWarnsOnce()
    {
        g_messages.clear();
        const auto previous = qInstallMessageHandler(collect);
        wheel(true, 6);
        wheel(true, 6);
        qInstallMessageHandler(previous);
        QCOMPARE(g_messages.count(QStringLiteral("[ WARNING ] block scrolling not fully supported, can give bad results")), 1);
        QCOMPARE(tracker()->wheelDistanceNorm(), 2);
    }

    void strokesAndClicksCountReleasesWhileTiming()
    {
        QSignalSpy released(tracker(), &KeyMouseEventsTracker::keyReleased);
        QSignalSpy mouseReleased(tracker(), &KeyMouseEventsTracker::mouseReleased);
        emit worker()->keyReleased(QStringLiteral("A"));
        emit worker()->keyReleased(QStringLiteral("SHIFT"));
        emit worker()->mousePressed(QPoint(1, 1), 1, 1);
        emit worker()->mouseReleased(QPoint(1, 1), 1);
        QCoreApplication::processEvents();
        QCOMPARE(tracker()->keyStrokes(), 2);
        QCOMPARE(tracker()->mouseClicks(), 1);
        QCOMPARE(released.count(), 2);
        QCOMPARE(released.at(1).at(0).toString(), QStringLiteral("SHIFT"));
        QCOMPARE(mouseReleased.count(), 1);

        Globals::instance().setTimerStarted(false);
        QCOMPARE(tracker()->keyStrokes(), 0);
        emit worker()->keyReleased(QStringLiteral("A"));
        emit worker()->mouseReleased(QPoint(1, 1), 2);
        QCoreApplication::processEvents();
        QCOMPARE(tracker()->keyStrokes(), 0);
        QCOMPARE(tracker()->mouseClicks(), 0);
        QCOMPARE(released.count(), 3); // still passed on
    }

    // Reports that pile up while the GUI thread is busy come out together, in their order.
    void mouseReportsKeepTheirOrder()
    {
        QStringList order;
        QObject context;
        connect(tracker(), &KeyMouseEventsTracker::mouseMoved, &context, [&](QPoint p) {
            order << QStringLiteral("move %1").arg(p.x());
        });
        connect(tracker(), &KeyMouseEventsTracker::mousePressed, &context, [&](QPoint, int clicks, uint16_t b) {
            order << QStringLiteral("press %1 %2").arg(b).arg(clicks);
        });
        connect(tracker(), &KeyMouseEventsTracker::mouseReleased, &context, [&](QPoint, uint16_t b) {
            order << QStringLiteral("release %1").arg(b);
        });
        emit worker()->mouseMoved(QPoint(1, 0));
        emit worker()->mousePressed(QPoint(1, 0), 2, 3);
        emit worker()->mouseMoved(QPoint(2, 0));
        emit worker()->mouseReleased(QPoint(2, 0), 3);
        emit worker()->mouseMoved(QPoint(3, 0));
        QVERIFY(order.isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(order, (QStringList{"move 1", "press 3 2", "move 2", "release 3", "move 3"}));
    }

    void pressesBecomeCombinationTexts()
    {
        QSignalSpy pressed(tracker(), &KeyMouseEventsTracker::keyPressed);
        emit worker()->keyPressed(0x0A, QStringLiteral("S"));
        emit worker()->keyPressed(0x02, QString());
        emit worker()->keyPressed(0x20, QStringLiteral("P"));
        QCOMPARE(pressed.count(), 3);
        QCOMPARE(pressed.at(0).at(0).toString(), QStringLiteral("CTRL+SHIFT+S"));
        QCOMPARE(pressed.at(1).at(0).toString(), QStringLiteral("SHIFT"));
        QCOMPARE(pressed.at(2).at(0).toString(), QStringLiteral("OPT+P"));
    }

    void secondCountersAndLastInput()
    {
        tracker()->resetSecondCounters();
        tracker()->countKeyEvent();
        tracker()->countKeyEvent();
        tracker()->countMouseEvent();
        QCOMPARE(tracker()->keyEventsThisSecond(), 2);
        QCOMPARE(tracker()->mouseEventsThisSecond(), 1);
        tracker()->resetSecondCounters();
        QCOMPARE(tracker()->keyEventsThisSecond(), 0);
        QCOMPARE(tracker()->mouseEventsThisSecond(), 0);
        // No main window: never active, however recent the input.
        QVERIFY(!tracker()->isUserActive());
    }

    void cursorBufferArmAndTake()
    {
        CursorPosBuffer buffer;
        const QPoint origin = ScreenUtils::screenGeometry(ScreenUtils::primaryScreen()).topLeft();
        QVERIFY(buffer.takeAll().isEmpty()); // never armed
        move(QPoint(1, 2));
        buffer.start();
        move(QPoint(3, 4));
        buffer.start(); // armed already: keeps what it has
        move(QPoint(5, 6));
        const QList<QPoint> taken = buffer.takeAll();
        QCOMPARE(taken, (QList<QPoint>{QPoint(3, 4) + origin, QPoint(5, 6) + origin}));
        QVERIFY(!buffer.isArmed());
        move(QPoint(7, 8));
        QVERIFY(buffer.takeAll().isEmpty()); // disarmed again
        buffer.start();
        QVERIFY(buffer.takeAll().isEmpty()); // a new start begins empty
    }
};

TOVI_TEST_MAIN(TestActivityMeasures)
#include "tst_activitymeasures.moc"
