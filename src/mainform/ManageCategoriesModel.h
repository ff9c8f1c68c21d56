#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPair>
#include <QPersistentModelIndex>
#include <QSet>
#include <QString>
#include <QStringList>

// A project's tags as a two-column grid filled column by column: with n tags, ceil(n / 2) rows;
// cell (r, c) holds tag r + c * ceil(n / 2). With an odd n the last cell of the second column is
// empty: no data, no flags. A tag's position in the list (role PositionRole) is what the page
// reports. Cells can be checked; `checked` says whether any is. GUI thread only.
class ManageCategoriesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    using Category = QPair<QString, QString>; // name, weight text
    // Fixed roles: the delegate and the page read them.
    enum Role { WeightRole = Qt::UserRole + 1, PositionRole = Qt::UserRole + 2 };

    explicit ManageCategoriesModel(QObject* parent = nullptr);

    void setCategories(const QList<Category>& categories);
    const QList<Category>& categories() const { return m_categories; }
    // The position of the tag with this name, -1 when none has it.
    int positionOf(const QString& name) const;
    // Checks every cell that holds a tag, or none.
    void checkAll(bool on);
    QList<QPersistentModelIndex> checkedCells() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    void checked(bool any);

private:
    int rows() const;
    // The position a cell holds, -1 for an empty or invalid cell.
    int positionAt(const QModelIndex& index) const;

    QList<Category> m_categories;
    QSet<QPersistentModelIndex> m_checked;
};
