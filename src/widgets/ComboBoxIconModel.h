#pragma once

#include <QAbstractListModel>
#include <QStringList>

// One row per image path; the row shows the picture (icon height in logical pixels) and no text.
class ComboBoxIconModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit ComboBoxIconModel(QObject* parent = nullptr);

    void setItems(const QStringList& paths);
    QStringList items() const { return m_items; }
    void setIconSize(int size) { m_iconSize = size; }
    int iconSize() const { return m_iconSize; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QStringList m_items;
    int m_iconSize;
};
