#pragma once

#include <QLabel>

// A text that behaves like a hyperlink: pointing-hand cursor, underlined and lighter while
// hovered, `clicked` on a release inside after a press with any button.
class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    explicit LinkLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setLinkColor(const QColor& color);
    void setUnderline(bool on);

    bool m_pressed = false;
};
