#pragma once

#include "widgets/ElidedLabel2.h"

#include <QColor>
#include <QPixmap>

// A label that acts as a button: a left press arms it, the release inside emits `clicked`,
// outside `cancelled`. It colours itself through a generated style sheet (normal, hover and
// disabled colours, per-corner radii) and can swap a normal and a hover pixmap. The rules of the
// sheet name exact classes, so they style plain ClickableLabels only, not subclasses.
// GUI thread only.
class ClickableLabel : public ElidedLabel2
{
    Q_OBJECT
public:
    // Bits of `setCornerRadius`.
    enum Corner { TopLeft = 1, TopRight = 2, BottomLeft = 4, BottomRight = 8, AllCorners = 15 };

    explicit ClickableLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setTextColor(const QColor& color);
    void setBackgroundColor(const QColor& color);
    // The three below take effect at the next hover or enabled change.
    void setHoverTextColor(const QColor& color);
    void setHoverBackgroundColor(const QColor& color);
    void setDisabledTextColor(const QColor& color);
    void setCornerRadius(int corners, int radius);
    void setBorderRadius(int radius);
    // The shared icon font at `pixelSize` (the icon-font size when 0 or less), in the icon colour.
    void setIconFont(int pixelSize = 0);
    void setClickable(bool clickable);
    bool isPressed() const { return m_pressed; }
    // Back to the normal look, for owners that reuse the label for another item.
    void resetHover();

    void setPixmaps(const QPixmap& normal, const QPixmap& hover);
    // The icon on a disc of the background colour, and on one of the hover background colour.
    void setIcon(const QPixmap& icon, const QSize& size);
    void setThumbnail(const QPixmap& source, const QSize& size, int radius);
    void setThumbnailFit(const QPixmap& source, const QSize& size, int radius, const QColor& color);
    void setVideoThumbnail(const QPixmap& source, const QSize& size, int radius, int flag);
    // A hover size with a negative side means the normal size.
    void setScaledPixmaps(const QPixmap& normal, const QSize& size, const QPixmap& hover = QPixmap(),
                          const QSize& hoverSize = QSize(-1, -1));
    // A negative hover height means the normal height.
    void setPixmapsScaledToHeight(const QPixmap& normal, int height, const QPixmap& hover = QPixmap(),
                                  int hoverHeight = -1);

signals:
    void clicked();
    void pressed();
    void cancelled();
    void hover(bool hovered);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The sheet for these colours in the label's current enabled state.
    QString styleSheetFor(const QColor& textColor, const QColor& backgroundColor) const;
    void applyColors(const QColor& textColor, const QColor& backgroundColor);
    void applyNormalColors();
    QPixmap scaledForDevice(const QPixmap& source, const QSize& size) const;
    QPixmap scaledToHeightForDevice(const QPixmap& source, int height) const;

    static const QColor s_disabledTextColor;

    bool m_pressed = false;
    bool m_clickable = true;
    QColor m_textColor;
    QColor m_backgroundColor;
    QColor m_hoverTextColor;
    QColor m_hoverBackgroundColor;
    QPixmap m_pixmap;
    QPixmap m_hoverPixmap;
    QString m_radiusStyle;
    QColor m_disabledTextColor;
};
