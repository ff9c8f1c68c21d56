#pragma once

#include <QLabel>
#include <QPixmap>

// A picture of a comment or of an attachment preview: shown at the label's width with its aspect
// ratio kept, never taller or wider than the picture itself, with a pointing-hand cursor and a
// `clicked` signal (a left press and release inside the label). The base of the inline players.
// GUI thread only.
class CommentImageLabel : public QLabel
{
    Q_OBJECT
public:
    explicit CommentImageLabel(QWidget* parent = nullptr);

    // Stores the picture at full resolution and shows it scaled; its size divided by its device
    // pixel ratio becomes the label's size hint and maximum size. A null picture leaves the label
    // as it is.
    void setPicture(const QPixmap& pixmap);
    QPixmap picture() const { return m_pixmap; }
    QSize naturalSize() const { return m_naturalSize; }

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Shows the picture at the current width again.
    void rescale();

private:
    QPixmap m_pixmap;
    QSize m_naturalSize{-1, -1};
    bool m_pressed = false;
};
