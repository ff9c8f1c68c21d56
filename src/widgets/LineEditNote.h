#pragma once

#include <QColor>
#include <QLineEdit>

// A framed field that can show a short note on its top border, in the border colour. Its
// colours come from a generated style sheet, recomputed only when a slot is called.
// GUI thread only.
class LineEditNote : public QLineEdit
{
    Q_OBJECT
public:
    LineEditNote(const QString& text, QWidget* parent = nullptr);
    explicit LineEditNote(QWidget* parent = nullptr);

    QString note() const { return m_note; }
    QColor borderColor() const { return m_borderColor; }

public slots:
    // Does not repaint by itself.
    void setNote(const QString& note);
    void setBorderColor(const QColor& color);
    void updateStyleSheet();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setUp();

    int m_halfFontHeight = 0;
    QString m_note;
    QString m_noteText;
    QColor m_borderColor;
};
