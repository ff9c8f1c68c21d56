#include "TestCanvas.h"
#include "TestSupport.h"

#include "capture_frame/drawer/PaintedText.h"
#include "timetracking/Clock.h"
#include "timetracking/KeyMouseEventsTracker.h"

#include <QClipboard>
#include <QFontMetrics>

namespace {

const QPoint kTextPos(60, 120);

KeyMouseEventsTracker* tracker() { return KeyMouseEventsTracker::instance(); }

// A text object made the way a user makes one: a press and release in text mode.
PaintedText* startText(TestCanvas& canvas, const QPoint& at = kTextPos)
{
    canvas.setDrawingMode(3);
    canvasinput::press(&canvas, at);
    canvasinput::release(&canvas, at);
    return dynamic_cast<PaintedText*>(canvas.selectedObject().get());
}

// Puts the caret at caret, the selection's other end at anchor (-1: none).
void placeCaret(PaintedText* text, int caret, int anchor)
{
    text->moveCursor(-2, false, false);
    const int start = anchor >= 0 ? anchor : caret;
    for (int i = 0; i < start; ++i)
        text->moveCursor(1, false, false);
    if (anchor >= 0) {
        for (int i = anchor; i < caret; ++i)
            text->moveCursor(1, true, false);
        for (int i = anchor; i > caret; --i)
            text->moveCursor(-1, true, false);
    }
}

// Pixels that differ between two pictures inside area.
int differences(const QImage& a, const QImage& b, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

} // namespace

class PaintedTextTest : public QObject
{
    Q_OBJECT
    ManualClock m_clock;

private slots:
    void initTestCase() { Clock::setInstance(&m_clock); }
    void cleanupTestCase() { Clock::setInstance(nullptr); }
    void editingKeys_data();
    void pasteTakesOneLine_data();
    void pasteTakesOneLine();
    void shiftDeleteDeletesTheObjectOnly();
    void editingKeys();
    void fontFollowsTextSize();
    void wordMoves_data();
    void wordMoves();
    void shiftLeftThriceThenType();
    void wordSelectionSteps();
    void clickPlacesCaret_data();
    void clickPlacesCaret();
    void selectWordOnSpaces();
    void doubleAndTripleClick();
    void caretBlinksInSecondHalf();
    void repaintsCalmAfterPointerStorm();
    void rendersSelectedText();
};

void PaintedTextTest::editingKeys_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("clipboardBefore");
    QTest::addColumn<QString>("expectedText");
    QTest::addColumn<int>("expectedCaret");
    QTest::addColumn<int>("expectedAnchor");
    QTest::addColumn<QString>("expectedClipboard");
    QTest::addColumn<bool>("stillSelected");

