#pragma once

#include <QWidget>

class ClickableLabel;
class QFrame;
class QLabel;

// A yes/no confirmation that covers its parent (and follows its resizes) with a dimmed backdrop
// and a white framed message: the given text, or "Delete a tag?" / "Delete %1 tags?" when it is
// empty. "YES" emits `accepted` and leaves the dialog to its owner, who deletes it; "NO", a press
// outside the frame and Escape close it, and closing deletes it. GUI thread only.
class CategoryDialogConfirm : public QWidget
{
    Q_OBJECT
public:
    CategoryDialogConfirm(int count, QWidget* parent, const QString& text);

    QString message() const;
    ClickableLabel* yesButton() const { return m_yes; }
    ClickableLabel* noButton() const { return m_no; }
    QFrame* frame() const { return m_frame; }

signals:
    void accepted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFrame* m_frame;
    QLabel* m_message = nullptr;
    ClickableLabel* m_yes = nullptr;
    ClickableLabel* m_no = nullptr;
};
