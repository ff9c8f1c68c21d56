#pragma once

#include <QWidget>

class QAbstractItemDelegate;
class QAbstractItemModel;
class QListView;
class QStringListModel;

// What the list popups share: a list view filling the popup with a 1-pixel margin, a model of
// the caller's or of strings, and every chosen row reported (the current one too), which hides
// the popup.
class DropList : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxVisibleRows = 16;

    // The caller owns the model; a string model made by setItems is dropped.
    void setModel(QAbstractItemModel* model);
    void setItems(const QStringList& items);
    void setCurrentIndex(int row);
    QListView* view() const { return m_view; }

signals:
    void currentIndexChanged(int index);
    void currentTextChanged(const QString& text);

protected:
    explicit DropList(QWidget* parent);
    // The delegate is made by the subclass, as a child of view().
    void setDelegate(QAbstractItemDelegate* delegate);
    // Margins of the popup and its view plus the bottom of the last row shown (at most
    // MaxVisibleRows); only the margins for an empty list.
    int rowsHeight() const;
    // A plain widget draws no style-sheet background by itself.
    void paintStyleSheetBackground();

private slots:
    void selected();

private:
    QListView* m_view;
    int m_layoutMarginTop = 0;
    int m_layoutMarginBottom = 0;
    QStringListModel* m_ownModel = nullptr;
};
