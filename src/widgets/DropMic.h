#pragma once

#include "widgets/DropList.h"

class ListViewDelegate;

// The dark microphone list of the record toolbar. A child widget, not a window: it does not close
// on outside presses, only when a row is chosen or its owner hides it, and it is kept on the
// screen that holds its anchor point.
class DropMic : public DropList
{
    Q_OBJECT
public:
    explicit DropMic(QWidget* parent = nullptr);

    void setItemHeight(int height);
    int currentIndex() const;
    // The list's rectangle for a global point and width, shifted into the screen `screen`.
    QRect placement(const QPoint& globalPos, int width, const QRect& screen) const;

public slots:
    // `par` is the widget whose coordinates the popup is placed in (its parent).
    void showDrop(const QPoint& globalPos, int width, const QWidget* par);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ListViewDelegate* m_delegate;
};
