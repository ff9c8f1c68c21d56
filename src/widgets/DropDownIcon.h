#pragma once

#include <QWidget>

class ComboBoxIconListViewDelegate;
class QAbstractItemModel;
class QListView;
class QStringListModel;

// The list popup of the icon combo box: every choice is reported, also the current row's.
class DropDownIcon : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxVisibleRows = 16;

    explicit DropDownIcon(QWidget* parent = nullptr);

    // The caller owns the model; a string model made by setItems is dropped.
    void setModel(QAbstractItemModel* model);
    void setItems(const QStringList& items);
    void setItemHeight(int height);
    void setCurrentIndex(int row);
    QListView* view() const { return m_view; }
    int dropHeight() const;

public slots:
    void showDrop(const QPoint& globalPos, int width);

signals:
    void currentIndexChanged(int index);
    void currentTextChanged(const QString& text);

private slots:
    void selected();

private:
    QListView* m_view;
    int m_layoutMarginTop = 0;
    int m_layoutMarginBottom = 0;
    QStringListModel* m_ownModel = nullptr;
    ComboBoxIconListViewDelegate* m_delegate;
};
