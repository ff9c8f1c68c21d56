#pragma once

#include <QLabel>

// A label that, with eliding on, draws its text line by line and elides the last line that
// fits its height; it reports when the elided state of its painting changes. A label that shows
// a pixmap paints as a plain QLabel. GUI thread only.
class ElidedLabel2 : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel2(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Takes effect at the next paint; it does not repaint by itself.
    void setElide(bool elide);

signals:
    void textElided(bool elided);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_elide = false;
    // Starts true, so a text that always fits reports false once, on its first eliding paint.
    bool m_elided = true;
};
