#include "TestCanvas.h"
#include "TestSupport.h"

#include "capture_frame/drawer/ColoredRectangle.h"
#include "capture_frame/drawer/PaintedText.h"
#include "capture_frame/drawer/Polyline.h"
#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"

#include <QProcess>

namespace {

using tovi::test::waitFor;

// Real input through the X server, as a user's devices give it.
bool xdotool(const QStringList& arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

} // namespace

class DrawerX11Test : public QObject
{
    Q_OBJECT
    TestCanvas m_canvas{QSize(800, 600)};
    bool m_hookStarted = false;

    // Moves the pointer and waits until the canvas has seen it.
    bool pointerTo(const QPoint& p)
    {
        if (!xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())}))
            return false;
        return waitFor([&] { return m_canvas.m_currentPos == p; });
    }
    bool button(bool down)
    {
        if (!xdotool({down ? QStringLiteral("mousedown") : QStringLiteral("mouseup"), QStringLiteral("1")}))
            return false;
        return waitFor([&] { return m_canvas.m_leftButtonDown == down; });
    }

private slots:
    void initTestCase()
    {
        m_canvas.setWindowFlags(Qt::FramelessWindowHint);
        m_canvas.setGeometry(0, 0, 800, 600);
        m_canvas.setMouseTracking(true);
        m_canvas.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_canvas));
        m_canvas.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&m_canvas));
        connect(UiohookWorker::instance(), &UiohookWorker::started, this, [this] { m_hookStarted = true; });
        KeyMouseEventsTracker::instance()->startUiohookWorker();
        QVERIFY(waitFor([this] { return m_hookStarted; }));
    }

    void cleanupTestCase() { KeyMouseEventsTracker::instance()->stopUiohookWorker(); }

    void drawTypeUndoRedo()
    {
        // A square: Shift held from the press; the first move is free, the next ones square.
        m_canvas.setDrawingMode(1);
        QVERIFY(pointerTo({100, 100}));
        QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("shift")}));
        QVERIFY(button(true));
        QVERIFY(pointerTo({130, 120}));
        QVERIFY(pointerTo({160, 110}));
        QVERIFY(button(false));
        QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("shift")}));
        QCOMPARE(m_canvas.paintedObjects().size(), 1);
        auto* square = dynamic_cast<ColoredRectangle*>(m_canvas.paintedObjects().at(0).get());
        QVERIFY(square);
        QCOMPARE(square->rect(), QRect(100, 100, 61, 61));

        // A freehand stroke, continued as a second one by Space (seen through the hook).
        m_canvas.setDrawingMode(6);
        QVERIFY(pointerTo({200, 300}));
        QVERIFY(button(true));
        QVERIFY(pointerTo({250, 300}));
        QVERIFY(pointerTo({300, 320}));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("space")}));
        QVERIFY(waitFor([this] { return m_canvas.paintedObjects().size() == 3; }));
        QVERIFY(pointerTo({350, 340}));
        QVERIFY(pointerTo({400, 300}));
        QVERIFY(button(false));
        auto* first = dynamic_cast<Polyline*>(m_canvas.paintedObjects().at(1).get());
        auto* second = dynamic_cast<Polyline*>(m_canvas.paintedObjects().at(2).get());
        QVERIFY(first && second);
        QCOMPARE(first->points().last(), QPoint(300, 320));
        QCOMPARE(second->points().first(), QPoint(300, 320));
        QCOMPARE(second->points().last(), QPoint(400, 300));
        QCOMPARE(second->boundingRect(), QRect(QPoint(300, 300), QPoint(400, 340)));

        // Typed text: a click in text mode, then the keyboard, which the canvas grabs.
        m_canvas.setDrawingMode(3);
        QVERIFY(pointerTo({500, 200}));
        QVERIFY(button(true));
        QVERIFY(button(false));
        auto* text = dynamic_cast<PaintedText*>(m_canvas.selectedObject().get());
        QVERIFY(text);
        QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("Hi there")}));
        QVERIFY(waitFor([text] { return text->text() == QLatin1String("Hi there"); }));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QVERIFY(waitFor([this] { return !m_canvas.selectedObject(); }));

        const QImage drawn = m_canvas.imageDisplay();
        QVERIFY(drawn.save(QStringLiteral(TOVI_BINARY_DIR "/drawer_x11.png")));

        // Everything goes back step by step through the canvas's stack, and returns.
        const QVector<PaintedObjectPtr> objects = m_canvas.paintedObjects();
        QUndoStack* stack = m_canvas.undoStack();
        QCOMPARE(stack->count(), 4);
        for (int i = 4; i > 0; --i) {
            stack->undo();
            QCOMPARE(m_canvas.paintedObjects(), objects.mid(0, i - 1));
        }
        for (int i = 1; i <= 4; ++i) {
            stack->redo();
            QCOMPARE(m_canvas.paintedObjects(), objects.mid(0, i));
        }
        QCOMPARE(square->rect(), QRect(100, 100, 61, 61));
        QCOMPARE(text->text(), QStringLiteral("Hi there"));
        QCOMPARE(m_canvas.imageDisplay(), drawn);
    }
};

TOVI_TEST_MAIN(DrawerX11Test)
#include "tst_drawer_x11.moc"
