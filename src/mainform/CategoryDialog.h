#pragma once

#include "mainform/CategoryDialogBase.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The name and weight of a tag, over its parent: "Save" emits `changed` with both texts as they
// stand and leaves the dialog open (its owner deletes it). A tag needs a name: Save does nothing
// while the name is blank. The weight takes up to 6 digits. Each field's caption shows on its
// border while the field holds text. GUI thread only.
class CategoryDialog : public CategoryDialogBase
{
    Q_OBJECT
public:
    explicit CategoryDialog(QWidget* parent);

    void setValues(const QString& name, const QString& weight);
    void setWeight(const QString& weight);

    QLineEdit* nameEdit() const { return m_nameEdit; }
    QLineEdit* weightEdit() const { return m_weightEdit; }
    QPushButton* saveButton() const { return m_saveButton; }

signals:
    void changed(const QString& name, const QString& weight);

private:
    void save();
    void updateCaptions();

    QLineEdit* m_nameEdit;
    QLineEdit* m_weightEdit;
    QPushButton* m_saveButton;
    QLabel* m_nameCaption;
    QLabel* m_weightCaption;
};
