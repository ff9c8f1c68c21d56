#pragma once

#include "widgets/ComboBoxFrame.h"

#include "widgets/DropDownIcon.h"

#include <QColor>
#include <QStringList>

class ComboBoxIconModel;
class QLabel;

// A framed box showing the icon of the current item of a list of image paths; a click opens the
// list below it. Programmatic changes emit currentIndexChanged; a choice in the list also emits
// activated.
class ComboBoxIcon : public ComboBoxFrame
{
    Q_OBJECT
public:
    explicit ComboBoxIcon(QWidget* parent = nullptr);
    ~ComboBoxIcon() override;

    // Shows the pictures and no text; row 4 becomes current.
    void setItems(const QStringList& imagePaths);
    void setTextItems(const QStringList& items);
    void setIcon(const QPixmap& pixmap);
    int currentIndex() const { return m_currentIndex; }
    QString currentText() const;
    // The list's current row only: no signal, the box keeps its index.
    void selectRow(int row);
    DropDownIcon* drop() { return &m_drop; }

public slots:
    void showDropBox();
    void setCurrentIndex(int index);
    void clear();

signals:
    void currentIndexChanged(int index);
    void activated(int index);

protected:
    void applyStyleSheet() override;

private:

    int m_currentIndex = -1;
    DropDownIcon m_drop;
    QStringList m_items;
    QLabel* m_textLabel;
    QLabel* m_iconLabel;
    ComboBoxIconModel* m_model = nullptr;
};
