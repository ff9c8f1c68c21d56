#include "TestSupport.h"

#include "XTestInput.h"
#include "timetracking/MinimalBarWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"
#include "widgets/VerticalLabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QWindow>

#include <memory>

// Runs on the suite's own 1920 x 1080 Xvfb display; every drag is real pointer input through
// XTEST, and each step waits until the application has seen it, so motion compression cannot
// swallow the step that crosses an edge.

namespace {

// Records the last pointer event the application received.
class PointerWatch : public QObject
{
public:
    QEvent::Type lastType = QEvent::None;
    QPoint lastGlobal;
    int presses = 0;
    int releases = 0;
    int moves = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            lastType = event->type();
            lastGlobal = mouse->globalPos();
            presses += event->type() == QEvent::MouseButtonPress;
            releases += event->type() == QEvent::MouseButtonRelease;
            moves += event->type() == QEvent::MouseMove;
            break;
        }
        default:
            break;
        }
        return false;
    }
};

const QString kGroup = QStringLiteral("MinimalBarWindow");

} // namespace

class TestMinimalBar : public QObject
{
    Q_OBJECT

    XTestInput m_input;
    PointerWatch m_watch;

    std::unique_ptr<MinimalBarWindow> showBar()
    {
        auto bar = std::make_unique<MinimalBarWindow>();
        bar->setTaskText(QStringLiteral("7. "), QStringLiteral("Fix the login page"));
        bar->setSpentTime(3723);
        bar->show();
        if (!QTest::qWaitForWindowExposed(bar.get()))
            return nullptr;
        return bar;
    }

    // Moves the real pointer and waits until the application has received the move.
    bool pointerTo(const QPoint& point)
    {
        const int moves = m_watch.moves;
        m_input.moveTo(point);
        m_input.sync();
        return tovi::test::waitFor([&] {
            return m_watch.moves > moves && m_watch.lastType == QEvent::MouseMove && m_watch.lastGlobal == point;
        }, 5000);
    }

    // Presses at the first point, moves through the rest and releases at the last.
    bool drag(const QList<QPoint>& path)
    {
        // The motion that brings the pointer to the start is delivered before the press.
        m_input.moveTo(path.first());
        m_input.sync();
        QCoreApplication::processEvents();
        const int presses = m_watch.presses;
        m_input.button(1, true);
        m_input.sync();
        if (!tovi::test::waitFor([&] { return m_watch.presses > presses; }, 5000))
            return false;
        for (int i = 1; i < path.size(); ++i) {
            if (!pointerTo(path.at(i)))
                return false;
        }
        return release();
    }

    bool release()
    {
        const int releases = m_watch.releases;
        m_input.button(1, false);
        m_input.sync();
        return tovi::test::waitFor([&] { return m_watch.releases > releases; }, 5000);
    }

    static bool settledAt(MinimalBarWindow& bar, const QPoint& position)
    {
        // The window system's view of the window must agree, not only the widget's.
        return tovi::test::waitFor([&] {
            return bar.pos() == position && bar.windowHandle()->position() == position;
        }, 5000);
    }

