#pragma once

#include "capture_frame/drawer/PaintedObject.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QTimer>

#include <algorithm>

// One line of text typed in place, with a caret, a selection, word-wise movement and the
// clipboard operations the canvas drives. A word is a run of characters other than the space.
//
// While selected or hovered the object blinks its caret in step with the wall clock (shown in
// the second half of each second): every paint restarts one 500 ms timer that asks for the next
// repaint, so repaints fall back to two a second once nothing else repaints. The wall clock is
// Clock::instance(), so tests can set it.
class PaintedText : public PaintedObject
{
public:
    // size: the text size in the units of the interface metrics (15 = the application font).
    PaintedText(const QPoint& pos, QString text, int size, const QColor& color);

    int type() const override { return 3; }
    void paint(QPainter* painter) override;
    // Inside the text's tight bounding rectangle.
    bool contains(const QPoint& point) const override;
    void moveBy(int dx, int dy) override { m_pos += QPoint(dx, dy); }
    bool isEmpty() const override { return m_text.isEmpty(); }
    QRect boundingRect() const override;
    QRect paintRect() const override;

    void setPixelSize(int size);
    void insertText(const QString& text);
    // What a paste may put into the line, as typing would: the first line of `text` without
    // control characters, at most kMaxPastedLength characters (a surrogate pair is not split).
    static QString pastableLine(const QString& text);
    // Wider than any screen even at the smallest text size.
    static constexpr int kMaxPastedLength = 500;
    void backspace();
    void deleteForward(bool byWord);
    QString selectedText() const;
    // steps -1 / +1 move by one character (or word); below -1 to the start, above +1 to the end.
    void moveCursor(int steps, bool keepAnchor, bool byWord);
    // Places the caret at the character boundary nearest to point; only near the text.
    void setCursorAt(const QPoint& point, bool extend);
    void selectWord();

    QString text() const { return m_text; }
    QPoint pos() const { return m_pos; }
    QFont font() const { return m_font; }
    QColor color() const { return m_color; }
    int cursorPosition() const { return m_cursor; }
    // -1 without a selection.
    int anchor() const { return m_anchor; }
    bool hasSelection() const { return m_anchor != -1; }
    int selectionStart() const { return hasSelection() ? std::min(m_anchor, m_cursor) : m_cursor; }
    int selectionEnd() const { return hasSelection() ? std::max(m_anchor, m_cursor) : m_cursor; }
    // Whether the caret shows at the current wall-clock time.
    bool caretVisible() const;

private:
    // Non-space characters on both sides of position.
    bool insideWord(int position) const;
    void removeSelection();

    QPoint m_pos;
    QString m_text;
    QFont m_font;
    QColor m_color;
    int m_cursor = 0;
    int m_anchor = -1;
    QTimer m_blinkTimer;
};
