#include "TestCanvas.h"
#include "TestSupport.h"

#include "capture_frame/drawer/Arrow.h"
#include "capture_frame/drawer/ColoredRectangle.h"
#include "capture_frame/drawer/Line.h"
#include "capture_frame/drawer/PaintedText.h"
#include "capture_frame/drawer/Polyline.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "timetracking/KeyMouseEventsTracker.h"

#include <QSignalSpy>

using namespace canvasinput;

namespace {

PaintedObjectPtr drawShape(TestCanvas& canvas, int mode, const QPoint& a, const QPoint& b)
{
    canvas.setDrawingMode(mode);
    drag(&canvas, a, b);
    return canvas.paintedObjects().last();
}

QImage busyPicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool cell = ((x / 5) + (y / 7)) % 2;
            image.setPixel(x, y, cell ? qRgb((x * 3) % 256, (y * 4) % 256, 255 - (x + y) % 256) : qRgb(245, 245, 235));
        }
    QPainter painter(&image);
    QFont font(QStringLiteral("Open Sans"));
    font.setPixelSize(16);
    painter.setFont(font);
    for (int y = 24; y < size.height(); y += 26)
        painter.drawText(QPoint(10, y), QStringLiteral("IBAN DE44 5001 0517 5407 3249 31   PIN 4711"));
    return image;
}

KeyMouseEventsTracker* tracker() { return KeyMouseEventsTracker::instance(); }

} // namespace

class DrawerTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { PixelatorRectangle::clearRegistry(); }
    void setterClamps_data();
    void setterClamps();
    void toolsComeFromSettings();
    void wheelThickensArrowBeingDrawn();
    void wheelAdjustsTextSize();
    void colourPickDropsSelection();
    void pixelatorStaysUnderLaterRectangle();
    void resetLeavesNothing();
    void pixelatorAfterResetReadsNoFreedEntry();
    void undoneAndRedonePixelatorNoLongerCounts();
    void cursorTable_data();
    void cursorTable();
    void toolMarkerCursor();
    void toolRect();
    void clickLeavesEmptyRectangle();
    void shiftBeforeFirstMove();
    void shiftKeyWhileDrawing();
    void shiftDragKeepsToBand();
    void shiftMidDragSnapsAndReleaseFreesIt();
    void spaceContinuesStroke_data();
    void spaceContinuesStroke();
    void rightClicks();
    void deleteThenUndoInPlace();
    void hookShiftDeleteRemovesSelectedText();
    void hookCtrlHoldsCommand();
    void textModePressOnTextEditsIt();
    void undoInMiddleOfDrag_data();
    void undoInMiddleOfDrag();
    void partialRepaintMatchesFullPaint();
    void rendersOverlappingPixelators();
};

void DrawerTest::setterClamps_data()
{
    QTest::addColumn<int>("tool");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("stored");
    QTest::newRow("rectangle 30") << 1 << 30 << 25;
    QTest::newRow("rectangle 0") << 1 << 0 << 1;
    QTest::newRow("arrow 30") << 2 << 30 << 30;
    QTest::newRow("arrow 80") << 2 << 80 << 75;
    QTest::newRow("text 100") << 3 << 100 << 72;
    QTest::newRow("text 2") << 3 << 2 << 12;
    QTest::newRow("line 26") << 4 << 26 << 25;
    QTest::newRow("freehand 30") << 6 << 30 << 25;
    QTest::newRow("freehand 12") << 6 << 12 << 12;
}

