#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QVector>

// Shows a flat one-column list as a grid, filled column by column: source row s lies in cell
// (s mod rows, s div rows). The grid has at most `rows` rows and one, two or three columns
// (up to 10 names two, from 11 three), so it holds 15 names at most with 5 rows; further ones
// are not shown. Any structural change of the source resets the grid. Cells without a source
// row are empty: no data, no flags. The source is not owned. GUI thread only.
class ListProxyModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit ListProxyModel(int rows, QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* model);
    QAbstractItemModel* sourceModel() const { return m_sourceModel; }
    int gridRows() const { return m_rowCount; }
    // The source row a cell shows, or -1 when the cell is empty or invalid.
    int sourceRow(const QModelIndex& cell) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

public slots:
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);

private:
    int sourceCount() const;
    QModelIndex sourceIndex(const QModelIndex& cell) const;
    QModelIndex cellOf(int sourceRow) const;

    int m_rowCount;
    QPointer<QAbstractItemModel> m_sourceModel;
};
