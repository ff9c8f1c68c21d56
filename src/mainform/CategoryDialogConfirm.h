#pragma once

#include "mainform/CategoryDialogBase.h"

class ClickableLabel;
class QLabel;

// A yes/no confirmation over its parent: the given text, or "Delete a tag?" / "Delete %1 tags?"
// when it is empty. "YES" emits `accepted` and leaves the dialog to its owner, who deletes it;
// "NO" deletes it; a press outside the frame and Escape close it. GUI thread only.
class CategoryDialogConfirm : public CategoryDialogBase
{
    Q_OBJECT
public:
    CategoryDialogConfirm(int count, QWidget* parent, const QString& text);

    QString message() const;
    ClickableLabel* yesButton() const { return m_yes; }
    ClickableLabel* noButton() const { return m_no; }

signals:
    void accepted();

private:
    QLabel* m_message = nullptr;
    ClickableLabel* m_yes = nullptr;
    ClickableLabel* m_no = nullptr;
};
