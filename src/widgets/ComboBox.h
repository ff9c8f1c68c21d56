#pragma once

#include "widgets/DropDown.h"

#include <QColor>
#include <QFrame>
#include <QStringList>

class QLabel;

// A framed box showing the text (and an optional icon) of the current item of a string list; a
// click opens the list below it. Programmatic changes emit currentIndexChanged; a choice in the
// list also emits activated.
class ComboBox : public QFrame
{
    Q_OBJECT
public:
    explicit ComboBox(QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    void setIcon(const QPixmap& pixmap);
    int currentIndex() const { return m_currentIndex; }
    QString currentText() const;
    void setBackgroundColor(const QColor& color);
    void setHoverColor(const QColor& color);
    void setHoverEnabled(bool enabled) { m_hoverEnabled = enabled; }
    DropDown* drop() { return &m_drop; }

public slots:
    void showDropBox();
    void setCurrentIndex(int index);
    void clear();

signals:
    void clicked();
    void currentIndexChanged(int index);
    void activated(int index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyStyleSheet();

    bool m_pressed = false;
    bool m_hoverEnabled = true;
    int m_currentIndex = -1;
    DropDown m_drop;
    QStringList m_items;
    QLabel* m_textLabel;
    QLabel* m_iconLabel;
    QColor m_backgroundColor;
    QColor m_hoverBackgroundColor;
    QColor m_currentBackgroundColor;
};
