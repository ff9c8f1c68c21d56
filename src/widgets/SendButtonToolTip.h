#pragma once

#include <QColor>
#include <QKeySequence>
#include <QObject>
#include <QPointer>

class ClickableLabel;
class ToolTipWidget;
class QWidget;

// Turns the tool tip of the comment send button into a chooser of the key that sends a comment:
// "SEND BY ENTER" or "SEND BY CTRL+ENTER", the current one in red. The chooser is a child of
// `parentWidget`, opens over the button on its tool-tip event, and closes when the pointer
// leaves both. Install it as event filter on the send button. A choice is stored in the settings
// (Settings::setSendCommentKeySequence), which the composers follow; the chooser follows the
// setting too. GUI thread only.
class SendButtonToolTip : public QObject
{
    Q_OBJECT
public:
    SendButtonToolTip(QWidget* parentWidget, QWidget* sendButton, QObject* owner = nullptr);
    ~SendButtonToolTip() override;

    ToolTipWidget* popup() const { return m_popup; }
    ClickableLabel* enterLabel() const { return m_enterLabel; }
    ClickableLabel* ctrlEnterLabel() const { return m_ctrlEnterLabel; }
    QKeySequence sequence() const { return m_sequence; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    static const QColor activeColor;

signals:
    void sendKeySequenceChosen(const QKeySequence& sequence);

public slots:
    void onSendByEnterClicked();
    void onSendByCtrlEnterClicked();
    void updateActiveSelection();

private:
    void choose(const QKeySequence& sequence);

    QWidget* m_parentWidget = nullptr;
    QWidget* m_sendButton = nullptr;
    // The host may delete the pop-up with its children first.
    QPointer<ToolTipWidget> m_popup;
    ClickableLabel* m_enterLabel = nullptr;
    ClickableLabel* m_ctrlEnterLabel = nullptr;
    QKeySequence m_sequence;
};
