#include "TestCanvas.h"
#include "TestSupport.h"

#include "capture_frame/drawer/Arrow.h"
#include "capture_frame/drawer/ColoredRectangle.h"
#include "capture_frame/drawer/commands/AddCommand.h"
#include "capture_frame/drawer/commands/ChangeColorCommand.h"
#include "capture_frame/drawer/commands/ChangeDrawingModeCommand.h"
#include "capture_frame/drawer/commands/ChangeLineWidthCommand.h"
#include "capture_frame/drawer/commands/DeleteCommand.h"
#include "capture_frame/drawer/commands/MoveObjectCommand.h"
#include "core/Globals.h"
#include "core/Settings.h"

#include <QSignalSpy>

using namespace canvasinput;

namespace {

// A rectangle drawn with the mouse from a to b.
PaintedObjectPtr drawRectangle(TestCanvas& canvas, const QPoint& a, const QPoint& b)
{
    canvas.setDrawingMode(1);
    drag(&canvas, a, b);
    return canvas.paintedObjects().last();
}

} // namespace

class DrawerCommandsTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { PixelatorRectangle::clearRegistry(); }
    void addPair();
    void deletePair();
    void deleteRestoresPaintingOrder();
    void deleteOfAnObjectNotListedDoesNothing();
    void movePairAndMerge();
    void dragIsOneStep();
    void dragsUndoneInOrder();
    void widthChangesMerge();
    void widthActsOnCurrentMode_data();
    void widthActsOnCurrentMode();
    void colorActsOnCurrentMode();
    void modePairAndSameToolTwice();
    void addUndoAddReleasesFirst();
};

void DrawerCommandsTest::addPair()
{
    TestCanvas canvas;
    QSignalSpy changed(&canvas, &Drawer::changed);
    auto rect = std::make_shared<ColoredRectangle>(QRect(10, 10, 50, 40), Qt::red, 3);
    AddCommand add(&canvas, rect);
    add.redo();
    QCOMPARE(canvas.paintedObjects(), QVector<PaintedObjectPtr>{rect});
    QCOMPARE(changed.count(), 0);
    add.undo();
    QVERIFY(canvas.paintedObjects().isEmpty());
    QCOMPARE(changed.count(), 1);
    add.redo();
    QCOMPARE(canvas.paintedObjects().size(), 1);
    QCOMPARE(add.id(), 0);
}

void DrawerCommandsTest::deletePair()
{
    TestCanvas canvas;
    auto rect = std::make_shared<ColoredRectangle>(QRect(10, 10, 50, 40), Qt::red, 3);
    AddCommand(&canvas, rect).redo();
    DeleteCommand remove(&canvas, rect);
    QCOMPARE(remove.id(), 5);
    remove.redo();
    QVERIFY(canvas.paintedObjects().isEmpty());
    remove.undo();
    QCOMPARE(canvas.paintedObjects(), QVector<PaintedObjectPtr>{rect});
}

void DrawerCommandsTest::deleteRestoresPaintingOrder()
{
    TestCanvas canvas;
    const PaintedObjectPtr a = drawRectangle(canvas, {10, 10}, {60, 60});
    const PaintedObjectPtr b = drawRectangle(canvas, {30, 30}, {90, 90});
    const PaintedObjectPtr c = drawRectangle(canvas, {50, 50}, {120, 120});
    canvas.deleteObject(b);
    QCOMPARE(canvas.paintedObjects(), (QVector<PaintedObjectPtr>{a, c}));
    canvas.undoStack()->undo();
    QCOMPARE(canvas.paintedObjects(), (QVector<PaintedObjectPtr>{a, b, c}));
    canvas.undoStack()->redo();
    QCOMPARE(canvas.paintedObjects(), (QVector<PaintedObjectPtr>{a, c}));
}

void DrawerCommandsTest::deleteOfAnObjectNotListedDoesNothing()
{
    TestCanvas canvas;
    const PaintedObjectPtr a = drawRectangle(canvas, {10, 10}, {60, 60});
    auto stray = std::make_shared<ColoredRectangle>(QRect(10, 10, 50, 40), Qt::red, 3);
    QTest::ignoreMessage(QtWarningMsg, "DeleteCommand::redo: the object is not on the canvas; nothing deleted");
    canvas.deleteObject(stray);
    QCOMPARE(canvas.paintedObjects(), QVector<PaintedObjectPtr>{a});
    canvas.undoStack()->undo();
    QCOMPARE(canvas.paintedObjects(), QVector<PaintedObjectPtr>{a});
}

