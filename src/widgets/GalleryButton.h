#pragma once

#include "widgets/ClickableLabel.h"

// A plain thumbnail of the gallery. It tracks a press for a drag like the other thumbnails but
// leaves the drag to its owner. GUI thread only.
class GalleryButton : public ClickableLabel
{
    Q_OBJECT
public:
    explicit GalleryButton(QWidget* parent = nullptr);

    bool isDragStarted() const { return m_dragStarted; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_dragStarted = false;
};