    const int none = Qt::NoModifier, shift = Qt::ShiftModifier, ctrl = Qt::ControlModifier;
    const QString ab = QStringLiteral("ab cd");
    const QString clip = QStringLiteral("XY");
    auto row = [&](const char* name, int caret, int anchor, int key, int mods, const QString& expected, int expCaret,
                   int expAnchor, const QString& expClipboard = QStringLiteral("XY"), bool selected = true) {
        QTest::newRow(name) << ab << caret << anchor << key << mods << clip << expected << expCaret << expAnchor
                            << expClipboard << selected;
    };
    row("letter", 5, -1, Qt::Key_X, none, "ab cdx", 6, -1);
    row("letter over a selection", 5, 3, Qt::Key_X, none, "ab x", 4, -1);
    row("escape types nothing", 5, -1, Qt::Key_Escape, none, ab, 5, -1);
    row("tab types nothing", 5, -1, Qt::Key_Tab, none, ab, 5, -1);
    row("ctrl+b types nothing", 5, -1, Qt::Key_B, ctrl, ab, 5, -1);
    row("backspace", 5, -1, Qt::Key_Backspace, none, "ab c", 4, -1);
    row("backspace at the start", 0, -1, Qt::Key_Backspace, none, ab, 0, -1);
    row("backspace a selection", 3, 5, Qt::Key_Backspace, none, "ab ", 3, -1);
    row("ctrl+backspace: the last word", 5, -1, Qt::Key_Backspace, ctrl, "ab ", 3, -1);
    row("ctrl+backspace inside a word", 4, -1, Qt::Key_Backspace, ctrl, "ab ", 3, -1);
    row("delete", 0, -1, Qt::Key_Delete, none, "b cd", 0, -1);
    row("delete at the end", 5, -1, Qt::Key_Delete, none, ab, 5, -1);
    row("delete a selection", 0, 2, Qt::Key_Delete, none, " cd", 0, -1);
    row("ctrl+delete: the first word", 0, -1, Qt::Key_Delete, ctrl, " cd", 0, -1);
    row("ctrl+delete: the spaces", 2, -1, Qt::Key_Delete, ctrl, "abcd", 2, -1);
    row("home", 3, -1, Qt::Key_Home, none, ab, 0, -1);
    row("shift+home", 3, -1, Qt::Key_Home, shift, ab, 0, 3);
    row("end", 1, -1, Qt::Key_End, none, ab, 5, -1);
    row("shift+end", 1, -1, Qt::Key_End, shift, ab, 5, 1);
    row("home drops a selection", 3, 5, Qt::Key_Home, none, ab, 0, -1);
    row("left", 3, -1, Qt::Key_Left, none, ab, 2, -1);
    row("shift+left", 3, -1, Qt::Key_Left, shift, ab, 2, 3);
    row("right at the end", 5, -1, Qt::Key_Right, none, ab, 5, -1);
    row("shift+right grows a selection", 2, 1, Qt::Key_Right, shift, ab, 3, 1);
    row("ctrl+left to the word's start", 5, -1, Qt::Key_Left, ctrl, ab, 3, -1);
    row("ctrl+right to the word's end", 1, -1, Qt::Key_Right, ctrl, ab, 2, -1);
    row("ctrl+shift+left selects a word", 5, -1, Qt::Key_Left, ctrl | shift, ab, 5, 3);
    row("ctrl+a", 2, -1, Qt::Key_A, ctrl, ab, 5, 0);
    row("paste", 2, -1, Qt::Key_V, ctrl, "abXY cd", 4, -1);
    row("shift+insert pastes", 2, -1, Qt::Key_Insert, shift, "abXY cd", 4, -1);
    row("paste over a selection", 5, 3, Qt::Key_V, ctrl, "ab XY", 5, -1);
    row("copy", 5, 3, Qt::Key_C, ctrl, ab, 5, 3, "cd");
    row("copy without a selection keeps the clipboard", 5, -1, Qt::Key_C, ctrl, ab, 5, -1, "XY");
    row("cut", 5, 3, Qt::Key_X, ctrl, "ab ", 3, -1, "cd");
    row("return ends editing", 5, -1, Qt::Key_Return, none, ab, 5, -1, "XY", false);
    row("enter ends editing", 5, -1, Qt::Key_Enter, none, ab, 5, -1, "XY", false);
}

void PaintedTextTest::editingKeys()
{
    QFETCH(QString, text);
    QFETCH(int, caret);
    QFETCH(int, anchor);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, clipboardBefore);
    QFETCH(QString, expectedText);
    QFETCH(int, expectedCaret);
    QFETCH(int, expectedAnchor);
    QFETCH(QString, expectedClipboard);
    QFETCH(bool, stillSelected);

    TestCanvas canvas;
    PaintedText* object = startText(canvas);
    QVERIFY(object);
    QVERIFY(!canvas.m_textEditing);
    object->insertText(text);
    placeCaret(object, caret, anchor);
    QCOMPARE(object->cursorPosition(), caret);
    QCOMPARE(object->anchor(), anchor);
    QGuiApplication::clipboard()->setText(clipboardBefore);

    QTest::keyClick(&canvas, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    QCOMPARE(object->text(), expectedText);
    QCOMPARE(object->cursorPosition(), expectedCaret);
    QCOMPARE(object->anchor(), expectedAnchor);
    QCOMPARE(QGuiApplication::clipboard()->text(), expectedClipboard);
    QCOMPARE(canvas.selectedObject().get() == object, stillSelected);
    QCOMPARE(canvas.m_textEditing, stillSelected);
    QCOMPARE(canvas.paintedObjects().size(), 1);
}