void DrawerCommandsTest::movePairAndMerge()
{
    TestCanvas canvas;
    auto rect = std::make_shared<ColoredRectangle>(QRect(10, 10, 50, 40), Qt::red, 3);
    auto other = std::make_shared<ColoredRectangle>(QRect(100, 10, 50, 40), Qt::red, 3);
    MoveObjectCommand move(&canvas, rect, 5, -2);
    move.redo();
    QCOMPARE(rect->rect(), QRect(15, 8, 50, 40));
    move.undo();
    QCOMPARE(rect->rect(), QRect(10, 10, 50, 40));
    MoveObjectCommand same(&canvas, rect, 1, 1);
    MoveObjectCommand elsewhere(&canvas, other, 1, 1);
    QVERIFY(move.mergeWith(&same));
    QCOMPARE(move.step(), QPoint(6, -1));
    QVERIFY(!move.mergeWith(&elsewhere));
    ChangeLineWidthCommand width(&canvas, 3, 4);
    QVERIFY(!move.mergeWith(&width));
}

void DrawerCommandsTest::dragIsOneStep()
{
    TestCanvas canvas;
    const PaintedObjectPtr rect = drawRectangle(canvas, {100, 100}, {200, 150});
    const QRect start = rect->boundingRect();
    canvas.setDrawingMode(0);
    const int steps = canvas.undoStack()->count();
    QPoint p(100, 125);
    press(&canvas, p);
    QCOMPARE(canvas.selectedObject(), rect);
    for (int i = 0; i < 40; ++i) {
        p += QPoint(3, 1);
        move(&canvas, p);
    }
    release(&canvas, p);
    QCOMPARE(rect->boundingRect(), start.translated(120, 40));
    QCOMPARE(canvas.undoStack()->count(), steps + 1);
    canvas.undoStack()->undo();
    QCOMPARE(rect->boundingRect(), start);
    canvas.undoStack()->redo();
    QCOMPARE(rect->boundingRect(), start.translated(120, 40));
}

void DrawerCommandsTest::dragsUndoneInOrder()
{
    TestCanvas canvas;
    const PaintedObjectPtr a = drawRectangle(canvas, {20, 20}, {80, 80});
    const PaintedObjectPtr b = drawRectangle(canvas, {200, 20}, {260, 80});
    canvas.setDrawingMode(0);
    const QRect startA = a->boundingRect();
    const QRect startB = b->boundingRect();
    press(&canvas, {20, 50});
    move(&canvas, {40, 50});
    move(&canvas, {60, 70});
    release(&canvas, {60, 70});
    press(&canvas, {200, 50});
    QCOMPARE(canvas.selectedObject(), b);
    move(&canvas, {220, 150});
    release(&canvas, {220, 150});
    QCOMPARE(a->boundingRect(), startA.translated(40, 20));
    QCOMPARE(b->boundingRect(), startB.translated(20, 100));
    canvas.undoStack()->undo();
    QCOMPARE(b->boundingRect(), startB);
    QCOMPARE(a->boundingRect(), startA.translated(40, 20));
    canvas.undoStack()->undo();
    QCOMPARE(a->boundingRect(), startA);
}

void DrawerCommandsTest::widthChangesMerge()
{
    TestCanvas canvas;
    canvas.setDrawingMode(1);
    canvas.setRectangleLineWidth(4);
    const int steps = canvas.undoStack()->count();
    canvas.changeRectangleLineWidth(6);
    canvas.changeRectangleLineWidth(8);
    canvas.changeRectangleLineWidth(11);
    QCOMPARE(canvas.rectangleLineWidth(), 11);
    QCOMPARE(Globals::instance().settings()->rectangleLineWidth(), 11);
    QCOMPARE(canvas.undoStack()->count(), steps + 1);
    canvas.undoStack()->undo();
    QCOMPARE(canvas.rectangleLineWidth(), 4);
    QCOMPARE(Globals::instance().settings()->rectangleLineWidth(), 4);
    canvas.undoStack()->redo();
    QCOMPARE(canvas.rectangleLineWidth(), 11);
    // The same width pushes nothing.
    canvas.changeRectangleLineWidth(11);
    QCOMPARE(canvas.undoStack()->count(), steps + 1);
}

