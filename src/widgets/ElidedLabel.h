#pragma once

#include <QLabel>

// A one-line label that keeps its full text and shows it cut on the right with an ellipsis to
// fit its current width; widening it shows more again. The text is plain text. Nothing is shown
// before the first `setText` or resize. GUI thread only.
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

public slots:
    void setText(const QString& text);
    void clear();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateElidedText();

    QString m_text;
};
