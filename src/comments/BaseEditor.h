#pragma once

#include <QWidget>

class QPushButton;

// The composer base of the discussion and the ticket creator. For now a stand-in: a send button
// and the calls and signals the main form wires; editing comes with the composer.
class BaseEditor : public QWidget
{
    Q_OBJECT
public:
    explicit BaseEditor(QWidget* parent = nullptr);

    void setTicketId(int ticketId) { m_ticketId = ticketId; }
    int ticketId() const { return m_ticketId; }
    bool isReplyMode() const { return false; }
    bool isAtBottom() const { return true; }
    void setAtBottom(bool) {}
    int replyRow() const { return -1; }
    QPushButton* sendButton() const { return m_sendButton; }

public slots:
    void clear() {}
    void clearId() { m_ticketId = -1; }
    void clearReplyComment() {}

signals:
    void resized();
    void statusShowed(const QString& text);
    void statusCleared();
    void userTyped();
    void heightTextChanged();
    void replyModeFinished();
    // The text area grew or shrank; the stand-in's never does.
    void resizedwindow();
    void visibleChanged();
    void backTabPressed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QPushButton* m_sendButton;
    int m_ticketId = -1;
};
