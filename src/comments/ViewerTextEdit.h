#pragma once

#include <QTextEdit>

// The caption editor under a picture or video of the composer (InteractiveViewer): plain text
// only (pasted or dropped rich text and pictures come in as their text), one line high at first
// and growing with its text, without scroll bars. Return finishes editing (`lostFocus`);
// Shift+Return and the keypad's Enter add a line. On its first show it takes the focus and,
// 100 ms later, the text given before (`setPendingText`). GUI thread only.
class ViewerTextEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit ViewerTextEdit(QWidget* parent = nullptr);

    void setPendingText(const QString& text) { m_pendingText = text; }
    QString pendingText() const { return m_pendingText; }
    int lineHeight() const { return m_lineHeight; }

    // Paste and drop: the text only.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

signals:
    // Every resize, show and hide.
    void heightChanged();
    // Return was pressed.
    void lostFocus();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString m_pendingText;
    bool m_firstShow = true;
    int m_lineHeight = 0;
};
