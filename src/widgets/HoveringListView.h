#pragma once

#include <QListView>

class SmoothScrollBar;

// The list view of the projects and tickets lists. It scrolls through a SmoothScrollBar (keys
// scroll the list, they never move the current row), sets the pointer shape per row from a data
// role while its delegate reports hover, tells when its vertical scroll bar appears or goes, and
// says whether a scroll step ran in the last 200 ms so rows can ignore clicks while the list
// moves. GUI thread only.
class HoveringListView : public QListView
{
    Q_OBJECT
public:
    explicit HoveringListView(QWidget* parent = nullptr);

    // The item data role holding a row's Qt::CursorShape; -1 for none.
    void setCursorRole(int role) { m_cursorRole = role; }
    int cursorRole() const { return m_cursorRole; }
    bool isScrolling() const { return m_scrolling; }
    SmoothScrollBar* smoothScrollBar() const { return m_scrollBar; }

public slots:
    void onHoverChanged(bool hover);
    // 0 no override, 1 pointing hand over a clickable button, anything else the arrow.
    void onButtonHoverChanged(int hover);

signals:
    void verticalScrollBarShown(bool on, int width);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onScrollAnimation();

    int m_hoveredRow = -1;
    int m_cursorRole = -1;
    bool m_scrollBarVisible;
    bool m_hover = false;
    int m_buttonHover = 0;
    bool m_scrolling = false;
    SmoothScrollBar* m_scrollBar;
};
