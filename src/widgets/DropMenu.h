#pragma once

#include <QList>
#include <QPoint>
#include <QWidget>

// A frameless tool window of buttons next to its anchor (the parent widget). It keeps its right
// and top edges at the anchor point, whatever its size, and closes itself as soon as the pointer
// is neither over it nor over the anchor.
class DropMenu : public QWidget
{
    Q_OBJECT
public:
    explicit DropMenu(QWidget* parent = nullptr);

    // Opens the menu above and to the right of the point (for the menu's current size).
    void setAnchor(const QPoint& point);
    // The point becomes the menu's top-right corner.
    void setPosition(const QPoint& point) { m_anchorPoint = point; }
    QPoint anchorPoint() const { return m_anchorPoint; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    // Without a compositor only the panel shows (see PopupTranslucency).
    void reshape();
    void closeIfPointerOutside();

    QPoint m_anchorPoint;
};

// The whole menu: a white rounded panel named `objectName` with a drop shadow, holding the
// buttons in a column. Check boxes get their texts padded so that they fill the menu's width.
DropMenu* createDropMenuWidget(const QString& objectName, QWidget* parent,
                               const QList<QWidget*>& buttons);