void PaintedTextTest::pasteTakesOneLine_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("expected");
    const QString bound(PaintedText::kMaxPastedLength, QLatin1Char('x'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    QTest::newRow("first of several lines") << "first line\nsecond\nthird" << "ab first line cd";
    QTest::newRow("carriage return") << "one\r\ntwo" << "ab one cd";
    QTest::newRow("paragraph separator") << QString("one") + QChar(QChar::ParagraphSeparator) + "two" << "ab one cd";
    QTest::newRow("next-line control") << QString("one") + QChar(0x85) + "two" << "ab one cd";
    QTest::newRow("control characters dropped") << QString("t\ta\x1b" "b") + QChar(0x7f) + QChar(0) + "c" << "ab tabc cd";
    QTest::newRow("empty first line") << "\nsecond" << "ab  cd";
    QTest::newRow("bounded") << bound + "yyy" << "ab " + bound + " cd";
    QTest::newRow("no half of a pair at the bound")
        << QString(PaintedText::kMaxPastedLength - 1, QLatin1Char('x')) + emoji
        << "ab " + QString(PaintedText::kMaxPastedLength - 1, QLatin1Char('x')) + " cd";
    QTest::newRow("non-Latin kept") << QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e ") + emoji << QString::fromUtf8("ab Gr\xC3\xBC\xC3\x9F" "e ") + emoji + " cd";
}

// A paste puts one line into the text, as typing would: never line breaks, control characters
// or a whole document.
void PaintedTextTest::pasteTakesOneLine()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, expected);
    TestCanvas canvas;
    PaintedText* object = startText(canvas);
    QVERIFY(object);
    object->insertText(QStringLiteral("ab  cd"));
    placeCaret(object, 3, -1);
    QGuiApplication::clipboard()->setText(clipboard);

    QTest::keyClick(&canvas, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(object->text(), expected);
    QCOMPARE(object->cursorPosition(), expected.size() - 3);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
}

// Shift+Delete with a selection inside the text: the object goes, once, and the clipboard and
// the text itself are left as they were (X11 also counts the key as Cut). The hook's report of
// the same key and a Ctrl+Shift+Delete change nothing more.
void PaintedTextTest::shiftDeleteDeletesTheObjectOnly()
{
    TestCanvas canvas;
    PaintedText* object = startText(canvas);
    QVERIFY(object);
    object->insertText(QStringLiteral("ab cd"));
    placeCaret(object, 5, 3);
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));

    emit tracker()->keyPressed(QStringLiteral("CTRL+SHIFT+DEL"));
    QCOMPARE(canvas.paintedObjects().size(), 1);
    QCOMPARE(canvas.selectedObject().get(), object);

    QTest::keyClick(&canvas, Qt::Key_Delete, Qt::ShiftModifier);
    emit tracker()->keyPressed(QStringLiteral("SHIFT+DEL"));
    QVERIFY(canvas.paintedObjects().isEmpty());
    QVERIFY(!canvas.selectedObject());
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    QCOMPARE(canvas.undoStack()->count(), 2);

    canvas.undoStack()->undo();
    QCOMPARE(canvas.paintedObjects().size(), 1);
    QCOMPARE(object->text(), QStringLiteral("ab cd"));
}

void PaintedTextTest::fontFollowsTextSize()
{
    PaintedText text(kTextPos, QStringLiteral("Hi"), 30, Qt::red);
    QCOMPARE(text.font().pixelSize(), 30);
    QCOMPARE(text.font().family(), QStringLiteral("Open Sans"));
    text.setPixelSize(9);
    QCOMPARE(text.font().pixelSize(), 9);
    const int h = QFontMetrics(text.font()).height();
    QCOMPARE(text.boundingRect().top(), kTextPos.y() - h / 2);
    QCOMPARE(text.boundingRect().bottom(), kTextPos.y() - 1);
    PaintedText empty(kTextPos, QString(), 15, Qt::red);
    QVERIFY(empty.isEmpty());
    QCOMPARE(empty.boundingRect().width(), 1);
    QVERIFY(!empty.contains(kTextPos));
}

void PaintedTextTest::wordMoves_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QList<int>>("stops");
    // "one two": from inside the first word, Ctrl+Right stops at its end, then at the start of
    // the next word, then at that word's end.
    QTest::newRow("ctrl+right from inside") << 1 << 1 << QList<int>{3, 4, 7};
    QTest::newRow("ctrl+left from the end") << 7 << -1 << QList<int>{4, 3, 0};
}

void PaintedTextTest::wordMoves()
{
    QFETCH(int, start);
    QFETCH(int, steps);
    QFETCH(QList<int>, stops);
    PaintedText text(kTextPos, QStringLiteral("one two"), 15, Qt::red);
    placeCaret(&text, start, -1);
    for (int stop : stops) {
        text.moveCursor(steps, false, true);
        QCOMPARE(text.cursorPosition(), stop);
        QVERIFY(!text.hasSelection());
    }
}

