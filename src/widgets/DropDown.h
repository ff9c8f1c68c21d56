#pragma once

#include <QWidget>

class HoveringListViewDelegate;
class QAbstractItemModel;
class QListView;
class QStringListModel;

// The light list popup of the text combo box and the recent-task list: every choice is
// reported, also the current row's. It opens with no current row.
class DropDown : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxVisibleRows = 16;

    explicit DropDown(QWidget* parent = nullptr);

    // The caller owns the model; a string model made by setItems is dropped.
    void setModel(QAbstractItemModel* model);
    void setItems(const QStringList& items);
    void setItemHeight(int height);
    QListView* view() const { return m_view; }
    int dropHeight() const;

public slots:
    void showDrop(const QPoint& globalPos, int width);

signals:
    void currentIndexChanged(int index);
    void currentTextChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void selected();

private:
    QListView* m_view;
    int m_layoutMarginTop = 0;
    int m_layoutMarginBottom = 0;
    QStringListModel* m_ownModel = nullptr;
    HoveringListViewDelegate* m_delegate;
};
