#pragma once

#include <QListView>
#include <QStringList>
#include <QTimer>
#include <functional>

class QAction;

// The discussion list. Its rows are painted by CommentItemCacheDelegate, so it adds a text
// selection of its own across painted rows: a left drag over the discussion column selects, the
// delegate highlights what the selection covers and writes each row's selected text back while
// painting (selectionParts), and the text is copied with the copy key or the context menu. A
// quick second press selects everything. A finished drag also fills X11's PRIMARY selection.
//
// Mouse moves are handed to the delegate as well (Qt's item views pass it presses and releases
// only), so it can track hover. The view tells the delegate while the wheel scrolls.
//
// The rows show relative times ("just now", "12 min") that age with the clock: while the list is
// shown it is repainted once a minute, rows and their layout left as they are.
class CommentsView : public QListView
{
    Q_OBJECT
public:
    explicit CommentsView(QWidget* parent = nullptr);

    bool isSelecting() const { return m_selecting; }
    bool isSelectionFinished() const { return m_selectionFinished; }
    bool isWheelScrolling() const { return m_wheelScrolling; }
    QPoint selectionStart() const { return m_selectionStart; }
    QPoint selectionEnd() const { return m_selectionEnd; }
    int firstSelectedRow() const { return qMin(m_anchorRow, m_currentRow); }
    int lastSelectedRow() const { return qMax(m_anchorRow, m_currentRow); }
    // For the delegate while it paints: the flag that selected text was painted, and the selected
    // text of each row by row number.
    void selectionParts(bool*& painted, QStringList*& parts);
    QString selectedText() const { return m_selectedText; }
    QAction* copyAction() const { return m_copyAction; }

    // The style option the delegate gets for a row, and the same without the row's rectangle
    // (which lays the rows out when they wait for it).
    QStyleOptionViewItem rowOption(const QModelIndex& index) const;
    QStyleOptionViewItem baseOption() const { return viewOptions(); }
    // Lays the rows out again (heights changed) where the user sees the same: at the end when
    // the list showed its end, else with the first row that begins on screen where it was.
    void layoutRowsKeepingPlace();
    // Scrolls so that the line of a text row that holds `position` of its plain text stands at
    // the list's top (the row's top for a row of another kind).
    void showTextAt(const QModelIndex& index, int position);
    // A row's rectangle, of its whole height however tall it is.
    QRect visualRect(const QModelIndex& index) const override;

    void clearTextSelection();
    // Puts the selected text on the clipboard.
    void copySelectedText();

    // The clock quick presses are timed with, in milliseconds; tests inject one.
    static void setClock(std::function<qint64()> clock);
    // How often the relative times are repainted (tests shorten it).
    void setTimesRefreshMs(int ms);
signals:
    // The address of the link under the pointer as shown (CommentMarkup::shownAddress), in a tool
    // tip too; empty when it leaves.
    void linkHovered(const QString& url);

public:
    // How long after a wheel event the view still counts as wheel-scrolling.
    static constexpr int kWheelMs = 500;
    // The coarsest relative time after the seconds is the minute.
    static constexpr int kTimesRefreshMs = 60000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Shown: relative times repaint, estimated rows are measured. Hidden in a shown window: the
    // list's discussion was left, its downloads are given up.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool insideColumn(const QPoint& pos) const;
    QPoint contentPoint(const QPoint& pos) const;
    void passMoveToDelegate(QMouseEvent* event);
    // What the delegate found under the pointer: the cursor, and the address of a link (hidden
    // off links).
    void showHover(const QPoint& globalPos);

    bool m_selecting = false;
    bool m_selectionFinished = true;
    QPoint m_selectionStart;
    QPoint m_selectionEnd;
    bool m_selectionPainted = false;
    QStringList m_selectionParts;
    QAction* m_copyAction;
    QString m_selectedText;
    bool m_selectAll = false;
    bool m_wheelScrolling = false;
    QTimer* m_wheelTimer;
    QTimer* m_timesTimer = new QTimer(this);
    bool m_mousePressed = false;
    int m_anchorRow = -1;
    int m_currentRow = -1;
    // A drag just ended: its text goes to the PRIMARY selection once painted.
    bool m_primaryPending = false;
    QString m_shownLink;
};