    static void storeSettings(const QVariant& position, const QVariant& orientation)
    {
        QSettings settings;
        settings.beginGroup(kGroup);
        settings.setValue(QStringLiteral("position"), position);
        settings.setValue(QStringLiteral("orientation"), orientation);
    }

private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
        QVERIFY(m_input.isOpen());
        qApp->installEventFilter(&m_watch);
        // The expected places below are worked out for this area.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1920, 1080));
        QCOMPARE(QGuiApplication::screens().size(), 1);
    }

    void init()
    {
        QSettings().remove(kGroup);
    }

    void builtAsAsked()
    {
        MinimalBarWindow bar;
        const Qt::WindowFlags flags = bar.windowFlags();
        QVERIFY((flags & Qt::Tool) == Qt::Tool);
        QVERIFY(flags & Qt::FramelessWindowHint);
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(bar.testAttribute(Qt::WA_ShowWithoutActivating));
        QCOMPARE(bar.pos(), QPoint(100, 100));
        QCOMPARE(bar.size(), QSize(330, 25));
        QCOMPARE(bar.orientation(), int(Qt::Horizontal));

        auto* button = bar.findChild<ClickableLabel*>(QStringLiteral("startStopButton"));
        auto* task = bar.findChild<VerticalLabel*>(QStringLiteral("taskLabel"));
        auto* time = bar.findChild<VerticalLabel*>(QStringLiteral("timeLabel"));
        QVERIFY(button && task && time);
        QCOMPARE(task->font().pixelSize(), 12);

        // No task, nothing to start.
        QVERIFY(!button->isEnabled());
        bar.setTaskText(QStringLiteral("12. "), QStringLiteral("Write the report"));
        QCOMPARE(task->text(), QStringLiteral("12. Write the report"));
        QVERIFY(button->isEnabled());
        bar.setTaskText(QString(), QString());
        QVERIFY(!button->isEnabled());

        bar.setSpentTime(3723);
        QCOMPARE(time->text(), QStringLiteral("01:02:03"));
        bar.setSpentTime(100 * 3600);
        QCOMPARE(time->text(), QStringLiteral("100:00:00"));
        bar.setSpentTime(-5);
        QCOMPARE(time->text(), QString());

        // Start and stop images differ.
        const QImage start = button->pixmap(Qt::ReturnByValue).toImage();
        bar.onTimerStarted();
        const QImage stop = button->pixmap(Qt::ReturnByValue).toImage();
        QVERIFY(!start.isNull() && !stop.isNull());
        QVERIFY(start != stop);
        QCOMPARE(stop.size() / stop.devicePixelRatio(), QSize(16, 16));
    }

    void clicks()
    {
        auto bar = showBar();
        QVERIFY(bar);
        QSignalSpy raise(bar.get(), &MinimalBarWindow::raiseMainWindow);
        QSignalSpy startStop(bar.get(), &MinimalBarWindow::startStopClicked);

        // A click on the text asks for the main window.
        QVERIFY(drag({QPoint(250, 112)}));
        QCOMPARE(raise.count(), 1);
        QCOMPARE(startStop.count(), 0);
        QCOMPARE(bar->pos(), QPoint(100, 100));

        // The button starts or stops, and does not raise.
        auto* button = bar->findChild<ClickableLabel*>(QStringLiteral("startStopButton"));
        QVERIFY(drag({button->mapToGlobal(button->rect().center())}));
        QCOMPARE(startStop.count(), 1);
        QCOMPARE(raise.count(), 1);
    }

    // The grab point stays under the pointer; a drag is not a click.
    void dragMovesTheBar()
    {
        auto bar = showBar();
        QVERIFY(bar);
        QSignalSpy raise(bar.get(), &MinimalBarWindow::raiseMainWindow);
        m_input.moveTo(QPoint(250, 112));
        m_input.sync();
        QCoreApplication::processEvents();
        m_input.button(1, true);
        QVERIFY(pointerTo(QPoint(600, 300)));
        QVERIFY(pointerTo(QPoint(800, 500)));
        QCOMPARE(bar->cursor().shape(), Qt::ClosedHandCursor);
        QVERIFY(release());
        QVERIFY(settledAt(*bar, QPoint(650, 488)));
        QCOMPARE(raise.count(), 0);
        QCOMPARE(bar->cursor().shape(), Qt::ArrowCursor);

        // The next press and release without a move is a click again.
        QVERIFY(drag({QPoint(800, 500)}));
        QCOMPARE(raise.count(), 1);
    }

    // Dragged with the grab point (150, 12) from (100, 100).
    void snapsAndStaysInside_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("left edge within 22 snaps") << QPoint(150 + 21, 500) << QPoint(0, 488);
        QTest::newRow("left edge at 22 stays") << QPoint(150 + 22, 500) << QPoint(22, 488);
        QTest::newRow("top edge snaps") << QPoint(700, 12 + 10) << QPoint(550, 0);
        QTest::newRow("right edge snaps") << QPoint(1919 - 329 - 10 + 150, 500) << QPoint(1590, 488);
        QTest::newRow("bottom edge snaps") << QPoint(700, 1079 - 24 - 21 + 12) << QPoint(550, 1055);
        QTest::newRow("bottom edge at 22 stays") << QPoint(700, 1079 - 24 - 22 + 12) << QPoint(550, 1033);
        QTest::newRow("past the top-left corner") << QPoint(5, 3) << QPoint(0, 0);
        QTest::newRow("past the bottom-right corner") << QPoint(1919, 1079) << QPoint(1590, 1055);
    }
    void snapsAndStaysInside()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QPoint, expected);
        auto bar = showBar();
        QVERIFY(bar);
        QVERIFY(drag({QPoint(250, 112), QPoint(700, 500), pointer}));
        QVERIFY2(settledAt(*bar, expected), qPrintable(QStringLiteral("at %1,%2").arg(bar->x()).arg(bar->y())));
        QCOMPARE(bar->orientation(), int(Qt::Horizontal));
    }

    // Dragged with the grab point (150, 12) from (100, 100) along the path.
    void turnsAtSideEdges_data()
    {
        QTest::addColumn<QList<QPoint>>("path");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("across the left edge") << QList<QPoint>{{300, 500}, {100, 500}}
                                              << int(Qt::Vertical) << QPoint(100 - 12, 500 - 150);
        QTest::newRow("across the right edge") << QList<QPoint>{{1000, 500}, {1850, 500}}
                                               << int(Qt::Vertical) << QPoint(1850 - 12, 500 - 150);
        QTest::newRow("near the top corner") << QList<QPoint>{{300, 50}, {100, 50}}
                                             << int(Qt::Horizontal) << QPoint(0, 38);
        QTest::newRow("near the bottom corner") << QList<QPoint>{{300, 1030}, {100, 1030}}
                                                << int(Qt::Horizontal) << QPoint(0, 1018);
        QTest::newRow("back once the horizontal form fits")
            << QList<QPoint>{{300, 500}, {100, 500}, {400, 500}} << int(Qt::Horizontal) << QPoint(250, 488);
        QTest::newRow("stays vertical while it would not fit")
            << QList<QPoint>{{300, 500}, {100, 500}, {140, 500}} << int(Qt::Vertical) << QPoint(128, 350);
    }
    void turnsAtSideEdges()
    {
        QFETCH(QList<QPoint>, path);
        QFETCH(int, orientation);
        QFETCH(QPoint, expected);
        auto bar = showBar();
        QVERIFY(bar);
        path.prepend(QPoint(250, 112));
        QVERIFY(drag(path));
        QCOMPARE(bar->orientation(), orientation);
        QCOMPARE(bar->size(), orientation == Qt::Horizontal ? QSize(330, 25) : QSize(25, 330));
        QVERIFY2(settledAt(*bar, expected), qPrintable(QStringLiteral("at %1,%2").arg(bar->x()).arg(bar->y())));
        // The grab point is still under the pointer: offset (150, 12) turned is (12, 150).
        const QPoint grab = path.last() - bar->pos();
        if (expected == path.last() - QPoint(12, 150))
            QCOMPARE(grab, QPoint(12, 150));
        else if (expected == path.last() - QPoint(150, 12))
            QCOMPARE(grab, QPoint(150, 12));

        auto* task = bar->findChild<VerticalLabel*>(QStringLiteral("taskLabel"));
        QCOMPARE(int(task->orientation()), orientation);
    }

    // A bar grabbed near its left end and turned low on the screen grows downwards; it must
    // still end up fully on the screen.
    void turnedBarStaysOnScreen()
    {
        auto bar = showBar();
        QVERIFY(bar);
        QVERIFY(drag({QPoint(105, 112), QPoint(300, 1000), QPoint(3, 1000)}));
        QCOMPARE(bar->orientation(), int(Qt::Vertical));
        QVERIFY(settledAt(*bar, QPoint(0, 1079 - 329)));
        QVERIFY(QRect(0, 0, 1920, 1080).contains(bar->geometry()));
    }

    void comesBackWhereItWasLeft()
    {
        {
            auto bar = showBar();
            QVERIFY(bar);
            QVERIFY(drag({QPoint(250, 112), QPoint(300, 500), QPoint(100, 500)}));
            QVERIFY(settledAt(*bar, QPoint(88, 350)));
        }
        QSettings settings;
        settings.beginGroup(kGroup);
        QCOMPARE(settings.value(QStringLiteral("position")), QVariant(QPoint(88, 350)));
        QCOMPARE(settings.value(QStringLiteral("orientation")).toInt(), int(Qt::Vertical));

        auto bar = showBar();
        QVERIFY(bar);
        QCOMPARE(bar->pos(), QPoint(88, 350));
        QCOMPARE(bar->orientation(), int(Qt::Vertical));
        QCOMPARE(bar->size(), QSize(25, 330));
    }

    void restoresStoredPlace_data()
    {
        QTest::addColumn<QVariant>("position");
        QTest::addColumn<QVariant>("orientation");
        QTest::addColumn<QPoint>("expected");
        QTest::addColumn<int>("expectedOrientation");
        const QVariant horizontal(1), vertical(2);
        QTest::newRow("on the screen") << QVariant(QPoint(400, 300)) << horizontal << QPoint(400, 300) << 1;
        QTest::newRow("on the screen, vertical") << QVariant(QPoint(400, 300)) << vertical << QPoint(400, 300) << 2;
        QTest::newRow("screen gone on the right") << QVariant(QPoint(2500, 300)) << horizontal
                                                  << QPoint(100, 100) << 1;
        QTest::newRow("screen gone on the left") << QVariant(QPoint(-800, 200)) << vertical
                                                 << QPoint(100, 100) << 2;
        QTest::newRow("hanging off the bottom right") << QVariant(QPoint(1900, 1070)) << horizontal
                                                      << QPoint(1590, 1055) << 1;
        QTest::newRow("vertical, hanging off the bottom") << QVariant(QPoint(500, 900)) << vertical
                                                          << QPoint(500, 750) << 2;
        QTest::newRow("unknown orientation") << QVariant(QPoint(400, 300)) << QVariant(7)
                                             << QPoint(400, 300) << 1;
        QTest::newRow("unreadable position") << QVariant(QStringLiteral("left")) << horizontal
                                             << QPoint(100, 100) << 1;
    }
    void restoresStoredPlace()
    {
        QFETCH(QVariant, position);
        QFETCH(QVariant, orientation);
        QFETCH(QPoint, expected);
        QFETCH(int, expectedOrientation);
        storeSettings(position, orientation);
        auto bar = showBar();
        QVERIFY(bar);
        QCOMPARE(bar->orientation(), expectedOrientation);
        QVERIFY(settledAt(*bar, expected));
    }

    // A screen that goes away, shrinks or changes while the bar is shown: the bar comes back onto
    // a screen. Here the bar is put where no screen is, then a screen signal arrives.
    void screenChangeBringsBarBack_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QPoint>("leftAt");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("geometry changed") << "geometry" << QPoint(2500, 1500) << QPoint(1590, 1055);
        QTest::newRow("available area changed") << "available" << QPoint(-900, 400) << QPoint(0, 400);
        QTest::newRow("screen removed") << "removed" << QPoint(600, -300) << QPoint(600, 0);
        QTest::newRow("primary screen changed") << "primary" << QPoint(1800, 500) << QPoint(1590, 500);
    }
    void screenChangeBringsBarBack()
    {
        QFETCH(QString, signal);
        QFETCH(QPoint, leftAt);
        QFETCH(QPoint, expected);
        auto bar = showBar();
        QVERIFY(bar);
        bar->move(leftAt);
        QVERIFY(settledAt(*bar, leftAt));

        QScreen* screen = QGuiApplication::primaryScreen();
        if (signal == "geometry")
            emit screen->geometryChanged(screen->geometry());
        else if (signal == "available")
            emit screen->availableGeometryChanged(screen->availableGeometry());
        else if (signal == "removed")
            emit qGuiApp->screenRemoved(screen);
        else
            emit qGuiApp->primaryScreenChanged(screen);
        QVERIFY2(settledAt(*bar, expected), qPrintable(QStringLiteral("at %1,%2").arg(bar->x()).arg(bar->y())));

        // Fully visible already: the handler leaves it alone.
        bar->keepOnScreen();
        QCOMPARE(bar->pos(), expected);
    }

    // A name longer than the bar: it ends in an ellipsis within its label, and the time beside it
    // stays whole, across and down.
    void longNameEndsInAnEllipsis_data()
    {
        QTest::addColumn<int>("orientation");
        QTest::newRow("across") << int(Qt::Horizontal);
        QTest::newRow("down") << int(Qt::Vertical);
    }

    void longNameEndsInAnEllipsis()
    {
        QFETCH(int, orientation);
        storeSettings(QPoint(500, 300), orientation);
        tovi::test::ProgramLook look;
        auto bar = showBar();
        QVERIFY(bar);
        const QString name = QStringLiteral("Rework the whole sign-in page so that people with very long e-mail addresses can read them");
        bar->setTaskText(QStringLiteral("1234. "), name);
        QCoreApplication::processEvents();
        auto* task = bar->findChild<VerticalLabel*>(QStringLiteral("taskLabel"));
        auto* time = bar->findChild<VerticalLabel*>(QStringLiteral("timeLabel"));
        QCOMPARE(task->text(), QStringLiteral("1234. ") + name);
        const QString shown = task->shownText();
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY2(shown.startsWith(QStringLiteral("1234. Rework")), qPrintable(shown));
        const int room = orientation == Qt::Horizontal ? task->width() : task->height();
        QVERIFY(task->fontMetrics().horizontalAdvance(shown) <= room);
        QVERIFY2(bar->rect().contains(time->geometry()),
                 qPrintable(QStringLiteral("time at %1,%2 %3x%4").arg(time->x()).arg(time->y()).arg(time->width()).arg(time->height())));
        QVERIFY(!tovi::test::savePicture(bar.get(), orientation == Qt::Horizontal ? QStringLiteral("minimalbar_long")
                                                                                 : QStringLiteral("minimalbar_long_vertical"))
                     .isNull());
    }

    void picture()
    {
        // Drawn as the program shows it: its style sheet and fonts.
        tovi::test::ProgramLook look;
        auto horizontal = showBar();
        QVERIFY(horizontal);
        horizontal->onTimerStarted();
        storeSettings(QPoint(500, 300), 2);
        auto vertical = showBar();
        QVERIFY(vertical);
        QCOMPARE(vertical->orientation(), int(Qt::Vertical));

        const QImage h = horizontal->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage v = vertical->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor background(0x25364a);
        QCOMPARE(h.pixelColor(1, 1), background);
        QCOMPARE(v.pixelColor(1, 1), background);

        // The task text is white on the bar, and runs down the vertical bar.
        auto* task = vertical->findChild<VerticalLabel*>(QStringLiteral("taskLabel"));
        const QRect area = task->geometry();
        QRect ink;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (qGray(v.pixel(x, y)) > 200)
                    ink |= QRect(x, y, 1, 1);
            }
        }
        QVERIFY(!ink.isEmpty());
        QVERIFY2(ink.height() > 4 * ink.width(),
                 qPrintable(QStringLiteral("ink %1x%2").arg(ink.width()).arg(ink.height())));

        QImage sheet(h.width() + 20, h.height() + v.height() + 30, QImage::Format_RGB32);
        sheet.fill(Qt::white);
        QPainter painter(&sheet);
        painter.drawImage(10, 10, h);
        painter.drawImage(10, h.height() + 20, v);
        painter.end();
        const QString path = QStringLiteral(TOVI_BINARY_DIR "/minimalbar.png");
        QFile::remove(path);
        QVERIFY(sheet.save(path));
        qInfo() << "floating bar:" << path;
    }
};

TOVI_TEST_MAIN(TestMinimalBar)
#include "tst_minimalbar.moc"