void DrawerTest::setterClamps()
{
    QFETCH(int, tool);
    QFETCH(int, requested);
    QFETCH(int, stored);
    TestCanvas canvas;
    QCOMPARE(canvas.m_maxLineWidth, 25);
    Settings* settings = Globals::instance().settings();
    QSignalSpy changed(&canvas, &Drawer::changed);
    std::unique_ptr<QSignalSpy> signal;
    std::function<int()> value;
    std::function<int()> persisted;
    switch (tool) {
    case 1:
        signal = std::make_unique<QSignalSpy>(&canvas, &Drawer::rectangleLineWidthChanged);
        canvas.setRectangleLineWidth(requested);
        value = [&] { return canvas.rectangleLineWidth(); };
        persisted = [=] { return settings->rectangleLineWidth(); };
        break;
    case 2:
        signal = std::make_unique<QSignalSpy>(&canvas, &Drawer::arrowLineWidthChanged);
        canvas.setArrowLineWidth(requested);
        value = [&] { return canvas.arrowLineWidth(); };
        persisted = [=] { return settings->arrowLineWidth(); };
        break;
    case 3:
        signal = std::make_unique<QSignalSpy>(&canvas, &Drawer::textSizeChanged);
        canvas.setTextSize(requested);
        value = [&] { return canvas.textSize(); };
        persisted = [=] { return settings->textSize(); };
        break;
    case 4:
        signal = std::make_unique<QSignalSpy>(&canvas, &Drawer::lineWidthChanged);
        canvas.setLineWidth(requested);
        value = [&] { return canvas.lineWidth(); };
        persisted = [=] { return settings->lineWidth(); };
        break;
    default:
        signal = std::make_unique<QSignalSpy>(&canvas, &Drawer::polylineWidthChanged);
        canvas.setPolylineWidth(requested);
        value = [&] { return canvas.polylineWidth(); };
        persisted = [=] { return settings->polylineWidth(); };
        break;
    }
    QCOMPARE(value(), stored);
    QCOMPARE(persisted(), stored);
    QCOMPARE(signal->count(), 1);
    QCOMPARE(signal->at(0).at(0).toInt(), stored);
    // The text size alone does not signal `changed`.
    QCOMPARE(changed.count(), tool == 3 ? 0 : 1);
}

void DrawerTest::toolsComeFromSettings()
{
    Settings* settings = Globals::instance().settings();
    settings->setLineColor(QColor(1, 2, 3));
    settings->setLineWidth(40);
    settings->setArrowLineWidth(40);
    TestCanvas canvas;
    QCOMPARE(canvas.lineColor(), QColor(1, 2, 3));
    QCOMPARE(canvas.lineWidth(), 25);
    QCOMPARE(settings->lineWidth(), 25);
    QCOMPARE(canvas.arrowLineWidth(), 40);
    settings->setRectangleColor(QColor(9, 9, 9));
    canvas.updateTools();
    QCOMPARE(canvas.rectangleColor(), QColor(9, 9, 9));
}

void DrawerTest::wheelThickensArrowBeingDrawn()
{
    TestCanvas canvas;
    canvas.setArrowLineWidth(6);
    canvas.setDrawingMode(2);
    press(&canvas, {100, 100});
    move(&canvas, {220, 100});
    auto* arrow = dynamic_cast<Arrow*>(canvas.paintedObjects().last().get());
    QVERIFY(arrow);
    wheel(&canvas, 120);
    QCOMPARE(arrow->lineWidth(), 7);
    QCOMPARE(canvas.arrowLineWidth(), 7);
    wheel(&canvas, -120);
    wheel(&canvas, -120);
    QCOMPARE(arrow->lineWidth(), 5);
    release(&canvas, {220, 100});
    // A finished arrow keeps its width; the tool alone changes.
    wheel(&canvas, 120);
    QCOMPARE(arrow->lineWidth(), 5);
    QCOMPARE(canvas.arrowLineWidth(), 6);
}

void DrawerTest::wheelAdjustsTextSize()
{
    TestCanvas canvas;
    canvas.setTextSize(20);
    canvas.setDrawingMode(3);
    press(&canvas, {50, 100});
    release(&canvas, {50, 100});
    auto* text = dynamic_cast<PaintedText*>(canvas.selectedObject().get());
    QVERIFY(text);
    wheel(&canvas, 120);
    QCOMPARE(canvas.textSize(), 21);
    QCOMPARE(text->font().pixelSize(), 21);
    // In modes 0 and 5 the wheel changes nothing.
    for (int mode : {0, 5}) {
        canvas.setDrawingMode(mode);
        const int rectangle = canvas.rectangleLineWidth();
        wheel(&canvas, 120);
        QCOMPARE(canvas.textSize(), 21);
        QCOMPARE(canvas.rectangleLineWidth(), rectangle);
    }
}

