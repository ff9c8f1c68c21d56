#pragma once

#include <QDialog>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

// Asks for an optional description of the problem before the logs are sent. Built once with the
// settings page and reused: `reset` before each showing. "Send" keeps a non-empty text as the
// description and emits `sendLogs`; "Cancel" only closes. GUI thread only.
class SendLogDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SendLogDialog(QWidget* parent = nullptr);

    // Empties the text and the kept description (a description not yet taken stays flagged).
    void reset();
    // Whether a description was kept, clearing the flag.
    bool takeHasDescription();
    QString description() const { return m_description; }

    QTextEdit* textEdit() const { return m_textEdit; }
    QPushButton* sendButton() const { return m_send; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void sendLogs();

public slots:
    void on_send_clicked();
    void on_cancel_clicked();

private:
    QVBoxLayout* m_verticalLayout = nullptr;
    QLabel* m_label = nullptr;
    QTextEdit* m_textEdit = nullptr;
    QHBoxLayout* m_horizontalLayout = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_cancel = nullptr;
    QString m_description;
    bool m_hasDescription = false;
};
