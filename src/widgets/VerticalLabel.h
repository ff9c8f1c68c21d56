#pragma once

#include <QLabel>

// A label that can paint its plain text turned by 90 degrees clockwise, running top to bottom.
// In vertical orientation rich text, pixmaps, margins and indent are not applied.
// setOrientation neither repaints nor relayouts: the caller does. With an elide mode other than
// Qt::ElideNone the plain text is shortened to the room it gets, with an ellipsis, and the label
// may be squeezed below its text's length. GUI thread only.
class VerticalLabel : public QLabel
{
    Q_OBJECT
public:
    explicit VerticalLabel(QWidget* parent = nullptr);
    explicit VerticalLabel(const QString& text, QWidget* parent = nullptr);

    void setOrientation(Qt::Orientation orientation) { m_orientation = orientation; }
    Qt::Orientation orientation() const { return m_orientation; }

    void setElideMode(Qt::TextElideMode mode);
    Qt::TextElideMode elideMode() const { return m_elideMode; }
    // The text as painted at the current size.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The room for the text, in the text's own direction.
    QRect textRect() const;

    Qt::Orientation m_orientation = Qt::Horizontal;
    Qt::TextElideMode m_elideMode = Qt::ElideNone;
};