void DrawerTest::colourPickDropsSelection()
{
    TestCanvas canvas;
    const PaintedObjectPtr rect = drawShape(canvas, 1, {50, 50}, {150, 120});
    canvas.setDrawingMode(0);
    press(&canvas, {50, 80});
    release(&canvas, {50, 80});
    QCOMPARE(canvas.selectedObject(), rect);
    QVERIFY(rect->isSelected());
    QSignalSpy selectionChanged(&canvas, &Drawer::selectedObjectChanged);
    canvas.setRectangleColor(QColor(0, 0, 220));
    QVERIFY(!canvas.selectedObject());
    QVERIFY(!rect->isSelected());
    QVERIFY(selectionChanged.count() >= 1);
}

void DrawerTest::pixelatorStaysUnderLaterRectangle()
{
    TestCanvas canvas;
    canvas.picture = busyPicture(canvas.size());
    canvas.setRectangleColor(QColor(0, 200, 0));
    canvas.setRectangleLineWidth(6);
    const PaintedObjectPtr rect = drawShape(canvas, 1, {100, 100}, {300, 250});
    const PaintedObjectPtr pixelator = drawShape(canvas, 5, {80, 80}, {320, 270});
    QCOMPARE(pixelator->type(), 5);
    QCOMPARE(canvas.paintedObjects().last(), pixelator);
    const QImage image = canvas.imageDisplay();
    QCOMPARE(image.pixelColor(100, 180), QColor(0, 200, 0));
    QCOMPARE(image.pixelColor(200, 100), QColor(0, 200, 0));
    // Hits: the outline is the rectangle's; its inside the pixelator's.
    QCOMPARE(canvas.objectAt({100, 180}), rect);
    QCOMPARE(canvas.objectAt({200, 180}), pixelator);
    QVERIFY(!canvas.objectAt({10, 10}));
}

void DrawerTest::resetLeavesNothing()
{
    TestCanvas canvas;
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    drawShape(canvas, 1, {20, 20}, {80, 80});
    drawShape(canvas, 5, {100, 100}, {200, 200});
    canvas.setDrawingMode(3);
    press(&canvas, {300, 300});
    QTest::keyClicks(&canvas, QStringLiteral("hi"));
    release(&canvas, {300, 300});
    QVERIFY(canvas.selectedObject());
    QCOMPARE(QWidget::keyboardGrabber(), &canvas);
    QCOMPARE(PixelatorRectangle::registrySize(), 1);
    QSignalSpy modeChanged(&canvas, &Drawer::drawingModeChanged);

    canvas.reset();
    QCOMPARE(canvas.drawingMode(), 0);
    QCOMPARE(modeChanged.count(), 1);
    QVERIFY(!canvas.selectedObject());
    QVERIFY(canvas.paintedObjects().isEmpty());
    QCOMPARE(canvas.undoStack()->count(), 0);
    QVERIFY(!QWidget::keyboardGrabber());
    QCOMPARE(PixelatorRectangle::registrySize(), 0);
}

void DrawerTest::pixelatorAfterResetReadsNoFreedEntry()
{
    // Made at undo indexes 0 and 1; after the reset the stack is at index 0 again, so pruning by
    // index alone would leave the second entry pointing at a destroyed pixelator.
    TestCanvas canvas;
    canvas.picture = busyPicture(canvas.size());
    drawShape(canvas, 5, {10, 10}, {200, 200});
    drawShape(canvas, 5, {50, 50}, {250, 250});
    QCOMPARE(PixelatorRectangle::registrySize(), 2);
    canvas.reset();
    // Drawn over where both were: it reads every listed entry.
    const PaintedObjectPtr fresh = drawShape(canvas, 5, {40, 40}, {240, 240});
    QCOMPARE(static_cast<PixelatorRectangle*>(fresh.get())->blockSize(), 8);
    QCOMPARE(PixelatorRectangle::registrySize(), 1);
}

