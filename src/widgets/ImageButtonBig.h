#pragma once

#include "widgets/ClickableLabel.h"

// A thumbnail of the gallery, with a selection check glyph that shows while hovered and stays
// while the item is selected. The owner keeps its item data in the public fields.
// GUI thread only.
class ImageButtonBig : public ClickableLabel
{
    Q_OBJECT
public:
    // Item states the owners use; the class gives them no meaning of its own.
    enum State { ServiceScreenshot = 0, LocalVideo = 1, EmptySlot = 3 };

    explicit ImageButtonBig(QWidget* parent = nullptr);

    void setState(int state) { m_state = state; }
    int state() const { return m_state; }
    // Sets the look of the check glyph; emits nothing.
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    ClickableLabel* checkButton() const { return m_checkButton; }

    // Owner's data: a video's file path or the pixmap-cache key of a screenshot's picture; the
    // screenshot's position in the loaded list; the address of its image (the gallery: a
    // screenshot's full URL or a video's path); the item's id on the service.
    QString m_path;
    int m_index = -1;
    QString m_url;
    QString m_id;

signals:
    // Once per press, on the first move after it.
    void dragAndDrop();
    // The user toggled the selection through the check glyph.
    void selected(bool selected);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void applySelectionLook();

    ClickableLabel* m_checkButton;
    int m_state = EmptySlot;
    bool m_dragStarted = false;
    bool m_selected = false;
};