void DrawerCommandsTest::widthActsOnCurrentMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("rectangle");
    QTest::addColumn<int>("arrow");
    QTest::addColumn<int>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("freehand");
    // Every slot pushes 20; the command sets the tool of the mode when it runs (all start at 13).
    QTest::newRow("select") << 0 << 13 << 13 << 13 << 13 << 13;
    QTest::newRow("rectangle") << 1 << 20 << 13 << 13 << 13 << 13;
    QTest::newRow("arrow") << 2 << 13 << 20 << 13 << 13 << 13;
    QTest::newRow("text") << 3 << 13 << 13 << 20 << 13 << 13;
    QTest::newRow("line") << 4 << 13 << 13 << 13 << 20 << 13;
    QTest::newRow("pixelator") << 5 << 13 << 13 << 13 << 13 << 13;
    QTest::newRow("freehand") << 6 << 13 << 13 << 13 << 13 << 20;
}

void DrawerCommandsTest::widthActsOnCurrentMode()
{
    QFETCH(int, mode);
    QFETCH(int, rectangle);
    QFETCH(int, arrow);
    QFETCH(int, text);
    QFETCH(int, line);
    QFETCH(int, freehand);
    TestCanvas canvas;
    canvas.setRectangleLineWidth(13);
    canvas.setArrowLineWidth(13);
    canvas.setTextSize(13);
    canvas.setLineWidth(13);
    canvas.setPolylineWidth(13);
    canvas.setDrawingMode(mode);
    canvas.changePolylineWidth(20);
    QCOMPARE(canvas.rectangleLineWidth(), rectangle);
    QCOMPARE(canvas.arrowLineWidth(), arrow);
    QCOMPARE(canvas.textSize(), text);
    QCOMPARE(canvas.lineWidth(), line);
    QCOMPARE(canvas.polylineWidth(), freehand);
    canvas.undoStack()->undo();
    for (int width : {canvas.rectangleLineWidth(), canvas.arrowLineWidth(), canvas.textSize(), canvas.lineWidth(),
                      canvas.polylineWidth()})
        QCOMPARE(width, 13);
}

void DrawerCommandsTest::colorActsOnCurrentMode()
{
    TestCanvas canvas;
    canvas.setRectangleColor(Qt::red);
    canvas.setArrowColor(Qt::red);
    canvas.setDrawingMode(2);
    const QColor blue(0, 0, 220);
    canvas.changeRectangleColor(blue);
    QCOMPARE(canvas.arrowColor(), blue);
    QCOMPARE(canvas.rectangleColor(), QColor(Qt::red));
    QCOMPARE(Globals::instance().settings()->arrowColor(), blue);
    // Undone in mode 0 it changes nothing, but the stack steps back.
    canvas.setDrawingMode(0);
    const int index = canvas.undoStack()->index();
    canvas.undoStack()->undo();
    QCOMPARE(canvas.undoStack()->index(), index - 1);
    QCOMPARE(canvas.arrowColor(), blue);
    QCOMPARE(canvas.rectangleColor(), QColor(Qt::red));
    // Two colour changes in a row stay two steps.
    canvas.setDrawingMode(1);
    canvas.changeRectangleColor(blue);
    canvas.changeRectangleColor(Qt::green);
    canvas.undoStack()->undo();
    QCOMPARE(canvas.rectangleColor(), blue);
    ChangeColorCommand command(&canvas, Qt::red, Qt::green);
    QCOMPARE(command.id(), 1);
}

void DrawerCommandsTest::modePairAndSameToolTwice()
{
    TestCanvas canvas;
    QSignalSpy modeChanged(&canvas, &Drawer::drawingModeChanged);
    ChangeDrawingModeCommand command(&canvas, 0, 4);
    command.redo();
    QCOMPARE(canvas.drawingMode(), 4);
    command.undo();
    QCOMPARE(canvas.drawingMode(), 0);
    QCOMPARE(modeChanged.count(), 2);

    canvas.changeDrawingMode(1);
    canvas.changeDrawingMode(1);
    QCOMPARE(canvas.undoStack()->count(), 2);
    QCOMPARE(modeChanged.count(), 3);
    canvas.undoStack()->undo();
    QCOMPARE(canvas.drawingMode(), 1);
    QCOMPARE(modeChanged.count(), 3);
    canvas.undoStack()->undo();
    QCOMPARE(canvas.drawingMode(), 0);
}

void DrawerCommandsTest::addUndoAddReleasesFirst()
{
    TestCanvas canvas;
    std::weak_ptr<PaintedObject> first = drawRectangle(canvas, {10, 10}, {60, 60});
    canvas.undoStack()->undo();
    QVERIFY(canvas.paintedObjects().isEmpty());
    QVERIFY(!first.expired());
    drawRectangle(canvas, {100, 100}, {160, 160});
    QVERIFY(first.expired());
    QCOMPARE(canvas.undoStack()->count(), 1);
}

TOVI_TEST_MAIN(DrawerCommandsTest)
#include "tst_drawercommands.moc"