void DrawerTest::undoneAndRedonePixelatorNoLongerCounts()
{
    TestCanvas canvas;
    canvas.picture = busyPicture(canvas.size());
    const PaintedObjectPtr first = drawShape(canvas, 5, {0, 0}, {99, 99});
    const PaintedObjectPtr counted = drawShape(canvas, 5, {50, 0}, {149, 99});
    QCOMPARE(static_cast<PixelatorRectangle*>(counted.get())->blockSize(), 16);
    canvas.undoStack()->undo();
    canvas.undoStack()->undo();
    canvas.undoStack()->redo();
    QCOMPARE(canvas.paintedObjects(), QVector<PaintedObjectPtr>{first});
    const PaintedObjectPtr later = drawShape(canvas, 5, {50, 0}, {149, 99});
    QCOMPARE(static_cast<PixelatorRectangle*>(later.get())->blockSize(), 8);
}

void DrawerTest::cursorTable_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<int>("overlayMode");
    QTest::addColumn<bool>("buttonDown");
    QTest::addColumn<bool>("overObject");
    QTest::addColumn<int>("shape");
    const int unchanged = Qt::WaitCursor;
    QTest::newRow("text") << 3 << false << 0 << false << false << int(Qt::IBeamCursor);
    QTest::newRow("text over an object") << 3 << false << 0 << true << true << int(Qt::IBeamCursor);
    QTest::newRow("text with ctrl") << 3 << true << 0 << false << false << int(Qt::BitmapCursor);
    QTest::newRow("select over an object") << 0 << false << 0 << false << true << int(Qt::PointingHandCursor);
    QTest::newRow("select, dragging an object") << 0 << false << 0 << true << true << int(Qt::ClosedHandCursor);
    QTest::newRow("select over nothing") << 0 << false << 0 << false << false << unchanged;
    QTest::newRow("rectangle, ctrl, adjusting") << 1 << true << 5 << false << true << int(Qt::PointingHandCursor);
    QTest::newRow("rectangle, ctrl, not adjusting") << 1 << true << 4 << false << true << int(Qt::BitmapCursor);
    QTest::newRow("rectangle") << 1 << false << 4 << false << true << int(Qt::BitmapCursor);
    QTest::newRow("arrow being drawn") << 2 << false << 4 << true << false << int(Qt::BlankCursor);
    QTest::newRow("arrow") << 2 << false << 4 << false << false << int(Qt::BitmapCursor);
    QTest::newRow("line") << 4 << false << 4 << true << false << int(Qt::BitmapCursor);
    QTest::newRow("pixelator") << 5 << false << 4 << false << false << int(Qt::CrossCursor);
    QTest::newRow("freehand") << 6 << false << 4 << true << false << int(Qt::BitmapCursor);
}

void DrawerTest::cursorTable()
{
    QFETCH(int, mode);
    QFETCH(bool, ctrl);
    QFETCH(int, overlayMode);
    QFETCH(bool, buttonDown);
    QFETCH(bool, overObject);
    QFETCH(int, shape);
    TestCanvas canvas;
    drawShape(canvas, 1, {100, 100}, {200, 200});
    canvas.setDrawingMode(mode);
    canvas.m_commandHeld = ctrl;
    canvas.m_mode = overlayMode;
    canvas.m_leftButtonDown = buttonDown;
    canvas.m_currentPos = overObject ? QPoint(100, 150) : QPoint(400, 300);
    canvas.setCursor(Qt::WaitCursor);
    canvas.updateCursor();
    QCOMPARE(int(canvas.cursor().shape()), shape);
}

void DrawerTest::toolMarkerCursor()
{
    TestCanvas canvas;
    canvas.setPolylineColor(QColor(0, 0, 220));
    canvas.setPolylineWidth(20);
    canvas.setDrawingMode(6);
    const QPixmap marker = canvas.toolCursorPixmap();
    QCOMPARE(marker.size(), QSize(96, 96));
    const QImage image = marker.toImage();
    QCOMPARE(image.pixelColor(48, 48), QColor(0, 0, 220));
    QCOMPARE(image.pixelColor(48 + 8, 48), QColor(0, 0, 220));
    // The black ring just outside the dot, transparent beyond.
    const QColor ring = image.pixelColor(48, 48 - 11);
    QVERIFY(ring.alpha() > 0 && ring.red() < 60 && ring.blue() < 120);
    QCOMPARE(image.pixelColor(48 + 14, 48).alpha(), 0);
    QCOMPARE(canvas.cursor().hotSpot(), QPoint(48, 48));
}

