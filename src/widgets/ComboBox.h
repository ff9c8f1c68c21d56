#pragma once

#include "widgets/ComboBoxFrame.h"

#include "widgets/DropDown.h"

#include <QColor>
#include <QStringList>

class QLabel;

// A framed box showing the text (and an optional icon) of the current item of a string list; a
// click opens the list below it. Programmatic changes emit currentIndexChanged; a choice in the
// list also emits activated.
class ComboBox : public ComboBoxFrame
{
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    void setIcon(const QPixmap& pixmap);
    int currentIndex() const { return m_currentIndex; }
    QString currentText() const;
    DropDown* drop() { return &m_drop; }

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
    DropDown m_drop;
    QStringList m_items;
    QLabel* m_textLabel;
    QLabel* m_iconLabel;
};
