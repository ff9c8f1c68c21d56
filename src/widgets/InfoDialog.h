#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The program's generic message window: a non-modal dialog with one message and a Close button
// that stays above other windows and deletes itself when closed. Callers create it on the heap,
// `setText` and `show` it; most keep a QPointer per message so one message is never stacked.
// GUI thread only.
class InfoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit InfoDialog(QWidget* parent = nullptr);

    // Plain or rich text as QLabel decides; line breaks in the text break lines.
    void setText(const QString& text);
    void setTitle(const QString& title);

protected:
    void changeEvent(QEvent* event) override;

private slots:
    void on_closeButton_clicked();

private:
    void retranslateUi();

    QLabel* m_label = nullptr;
    QPushButton* m_closeButton = nullptr;
};