void DrawerTest::toolRect()
{
    TestCanvas canvas;
    QCOMPARE(canvas.toolRect({100, 100}, 1.0), QRect(84, 84, 32, 32));
    QCOMPARE(canvas.toolRect({100, 100}, 1.5), QRect(76, 76, 48, 48));
    QCOMPARE(canvas.toolRect({100, 100}, 1.25), QRect(80, 80, 40, 40));
}

void DrawerTest::clickLeavesEmptyRectangle()
{
    TestCanvas canvas;
    canvas.setDrawingMode(1);
    QSignalSpy added(&canvas, &Drawer::newPaintedObject);
    press(&canvas, {70, 70});
    release(&canvas, {70, 70});
    QCOMPARE(added.count(), 1);
    QCOMPARE(canvas.paintedObjects().size(), 1);
    QVERIFY(canvas.paintedObjects().first()->isEmpty());
    QCOMPARE(canvas.paintedObjects().first()->boundingRect(), QRect(70, 70, 1, 1));
}

void DrawerTest::shiftBeforeFirstMove()
{
    TestCanvas canvas;
    canvas.setDrawingMode(1);
    press(&canvas, {100, 100}, Qt::ShiftModifier);
    move(&canvas, {130, 90}, Qt::ShiftModifier);
    auto* rect = dynamic_cast<ColoredRectangle*>(canvas.paintedObjects().last().get());
    QCOMPARE(rect->rect(), QRect(QPoint(100, 100), QPoint(130, 90)));
    move(&canvas, {130, 91}, Qt::ShiftModifier);
    QCOMPARE(rect->rect(), QRect(QPoint(100, 100), QPoint(130, 68)));
    release(&canvas, {130, 91}, Qt::ShiftModifier);
}

void DrawerTest::shiftKeyWhileDrawing()
{
    TestCanvas canvas;
    canvas.setDrawingMode(4);
    QSignalSpy shiftChanged(&canvas, &Drawer::shiftKeyChanged);
    press(&canvas, {100, 100});
    move(&canvas, {194, 66});
    auto* line = dynamic_cast<Line*>(canvas.paintedObjects().last().get());
    QTest::keyPress(&canvas, Qt::Key_Shift);
    QCOMPARE(line->line().p2(), QPoint(199, 100));
    QTest::keyRelease(&canvas, Qt::Key_Shift, Qt::ShiftModifier);
    QCOMPARE(line->line().p2(), QPoint(194, 66));
    QCOMPARE(shiftChanged.count(), 2);
    release(&canvas, {194, 66});
}

void DrawerTest::shiftDragKeepsToBand()
{
    TestCanvas canvas;
    const PaintedObjectPtr rect = drawShape(canvas, 1, {100, 100}, {149, 139});
    canvas.setDrawingMode(0);
    press(&canvas, {100, 120}, Qt::ShiftModifier);
    QCOMPARE(canvas.selectedObject(), rect);
    move(&canvas, {200, 130}, Qt::ShiftModifier);
    QCOMPARE(rect->boundingRect().topLeft(), QPoint(200, 100));
    QCOMPARE(canvas.m_axisLock, 1);
    QCOMPARE(canvas.cursor().shape(), Qt::SizeHorCursor);
    // Back towards the press column and mostly down, still within the band: vertical, back on
    // the press column.
    move(&canvas, {140, 200}, Qt::ShiftModifier);
    QCOMPARE(rect->boundingRect().topLeft(), QPoint(100, 180));
    QCOMPARE(canvas.m_axisLock, 2);
    QCOMPARE(canvas.cursor().shape(), Qt::SizeVerCursor);
    release(&canvas, {140, 200}, Qt::ShiftModifier);
    // The addition and one merged drag.
    QCOMPARE(canvas.undoStack()->count(), 2);
}

