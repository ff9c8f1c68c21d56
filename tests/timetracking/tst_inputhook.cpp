#include "TestSupport.h"
#include "XTestInput.h"

#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "shell/MainWindow.h"
#include "timetracking/CursorPosBuffer.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"
#include "widgets/GlobalHotKey.h"

#include <QCursor>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QWidget>

namespace {

KeyMouseEventsTracker* tracker() { return KeyMouseEventsTracker::instance(); }
UiohookWorker* worker() { return UiohookWorker::instance(); }

// What the tracker passed on, gathered in the GUI thread.
struct Heard : QObject {
    QStringList pressed, typed, released;
    QList<QPair<QPoint, int>> mousePressed, mouseReleased;
    QList<QPoint> moved;
    Heard()
    {
        connect(tracker(), &KeyMouseEventsTracker::keyPressed, this, [this](const QString& t) { pressed << t; });
        connect(tracker(), &KeyMouseEventsTracker::keyTyped, this, [this](const QString& t) { typed << t; });
        connect(tracker(), &KeyMouseEventsTracker::keyReleased, this, [this](const QString& t) { released << t; });
        connect(tracker(), &KeyMouseEventsTracker::mousePressed, this,
                [this](QPoint p, int, uint16_t b) { mousePressed.append({p, int(b)}); });
        connect(tracker(), &KeyMouseEventsTracker::mouseReleased, this,
                [this](QPoint p, uint16_t b) { mouseReleased.append({p, int(b)}); });
        connect(tracker(), &KeyMouseEventsTracker::mouseMoved, this, [this](QPoint p) { moved << p; });
    }
};

// A focused window that notes the keys it receives.
struct KeyWindow : QWidget {
    QList<int> keys;
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& text) { g_messages << text; }

double dpmm()
{
    const QRect rect = ScreenUtils::screenRectAt(QPoint(10, 10));
    const QSizeF mm = ScreenUtils::physicalSizeAt(QPoint(10, 10));
    return (rect.width() / mm.width() + rect.height() / mm.height()) * 0.5;
}

} // namespace

class TestInputHook : public QObject
{
    Q_OBJECT
    XTestInput m_input;
    int m_starts = 0;
    // Stands for the desktop's windows: a focused client that takes the keys and the pointer, as
    // a real session always has. The server hands recorded input on when it writes to a client,
    // so on a bare display with nobody listening the last events would wait for the next ones.
    KeyWindow m_desk;

    bool startHook()
    {
        const int before = m_starts;
        tracker()->startUiohookWorker();
        return tovi::test::waitFor([&] { return m_starts > before; });
    }

    // Sends "+30 -30"-style actions (press or release by evdev code) and waits until the hook has
    // reported the last one, by a marker key tap that follows them.
    void send(const QString& actions, Heard& heard)
    {
        for (const QString& action : actions.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            m_input.key(action.mid(1).toInt(), action.startsWith(QLatin1Char('+')));
        m_input.chord({Evdev::F5});
        QVERIFY(tovi::test::waitFor([&] { return heard.released.contains(QStringLiteral("F5")); }));
        // Drop the marker's own reports.
        heard.pressed.removeLast();
        heard.typed.removeLast();
        heard.released.removeLast();
    }

    void moveAndWait(const QPoint& point, Heard& heard)
    {
        m_input.moveTo(point);
        QVERIFY(tovi::test::waitFor([&] { return !heard.moved.isEmpty() && heard.moved.last() == point; }));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_input.isOpen());
        ScreenUtils::updateScreensCache();
        m_desk.setGeometry(0, 0, 1920, 1080);
        m_desk.setMouseTracking(true);
        m_desk.show();
        connect(worker(), &UiohookWorker::started, this, [this] { ++m_starts; });
        QVERIFY(startHook());
    }

