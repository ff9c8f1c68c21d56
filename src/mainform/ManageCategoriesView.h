#pragma once

#include "mainform/ManageCategoriesModel.h"

#include <QTableView>

class ManageCategoriesDelegate;

// The tags grid of the categories page, with its own model and delegate: no grid lines, no
// editing, rows and columns sized to their cells, a pointing hand over a tag of another row.
// GUI thread only.
class ManageCategoriesView : public QTableView
{
    Q_OBJECT
public:
    explicit ManageCategoriesView(QWidget* parent = nullptr);

    void setCategories(const QList<ManageCategoriesModel::Category>& categories);
    ManageCategoriesModel* categoriesModel() const { return m_model; }
    ManageCategoriesDelegate* categoriesDelegate() const { return m_delegate; }

protected:
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    ManageCategoriesModel* m_model;
    ManageCategoriesDelegate* m_delegate;
};