void DrawerTest::shiftMidDragSnapsAndReleaseFreesIt()
{
    TestCanvas canvas;
    const PaintedObjectPtr rect = drawShape(canvas, 1, {100, 100}, {149, 139});
    canvas.setDrawingMode(0);
    press(&canvas, {100, 120});
    move(&canvas, {160, 150});
    QCOMPARE(rect->boundingRect().topLeft(), QPoint(160, 130));
    QTest::keyPress(&canvas, Qt::Key_Shift);
    QCOMPARE(rect->boundingRect().topLeft(), QPoint(160, 100));
    QTest::keyRelease(&canvas, Qt::Key_Shift, Qt::ShiftModifier);
    QCOMPARE(rect->boundingRect().topLeft(), QPoint(160, 130));
    QCOMPARE(canvas.cursor().shape(), Qt::ClosedHandCursor);
    release(&canvas, {160, 150});
    canvas.undoStack()->undo();
    QCOMPARE(rect->boundingRect().topLeft(), QPoint(100, 100));
}

void DrawerTest::spaceContinuesStroke_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("key");
    QTest::newRow("line") << 4 << "SPACE";
    QTest::newRow("freehand") << 6 << "Space";
    QTest::newRow("rectangle") << 1 << "space";
}

void DrawerTest::spaceContinuesStroke()
{
    QFETCH(int, mode);
    QFETCH(QString, key);
    TestCanvas canvas;
    canvas.setDrawingMode(mode);
    press(&canvas, {50, 50});
    move(&canvas, {100, 50});
    const PaintedObjectPtr first = canvas.paintedObjects().last();
    const QRect firstBounds = first->boundingRect();
    emit tracker()->keyPressed(QStringLiteral("SPACE"));
    emit tracker()->keyReleased(key);
    QCOMPARE(canvas.paintedObjects().size(), 2);
    const PaintedObjectPtr second = canvas.paintedObjects().last();
    move(&canvas, {150, 90});
    release(&canvas, {150, 90});
    QCOMPARE(first->boundingRect(), firstBounds);
    QCOMPARE(second->boundingRect().topLeft(), QPoint(100, 50));
    QCOMPARE(second->boundingRect().bottomRight(), QPoint(150, 90));
    // Not while the button is up, nor in the text and select modes.
    emit tracker()->keyReleased(key);
    QCOMPARE(canvas.paintedObjects().size(), 2);
    canvas.setDrawingMode(3);
    press(&canvas, {300, 300});
    emit tracker()->keyReleased(key);
    QCOMPARE(canvas.paintedObjects().size(), 3);
}

void DrawerTest::rightClicks()
{
    TestCanvas canvas;
    const PaintedObjectPtr rect = drawShape(canvas, 1, {50, 50}, {150, 150});
    canvas.setDrawingMode(0);
    press(&canvas, {50, 100});
    release(&canvas, {50, 100});
    canvas.setDrawingMode(4);
    canvas.selectPaintedObject(rect);
    press(&canvas, {300, 300}, Qt::NoModifier, Qt::RightButton);
    release(&canvas, {300, 300}, Qt::NoModifier, Qt::RightButton);
    QVERIFY(!canvas.selectedObject());
    QCOMPARE(canvas.drawingMode(), 4);
    press(&canvas, {300, 300}, Qt::NoModifier, Qt::RightButton);
    release(&canvas, {300, 300}, Qt::NoModifier, Qt::RightButton);
    QCOMPARE(canvas.drawingMode(), 0);
}

