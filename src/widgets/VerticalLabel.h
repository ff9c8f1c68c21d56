#pragma once

#include <QLabel>

// A label that can paint its plain text turned by 90 degrees clockwise, running top to bottom.
// In vertical orientation rich text, pixmaps, margins and indent are not applied.
// setOrientation neither repaints nor relayouts: the caller does. GUI thread only.
class VerticalLabel : public QLabel
{
    Q_OBJECT
public:
    explicit VerticalLabel(QWidget* parent = nullptr);
    explicit VerticalLabel(const QString& text, QWidget* parent = nullptr);

    void setOrientation(Qt::Orientation orientation) { m_orientation = orientation; }
    Qt::Orientation orientation() const { return m_orientation; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation = Qt::Horizontal;
};
