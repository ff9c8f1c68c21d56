#pragma once

#include <QFrame>
#include <QString>

class QLabel;

// The chip of a ticket's tag beside the name field: the tag in blue bold text, a remove glyph
// while the pointer is over it and an arrow otherwise. A left press emits `clicked` and hides
// the chip (the owner takes the tag away); leaving emits `mouseLeaved`. A disabled chip reacts to
// nothing. The tag is shown as plain text whatever it holds. GUI thread only.
class TagLabel : public QFrame
{
    Q_OBJECT
public:
    explicit TagLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return m_text; }
    void hideGlyphs();
    void showArrow();

    QLabel* textLabel() const { return m_textLabel; }
    QLabel* removeLabel() const { return m_removeLabel; }
    QLabel* arrowLabel() const { return m_arrowLabel; }

signals:
    void clicked();
    void mouseLeaved();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_text;
    QLabel* m_textLabel;
    QLabel* m_removeLabel;
    QLabel* m_arrowLabel;
};