void DrawerTest::deleteThenUndoInPlace()
{
    TestCanvas canvas;
    const PaintedObjectPtr a = drawShape(canvas, 1, {10, 10}, {100, 100});
    const PaintedObjectPtr b = drawShape(canvas, 1, {200, 10}, {300, 100});
    const PaintedObjectPtr c = drawShape(canvas, 1, {50, 50}, {250, 200});
    canvas.setDrawingMode(0);
    press(&canvas, {300, 30});
    release(&canvas, {300, 30});
    QCOMPARE(canvas.selectedObject(), b);
    // Shift+Delete and Ctrl+Delete leave it.
    QTest::keyClick(&canvas, Qt::Key_Delete, Qt::ShiftModifier);
    QTest::keyClick(&canvas, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(canvas.paintedObjects().size(), 3);
    canvas.selectPaintedObject(b);
    QTest::keyClick(&canvas, Qt::Key_Delete);
    QVERIFY(!canvas.selectedObject());
    QCOMPARE(canvas.paintedObjects(), (QVector<PaintedObjectPtr>{a, c}));
    canvas.undoStack()->undo();
    QCOMPARE(canvas.paintedObjects(), (QVector<PaintedObjectPtr>{a, b, c}));
    QCOMPARE(b->boundingRect(), QRect(QPoint(200, 10), QPoint(300, 100)));
}

void DrawerTest::hookShiftDeleteRemovesSelectedText()
{
    TestCanvas canvas;
    const PaintedObjectPtr rect = drawShape(canvas, 1, {10, 10}, {100, 100});
    canvas.setDrawingMode(0);
    canvas.selectPaintedObject(rect);
    emit tracker()->keyPressed(QStringLiteral("SHIFT+DEL"));
    QCOMPARE(canvas.paintedObjects().size(), 1);

    canvas.setDrawingMode(3);
    press(&canvas, {200, 200});
    QTest::keyClicks(&canvas, QStringLiteral("gone"));
    release(&canvas, {200, 200});
    QCOMPARE(canvas.paintedObjects().size(), 2);
    emit tracker()->keyPressed(QStringLiteral("shift+keypad_delete"));
    QCOMPARE(canvas.paintedObjects().size(), 1);
    QVERIFY(!canvas.selectedObject());
    canvas.undoStack()->undo();
    QCOMPARE(canvas.paintedObjects().size(), 2);
}

void DrawerTest::hookCtrlHoldsCommand()
{
    TestCanvas canvas;
    emit tracker()->keyPressed(QStringLiteral("CTRL"));
    QVERIFY(canvas.m_commandHeld);
    emit tracker()->keyPressed(QStringLiteral("CTRL+Z"));
    QVERIFY(canvas.m_commandHeld);
    emit tracker()->keyReleased(QStringLiteral("ctrl"));
    QVERIFY(!canvas.m_commandHeld);
    // Super plays no part.
    emit tracker()->keyPressed(QStringLiteral("META"));
    QVERIFY(!canvas.m_commandHeld);
}

void DrawerTest::textModePressOnTextEditsIt()
{
    TestCanvas canvas;
    canvas.setDrawingMode(3);
    press(&canvas, {100, 100});
    QTest::keyClicks(&canvas, QStringLiteral("abc"));
    release(&canvas, {100, 100});
    const PaintedObjectPtr text = canvas.paintedObjects().last();
    QTest::keyClick(&canvas, Qt::Key_Return);
    QVERIFY(!canvas.selectedObject());
    QVERIFY(!canvas.m_textEditing);
    press(&canvas, {101, 95});
    QCOMPARE(canvas.selectedObject(), text);
    QVERIFY(canvas.m_textEditing);
    QVERIFY(canvas.m_objectGrabbed);
    QCOMPARE(static_cast<PaintedText*>(text.get())->cursorPosition(), 0);
    release(&canvas, {101, 95});
    QCOMPARE(canvas.paintedObjects().size(), 1);
}

void DrawerTest::undoInMiddleOfDrag_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("rectangle") << 1;
    QTest::newRow("arrow") << 2;
    QTest::newRow("line") << 4;
    QTest::newRow("freehand") << 6;
    QTest::newRow("pixelator") << 5;
}