void PaintedTextTest::shiftLeftThriceThenType()
{
    TestCanvas canvas;
    PaintedText* text = startText(canvas);
    QTest::keyClicks(&canvas, QStringLiteral("abcdef"));
    QCOMPARE(text->text(), QStringLiteral("abcdef"));
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&canvas, Qt::Key_Left, Qt::ShiftModifier);
    QCOMPARE(text->selectedText(), QStringLiteral("def"));
    QTest::keyClick(&canvas, Qt::Key_Z);
    QCOMPARE(text->text(), QStringLiteral("abcz"));
    QCOMPARE(text->cursorPosition(), 4);
}

void PaintedTextTest::wordSelectionSteps()
{
    // Repeated Ctrl+Shift+Left selects the previous words one at a time, and then nothing.
    PaintedText text(kTextPos, QStringLiteral("one two"), 15, Qt::red);
    placeCaret(&text, 7, -1);
    text.moveCursor(-1, true, true);
    QCOMPARE(text.selectedText(), QStringLiteral("two"));
    text.moveCursor(-1, true, true);
    QCOMPARE(text.selectedText(), QStringLiteral("one"));
    text.moveCursor(-1, true, true);
    QVERIFY(!text.hasSelection());
    QCOMPARE(text.cursorPosition(), 0);
    text.moveCursor(-1, true, true);
    QVERIFY(!text.hasSelection());
    QCOMPARE(text.cursorPosition(), 0);
}

void PaintedTextTest::clickPlacesCaret_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<int>("caret");
    // "abcdef" at kTextPos, caret at 2 before each click. dx counts from the text's left edge
    // (negative) or, with 1000 added, from its right edge; a click out of reach keeps 2.
    QTest::newRow("left of the first character") << -5 << -5 << 0;
    QTest::newRow("14 left of the text") << -14 << -5 << 0;
    QTest::newRow("5 right of the last character") << 1005 << -5 << 6;
    QTest::newRow("right of the last, just below the base line") << 1005 << 10 << 6;
    QTest::newRow("far right") << 1020 << -5 << 2;
    QTest::newRow("far below") << 1005 << 20 << 2;
}

void PaintedTextTest::clickPlacesCaret()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, caret);
    PaintedText text(kTextPos, QStringLiteral("abcdef"), 15, Qt::red);
    placeCaret(&text, 2, -1);
    const int width = QFontMetrics(text.font()).horizontalAdvance(text.text());
    const int x = dx >= 500 ? kTextPos.x() + width + dx - 1000 : kTextPos.x() + dx;
    text.setCursorAt(QPoint(x, kTextPos.y() + dy), false);
    QCOMPARE(text.cursorPosition(), caret);
}

void PaintedTextTest::selectWordOnSpaces()
{
    PaintedText text(kTextPos, QStringLiteral("ab  cd"), 15, Qt::red);
    placeCaret(&text, 3, -1);
    text.selectWord();
    QVERIFY(text.hasSelection());
    QCOMPARE(text.selectedText(), QString());
    placeCaret(&text, 1, -1);
    text.selectWord();
    QCOMPARE(text.selectedText(), QStringLiteral("ab"));
    placeCaret(&text, 6, -1);
    text.selectWord();
    QVERIFY(!text.hasSelection());

    // A click between characters goes to the nearer boundary.
    const QFontMetrics metrics(text.font());
    const int two = kTextPos.x() + metrics.horizontalAdvance(QStringLiteral("ab"));
    const int one = kTextPos.x() + metrics.horizontalAdvance(QStringLiteral("a"));
    text.setCursorAt(QPoint(one + (two - one) / 2 - 1, kTextPos.y() - 4), false);
    QCOMPARE(text.cursorPosition(), 1);
    text.setCursorAt(QPoint(two - 1, kTextPos.y() - 4), true);
    QCOMPARE(text.cursorPosition(), 2);
    QCOMPARE(text.selectedText(), QStringLiteral("b"));
}

