#pragma once

#include "widgets/ClickableLabel.h"

// A thumbnail of the strip of recent items, with a close glyph that shows while hovered.
// The owner keeps its item data in the public fields. GUI thread only.
class ImageButton : public ClickableLabel
{
    Q_OBJECT
public:
    // Item states the owners use. Only LocalVideo means something here: it hides the close glyph.
    enum State { LocalVideo = 1, CachedScreenshot = 3 };

    explicit ImageButton(QWidget* parent = nullptr);

    // LocalVideo disables and hides the close glyph; any other state enables and shows it (owners
    // follow with resetHover, which hides it again until the pointer enters).
    void setState(int state);
    int state() const { return m_state; }
    ClickableLabel* closeButton() const { return m_closeButton; }

    // Owner's data: the file path of a video item, the cache index of a screenshot item.
    QString m_path;
    int m_index = -1;

signals:
    void buttonClose();
    // Once per press, on the first move after it.
    void dragAndDrop();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ClickableLabel* m_closeButton;
    int m_state = CachedScreenshot;
    bool m_dragStarted = false;
};