    void init()
    {
        m_desk.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_desk));
    }

    void cleanupTestCase() { tracker()->stopUiohookWorker(); }

    void keyTexts_data()
    {
        QTest::addColumn<QString>("actions");
        QTest::addColumn<QString>("pressed");  // tracker's combination texts, one per press
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("released");
        QTest::addColumn<QString>("lastPressed");
        QTest::newRow("ctrl shift S") << "+29 +42 +31 -31 -42 -29" << "CTRL|CTRL+SHIFT|CTRL+SHIFT+S"
                                      << "||" << "S|SHIFT|CTRL" << "SHIFT+CTRL+S";
        QTest::newRow("escape") << "+1 -1" << "ESC" << "" << "ESC" << "ESC";
        QTest::newRow("enter") << "+28 -28" << "ENTER" << "" << "ENTER" << "ENTER";
        QTest::newRow("keypad enter") << "+96 -96" << "KEYPAD_ENTER" << "" << "KEYPAD_ENTER" << "KEYPAD_ENTER";
        QTest::newRow("letter by position") << "+30 -30" << "A" << "a" << "A" << "A";
        QTest::newRow("shifted letter") << "+42 +30 -30 -42" << "SHIFT|SHIFT+A" << "|A" << "A|SHIFT" << "SHIFT+A";
        QTest::newRow("shift alone") << "+42 -42" << "SHIFT" << "" << "SHIFT" << "SHIFT";
        QTest::newRow("right shift alone") << "+54 -54" << "SHIFT" << "" << "SHIFT" << "SHIFT";
        QTest::newRow("right alt with P") << "+100 +25 -25 -100" << "OPT|OPT+P" << "|p" << "P|ALTGR" << "ALTGR+P";
        QTest::newRow("left alt with P") << "+56 +25 -25 -56" << "ALT|ALT+P" << "|p" << "P|ALT" << "ALT+P";
        QTest::newRow("right ctrl") << "+97 +32 -32 -97" << "CTRL|CTRL+D" << "|" << "D|CTRL" << "CTRL+D";
        QTest::newRow("meta") << "+125 +30 -30 -125" << "META|META+A" << "|a" << "A|META" << "META+A";
        QTest::newRow("shift 1 types !") << "+42 +2 -2 -42" << "SHIFT|SHIFT+1" << "|!" << "1|SHIFT" << "SHIFT+1";
        QTest::newRow("space types nothing") << "+57 -57" << "SPACE" << "" << "SPACE" << "SPACE";
        QTest::newRow("comma types itself") << "+51 -51" << "," << "," << "," << ",";
        QTest::newRow("ctrl comma types nothing") << "+29 +51 -51 -29" << "CTRL|CTRL+," << "|" << ",|CTRL" << "CTRL+,";
        QTest::newRow("grave") << "+41 -41" << "`" << "`" << "`" << "`";
        QTest::newRow("arrow") << "+103 -103" << "UP" << "" << "UP" << "UP";
        QTest::newRow("home") << "+102 -102" << "HOME" << "" << "HOME" << "HOME";
        QTest::newRow("delete") << "+111 -111" << "DEL" << "" << "DEL" << "DEL";
        QTest::newRow("tab") << "+15 -15" << "TAB" << "" << "TAB" << "TAB";
        QTest::newRow("backspace") << "+14 -14" << "BACKSPACE" << "" << "BACKSPACE" << "BACKSPACE";
    }
    void keyTexts()
    {
        QFETCH(QString, actions);
        QFETCH(QString, pressed);
        QFETCH(QString, typed);
        QFETCH(QString, released);
        QFETCH(QString, lastPressed);
        Heard heard;
        // The last pressed text is read on the hook thread, before the marker key replaces it.
        QMutex lastMutex;
        QString last;
        auto reader = connect(worker(), &UiohookWorker::keyReleased, worker(), [&](const QString& key) {
            QMutexLocker lock(&lastMutex);
            if (key != QLatin1String("F5"))
                last = UiohookWorker::instance()->lastPressedKeys();
        }, Qt::DirectConnection);
        send(actions, heard);
        disconnect(reader);
        QMutexLocker lock(&lastMutex);
        QCOMPARE(heard.pressed.join(QLatin1Char('|')), pressed);
        QCOMPARE(heard.typed.join(QLatin1Char('|')), typed);
        QCOMPARE(heard.released.join(QLatin1Char('|')), released);
        QCOMPARE(last, lastPressed);
    }

    void heldKeyRepeatsOnlyTyping()
    {
        Heard heard;
        // Held past the server's auto-repeat delay (660 ms): the hook sees repeated presses.
        m_input.key(Evdev::A, true);
        QTest::qWait(1200);
        send(QStringLiteral("-30"), heard);
        QCOMPARE(heard.pressed, QStringList{QStringLiteral("A")});
        QVERIFY2(heard.typed.size() > 2, qPrintable(heard.typed.join(QLatin1Char('|'))));
        QCOMPARE(heard.typed.count(QStringLiteral("a")), heard.typed.size());
        QCOMPARE(heard.released, QStringList{QStringLiteral("A")});
        QCOMPARE(tracker()->keyStrokes(), 0); // no timer runs
    }

    void releaseNeverSeenPressedIsDropped()
    {
        tracker()->stopUiohookWorker();
        m_input.key(Evdev::K, true);
        m_input.sync();
        QVERIFY(startHook());
        Heard heard;
        g_messages.clear();
        const auto previous = qInstallMessageHandler(collect);
        send(QStringLiteral("-37"), heard);
        qInstallMessageHandler(previous);
        QVERIFY(heard.released.isEmpty());
        QVERIFY(g_messages.filter(QStringLiteral("released key not marked as pressed")).size() == 1);
    }

    void keyloggerDecidesPerEventLogging()
    {
        for (const bool on : {false, true}) {
            Globals::instance().setKeylogger(on);
            Heard heard;
            g_messages.clear();
            const auto previous = qInstallMessageHandler(collect);
            send(QStringLiteral("+30 -30"), heard);
            m_input.moveTo(QPoint(5, 5));
            m_input.moveTo(QPoint(6, 6));
            QVERIFY(tovi::test::waitFor([&] { return heard.moved.contains(QPoint(6, 6)); }));
            qInstallMessageHandler(previous);
            Globals::instance().setKeylogger(false);
            if (on) {
                QVERIFY(g_messages.filter(QStringLiteral("UiohookWorker: key pressed A, kcode:30, raw:38")).size() == 1);
                QVERIFY(g_messages.filter(QStringLiteral("UiohookWorker: key released A")).size() == 1);
            } else {
                QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
            }
        }
    }

    void countersAndMeasuresMatchTheInput()
    {
        Heard heard;
        moveAndWait(QPoint(50, 50), heard);
        Globals::instance().setTimerStarted(true);
        tracker()->resetSecondCounters();

        moveAndWait(QPoint(100, 100), heard); // the first move after the reset: reference only
        moveAndWait(QPoint(400, 500), heard); // 500 px
        m_input.click(1);
        m_input.click(4);
        m_input.click(5);
        m_input.click(5);
        send(QStringLiteral("+30 -30"), heard);

        QCOMPARE(heard.mouseReleased.size(), 1);
        // Keys: press, typed and release for A and for the marker key. Mouse: two moves, press,
        // release and click, three wheel notches.
        QCOMPARE(tracker()->keyEventsThisSecond(), 6);
        QCOMPARE(tracker()->mouseEventsThisSecond(), 8);
        QCOMPARE(tracker()->keyStrokes(), 2);
        QCOMPARE(tracker()->mouseClicks(), 1);
        QCOMPARE(tracker()->cursorDistance(), int(500 / dpmm()));
        QCOMPARE(tracker()->cursorDistanceNorm(), int(500 / (1080 * 1.4142135623730951) * 100));
        QCOMPARE(tracker()->wheelDistanceNorm(), 3);
        QCOMPARE(tracker()->wheelDistance(), int(9 / dpmm()));
        QVERIFY(tracker()->cursorDistance() > 0);

        Globals::instance().setTimerStarted(false);
        tracker()->resetSecondCounters();
        send(QStringLiteral("+30 -30"), heard);
        m_input.click(1);
        QVERIFY(tovi::test::waitFor([&] { return heard.mouseReleased.size() == 2; }));
        QCOMPARE(tracker()->keyStrokes(), 0);
        QCOMPARE(tracker()->mouseClicks(), 0);
        QCOMPARE(tracker()->keyEventsThisSecond(), 6); // counted whether or not a timer runs
        QCOMPARE(tracker()->mouseEventsThisSecond(), 3);
    }

    void mouseButtonsAndWheel_data()
    {
        QTest::addColumn<int>("xButton");
        QTest::addColumn<int>("hookButton");
        QTest::newRow("left") << 1 << 1;
        QTest::newRow("middle") << 2 << 3;
        QTest::newRow("right") << 3 << 2;
    }
    void mouseButtonsAndWheel()
    {
        QFETCH(int, xButton);
        QFETCH(int, hookButton);
        Heard heard;
        const QPoint point(300 + xButton, 123);
        moveAndWait(point, heard);
        m_input.click(xButton);
        QVERIFY(tovi::test::waitFor([&] { return heard.mouseReleased.size() == 1; }));
        QCOMPARE(heard.mousePressed, (QList<QPair<QPoint, int>>{{point, hookButton}}));
        QCOMPARE(heard.mouseReleased, (QList<QPair<QPoint, int>>{{point, hookButton}}));
    }

    // Moves are read apart from buttons and in batches; what reaches the GUI thread still keeps
    // the order the input had.
    void movesAndButtonsKeepTheirOrder()
    {
        QStringList order;
        QObject context;
        connect(tracker(), &KeyMouseEventsTracker::mouseMoved, &context, [&](QPoint p) {
            order << QStringLiteral("move %1,%2").arg(p.x()).arg(p.y());
        });
        connect(tracker(), &KeyMouseEventsTracker::mousePressed, &context,
                [&](QPoint, int, uint16_t) { order << QStringLiteral("press"); });
        connect(tracker(), &KeyMouseEventsTracker::mouseReleased, &context,
                [&](QPoint, uint16_t) { order << QStringLiteral("release"); });
        m_input.moveTo(QPoint(610, 210));
        m_input.moveTo(QPoint(620, 220));
        m_input.click(1);
        m_input.moveTo(QPoint(630, 230));
        QVERIFY(tovi::test::waitFor([&] { return order.contains(QStringLiteral("move 630,230")); }));
        QCOMPARE(order, (QStringList{QStringLiteral("move 610,210"), QStringLiteral("move 620,220"),
                                     QStringLiteral("press"), QStringLiteral("release"),
                                     QStringLiteral("move 630,230")}));
    }

    // Moves come in batches, the later ones of a stream up to 750 ms late; a flush (a
    // screenshot's cursor trail asks for one) brings everything up to now at once, also when more
    // moves wait than the socket holds and the rest is still in the X server's hands.
    void flushBringsTheMovesUpToNow_data()
    {
        QTest::addColumn<int>("moves");
        QTest::newRow("a short stream") << 40;
        QTest::newRow("more than the socket holds") << 5000;
    }

    void flushBringsTheMovesUpToNow()
    {
        QFETCH(int, moves);
        // Nothing earlier tests sent is counted below. The flush is done when it returns: the
        // server sends a recorded mark on only when it writes to some client, and nothing else
        // writes here.
        QVERIFY(tracker()->flushMouseReports());
        Heard heard;
        const auto pointAt = [](int i) { return QPoint(100 + i % 1000, 100 + i / 1000); };
        for (int i = 0; i < moves; ++i)
            m_input.moveTo(pointAt(i));
        m_input.sync();
        // No turn of the event loop: what arrives comes with the flush itself, in order. A short
        // stream arrives up to its last move. Of a burst this long, an X server short of time records some
        // moves not at all (seen on a loaded machine: the cursor at the last point, its last
        // moves never recorded), so there a move sent after the burst is what must come last.
        QVERIFY(tracker()->flushMouseReports(10000));
        QVERIFY(!heard.moved.isEmpty());
        int previous = -1;
        for (const QPoint& p : qAsConst(heard.moved)) {
            const int index = (p.y() - 100) * 1000 + (p.x() - 100);
            QVERIFY2(index > previous && index < moves, qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
            previous = index;
        }
        if (moves <= 100) {
            QCOMPARE(heard.moved.last(), pointAt(moves - 1));
        } else {
            const QPoint after(1500, 900);
            m_input.moveTo(after);
            m_input.sync();
            QVERIFY(tracker()->flushMouseReports(10000));
            QCOMPARE(heard.moved.last(), after);
        }

        // The cursor trail of a screenshot ends where the cursor is.
        CursorPosBuffer trail;
        trail.start();
        m_input.moveTo(QPoint(50, 60));
        m_input.moveTo(QPoint(70, 80));
        m_input.sync();
        const QList<QPoint> taken = trail.takeAll();
        QVERIFY(!taken.isEmpty());
        QCOMPARE(taken.last(), QPoint(70, 80));
    }

    void wheelDirections()
    {
        QList<QPair<int, int>> wheel;
        auto connection = connect(worker(), &UiohookWorker::mouseWheel, this,
                                  [&](QPoint, bool isBlock, int direction, int roll) {
                                      QVERIFY(!isBlock);
                                      wheel.append({direction, roll});
                                  });
        for (int button : {4, 5, 6, 7})
            m_input.click(button);
        QVERIFY(tovi::test::waitFor([&] { return wheel.size() == 4; }));
        disconnect(connection);
        QCOMPARE(wheel, (QList<QPair<int, int>>{{3, -3}, {3, 3}, {4, -3}, {4, 3}}));
    }

    void postedMouseEventsArrive()
    {
        Heard heard;
        UiohookWorker::postMouseEvent(QPoint(640, 360), 7, 1);
        UiohookWorker::postMouseEvent(QPoint(640, 360), 8, 1);
        // The tracker reports where the cursor is when the signal arrives: one place at a time.
        QVERIFY(tovi::test::waitFor([&] { return heard.mouseReleased.size() == 1; }));
        UiohookWorker::postMouseEvent(QPoint(700, 400), 7, 2);
        UiohookWorker::postMouseEvent(QPoint(700, 400), 8, 2);
        QVERIFY(tovi::test::waitFor([&] { return heard.mouseReleased.size() == 2; }));
        QCOMPARE(heard.mousePressed, (QList<QPair<QPoint, int>>{{QPoint(640, 360), 1}, {QPoint(700, 400), 2}}));
        QCOMPARE(heard.mouseReleased, (QList<QPair<QPoint, int>>{{QPoint(640, 360), 1}, {QPoint(700, 400), 2}}));
        QCOMPARE(QCursor::pos(), QPoint(700, 400));
    }

    void registeredHotkeyFiresAndIsWithheld()
    {
        KeyWindow window;
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        GlobalHotKey hotKey;
        QVERIFY(hotKey.setShortcut(QStringLiteral("CTRL+ALT+W")));
        GlobalHotKey chord;
        QVERIFY(chord.setShortcut(QStringLiteral("CTRL+K, CTRL+C")));
        QSignalSpy activated(&hotKey, &GlobalHotKey::activated);
        Heard heard;

        m_input.chord({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::W});
        m_input.chord({Evdev::LeftCtrl, Evdev::K}); // only the first key of a longer hotkey
        m_input.chord({Evdev::Q});
        QVERIFY(tovi::test::waitFor([&] { return window.keys.contains(Qt::Key_Q); }));
        QVERIFY(tovi::test::waitFor([&] { return activated.count() == 1; }));
        QVERIFY(!window.keys.contains(Qt::Key_W));
        QVERIFY(window.keys.contains(Qt::Key_K));
        QVERIFY(heard.pressed.contains(QStringLiteral("CTRL+ALT+W")));

        // With Caps Lock on, the combination is still the hotkey's.
        m_input.chord({58});
        m_input.chord({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::W});
        m_input.chord({58});
        QVERIFY(tovi::test::waitFor([&] { return activated.count() == 2; }));

        // Given up: the key reaches the window again.
        QVERIFY(hotKey.setRegistered(false));
        window.keys.clear();
        m_input.chord({Evdev::LeftCtrl, Evdev::LeftAlt, Evdev::W});
        m_input.chord({Evdev::Q});
        QVERIFY(tovi::test::waitFor([&] { return window.keys.contains(Qt::Key_Q); }));
        QVERIFY(window.keys.contains(Qt::Key_W));
        QCOMPARE(activated.count(), 2);
    }

    void userActiveNeedsTheActiveMainWindow()
    {
        MainWindow window;
        QVERIFY(!tracker()->isUserActive());
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        Heard heard;
        send(QStringLiteral("+30 -30"), heard);
        QVERIFY(tracker()->isUserActive());
        window.hide();
        QVERIFY(!tracker()->isUserActive());
    }

    void startStopStart()
    {
        tracker()->stopUiohookWorker();
        QVERIFY(!tracker()->isHookThreadRunning());
        QVERIFY(!worker()->flush());
        Heard heard;
        m_input.chord({Evdev::A});
        m_input.sync();
        QTest::qWait(200);
        QVERIFY(heard.released.isEmpty());

        // A stop right after the start, before the hook listens, still ends the thread cleanly.
        for (int i = 0; i < 5; ++i) {
            tracker()->startUiohookWorker();
            tracker()->stopUiohookWorker();
            QVERIFY(!tracker()->isHookThreadRunning());
        }

        QVERIFY(startHook());
        tracker()->countKeyEvent();
        const int counted = tracker()->keyEventsThisSecond();
        tracker()->startUiohookWorker(); // running already: nothing changes
        QCOMPARE(tracker()->keyEventsThisSecond(), counted);
        send(QStringLiteral("+30 -30"), heard);
        QCOMPARE(heard.released, QStringList{QStringLiteral("A")});
    }

    void failedStartIsReportedOnce()
    {
        tracker()->stopUiohookWorker();
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":4242"); // no server there
        QSignalSpy failed(tracker(), &KeyMouseEventsTracker::startFailed);
        tracker()->startUiohookWorker();
        QVERIFY(tovi::test::waitFor([&] { return failed.count() > 0; }));
        qputenv("DISPLAY", display);
        QTest::qWait(300);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), 0x20);
        QVERIFY(!tracker()->isHookThreadRunning());
        QVERIFY(startHook()); // and a later start works
    }
};

TOVI_TEST_MAIN(TestInputHook)
#include "tst_inputhook.moc"