void DrawerTest::undoInMiddleOfDrag()
{
    QFETCH(int, mode);
    TestCanvas canvas;
    const PaintedObjectPtr earlier = drawShape(canvas, mode, {40, 40}, {120, 100});
    const QRect earlierBounds = earlier->boundingRect();
    const int earlierWidth = mode == 2 ? static_cast<Arrow*>(earlier.get())->lineWidth() : 0;
    press(&canvas, {300, 200});
    move(&canvas, {350, 260});
    QCOMPARE(canvas.paintedObjects().size(), 2);
    const QRect secondBounds = canvas.paintedObjects().last()->boundingRect();
    // The Undo hotkey lands while the button is still held.
    canvas.undoStack()->undo();
    QCOMPARE(canvas.paintedObjects(), QVector<PaintedObjectPtr>{earlier});
    move(&canvas, {380, 300});
    move(&canvas, {390, 310}, Qt::ShiftModifier);
    QTest::keyPress(&canvas, Qt::Key_Shift);
    QTest::keyRelease(&canvas, Qt::Key_Shift, Qt::ShiftModifier);
    wheel(&canvas, 120);
    release(&canvas, {390, 310});
    QCOMPARE(earlier->boundingRect(), earlierBounds);
    if (mode == 2)
        QCOMPARE(static_cast<Arrow*>(earlier.get())->lineWidth(), earlierWidth);
    QCOMPARE(canvas.paintedObjects(), QVector<PaintedObjectPtr>{earlier});
    // Redo brings the second back as it was when undone.
    canvas.undoStack()->redo();
    QCOMPARE(canvas.paintedObjects().size(), 2);
    QCOMPARE(canvas.paintedObjects().last()->boundingRect(), secondBounds);
}

void DrawerTest::partialRepaintMatchesFullPaint()
{
    // Culling by paint extents: repainting a small region gives the same pixels there as a
    // full paint (antialiased edges may differ by a step or two under a clip).
    const auto close = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3
            && std::abs(qBlue(a) - qBlue(b)) <= 3;
    };
    TestCanvas canvas(QSize(400, 300));
    canvas.picture = busyPicture(canvas.size());
    drawShape(canvas, 5, {150, 100}, {260, 200});
    for (int i = 0; i < 12; ++i) {
        const QPoint a(20 + i * 29, 20 + (i * 37) % 220);
        drawShape(canvas, 1 + i % 6, a, a + QPoint(40 + i * 3, 30 - i * 4));
    }
    // A thick round cap reaches well past the line's end points.
    canvas.setLineWidth(20);
    drawShape(canvas, 4, {300, 40}, {370, 40});
    canvas.setDrawingMode(3);
    press(&canvas, {120, 150});
    QTest::keyClicks(&canvas, QStringLiteral("Culled?"));
    release(&canvas, {120, 150});
    canvas.selectPaintedObject();
    QImage full(canvas.size(), QImage::Format_RGB32);
    canvas.render(&full);
    for (const QRect& region :
         {QRect(100, 120, 90, 50), QRect(0, 0, 64, 64), QRect(250, 180, 120, 100), QRect(372, 30, 12, 20)}) {
        QImage partial(canvas.size(), QImage::Format_RGB32);
        partial.fill(Qt::black);
        canvas.render(&partial, region.topLeft(), QRegion(region));
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x)
                QVERIFY2(close(partial.pixel(x, y), full.pixel(x, y)), qPrintable(QStringLiteral("at %1, %2").arg(x).arg(y)));
    }
}

void DrawerTest::rendersOverlappingPixelators()
{
    TestCanvas canvas(QSize(480, 300));
    canvas.picture = busyPicture(canvas.size());
    drawShape(canvas, 5, {30, 30}, {250, 200});
    const PaintedObjectPtr second = drawShape(canvas, 5, {100, 80}, {360, 250});
    QCOMPARE(static_cast<PixelatorRectangle*>(second.get())->blockSize(), 16);
    const QImage image = canvas.imageDisplay();
    QVERIFY(image.save(QStringLiteral(TOVI_BINARY_DIR "/drawer_pixelators.png")));
    // Inside a block every pixel is the same.
    QCOMPARE(image.pixel(101, 81), image.pixel(100 + 15, 80 + 15));
    QVERIFY(image.pixel(101, 81) != image.pixel(100 + 17, 80 + 17));
}

TOVI_TEST_MAIN(DrawerTest)
#include "tst_drawer.moc"
