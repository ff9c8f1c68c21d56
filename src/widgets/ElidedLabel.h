#pragma once

#include <QLabel>

// A label that keeps its full text and shows what fits its current size: a line cut on the
// right with an ellipsis to fit the width (widening it shows more again). A text of several
// lines (a quoted paragraph and list) shows as many whole lines as fit the height, never a line
// cut across; when lines are left out, the last one shown ends with an ellipsis. Blank lines are
// not shown. The label asks for the height of all its lines and can be shrunk to one. The text
// is plain text. Nothing is shown before the first `setText` or resize. GUI thread only.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());

    QString fullText() const { return m_text; }

    // `text` unchanged when its bounding rectangle in a width x 100 box is at most `width` wide,
    // otherwise cut on the right with an ellipsis to fit `width`.
    static QString elidedText(const QString& text, int width, const QFontMetrics& metrics);
    // The lines of `text` that fit `width` x `height` (at least one), each elided to the width,
    // the last ending with an ellipsis when lines were left out; blank lines are dropped.
    static QString elidedLines(const QString& text, int width, int height, const QFontMetrics& metrics);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

public slots:
    void setText(const QString& text);
    void clear();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateElidedText();
    // The non-blank lines of the text.
    QStringList lines() const;

    QString m_text;
};
