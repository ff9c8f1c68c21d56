#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>

class QLabel;
class QWidget;

// Shows the tool-tip text of a list item in a dark rounded label just right of the item, in
// place of the platform's tool tip. Install it on the viewport of an item view; the label is a
// child of `parentWidget` (a large host such as the main form). The text is shown as plain text,
// so names from the service never render as markup. GUI thread only.
class ToolTip : public QObject
{
    Q_OBJECT
public:
    explicit ToolTip(QWidget* parentWidget, QObject* owner = nullptr);
    ~ToolTip() override;

    QLabel* label() const { return m_label; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_parentWidget = nullptr;
    // Guarded: the label is a child of the watched widget, which may go first.
    QPointer<QLabel> m_label;
};