void PaintedTextTest::doubleAndTripleClick()
{
    TestCanvas canvas;
    PaintedText* text = startText(canvas);
    QTest::keyClicks(&canvas, QStringLiteral("hello world"));
    QVERIFY(canvas.m_textEditing);
    const QFontMetrics metrics(text->font());
    const QPoint inWorld(kTextPos.x() + metrics.horizontalAdvance(QStringLiteral("hello wo")), kTextPos.y() - 5);
    QVERIFY(text->contains(inWorld));

    canvasinput::press(&canvas, inWorld);
    canvasinput::release(&canvas, inWorld);
    QVERIFY(!text->hasSelection());
    m_clock.advance(300);
    canvasinput::press(&canvas, inWorld);
    canvasinput::release(&canvas, inWorld);
    QCOMPARE(text->selectedText(), QStringLiteral("world"));
    m_clock.advance(150);
    canvasinput::press(&canvas, inWorld);
    canvasinput::release(&canvas, inWorld);
    QCOMPARE(text->selectedText(), QStringLiteral("hello world"));

    // Slow clicks only place the caret.
    m_clock.advance(600);
    canvasinput::press(&canvas, inWorld);
    canvasinput::release(&canvas, inWorld);
    QVERIFY(!text->hasSelection());
    m_clock.advance(600);
    canvasinput::press(&canvas, inWorld);
    canvasinput::release(&canvas, inWorld);
    QVERIFY(!text->hasSelection());
    QCOMPARE(text->cursorPosition(), 8);
}

void PaintedTextTest::caretBlinksInSecondHalf()
{
    TestCanvas canvas;
    PaintedText* text = startText(canvas);
    QTest::keyClicks(&canvas, QStringLiteral("note"));
    const QFontMetrics metrics(text->font());
    const int caretX = kTextPos.x() + metrics.horizontalAdvance(text->text());
    const QRect caretArea(caretX - 2, kTextPos.y() - metrics.height() / 2, 5, metrics.height() / 2 + 1);

    auto renderAt = [&](int msec) {
        const QDateTime now = m_clock.nowUtc();
        m_clock.setWall(now.addMSecs(msec - now.time().msec()));
        return canvas.imageDisplay();
    };
    const QImage hidden = renderAt(400);
    QVERIFY(!text->caretVisible());
    const QImage shown = renderAt(600);
    QVERIFY(text->caretVisible());
    QVERIFY(differences(hidden, shown, caretArea) > 4);
    QCOMPARE(differences(hidden, renderAt(499), caretArea), 0);
    QVERIFY(differences(hidden, renderAt(999), caretArea) > 4);
    // Hovered, the text shows its frame but never a caret.
    text->setHovered(true);
    QCOMPARE(differences(hidden, renderAt(700), caretArea), 0);
    QCOMPARE(differences(hidden, renderAt(700), canvas.rect()), 0);
}

void PaintedTextTest::repaintsCalmAfterPointerStorm()
{
    TestCanvas canvas;
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    PaintedText* text = startText(canvas);
    QTest::keyClicks(&canvas, QStringLiteral("storm"));
    // Every move over the selected text repaints it, as the overlay's crosshair does.
    for (int i = 0; i < 300; ++i) {
        canvasinput::move(&canvas, kTextPos + QPoint(i % 40, -3), Qt::NoModifier, Qt::NoButton);
        canvas.repaint(text->paintRect());
    }
    QCoreApplication::processEvents();
    const int before = canvas.paints;
    // Two blink repaints a second are left; piled-up timers would repaint many times at once.
    QTest::qWait(1250);
    const int blinks = canvas.paints - before;
    QVERIFY2(blinks >= 1 && blinks <= 3, qPrintable(QString::number(blinks)));
}

void PaintedTextTest::rendersSelectedText()
{
    TestCanvas canvas;
    canvas.picture.fill(QColor(236, 240, 244));
    canvas.setTextColor(QColor("#0000dc"));
    canvas.setTextSize(28);
    PaintedText* text = startText(canvas, QPoint(40, 80));
    QTest::keyClicks(&canvas, QStringLiteral("Quarterly report"));
    QTest::keyClick(&canvas, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(text->selectedText(), QStringLiteral("report"));
    const QDateTime now = m_clock.nowUtc();
    m_clock.setWall(now.addMSecs(750 - now.time().msec()));
    const QImage image = canvas.imageDisplay();
    QVERIFY(image.save(QStringLiteral(TOVI_BINARY_DIR "/drawer_text.png")));
}

TOVI_TEST_MAIN(PaintedTextTest)
#include "tst_paintedtext.moc"
