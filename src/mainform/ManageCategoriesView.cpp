#include "mainform/ManageCategoriesView.h"

#include "mainform/ManageCategoriesDelegate.h"
#include "widgets/UiMetrics.h"

#include <QHeaderView>
#include <QMouseEvent>

ManageCategoriesView::ManageCategoriesView(QWidget* parent)
    : QTableView(parent)
    , m_model(new ManageCategoriesModel(this))
    , m_delegate(new ManageCategoriesDelegate(this))
{
    setShowGrid(false);
    setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setCornerButtonEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setModel(m_model);
    setItemDelegate(m_delegate);
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->hide();
        header->setStretchLastSection(false);
    }
    resizeColumnsToContents();
    resizeRowsToContents();
    setAutoScroll(false);
    setStyleSheet(QStringLiteral("\n        QTableView {\n        color: black;\n        background: transparent;\n  "
                                 "      }\n        QAbstractScrollArea {\n        border-radius: %1px;\n        "
                                 "padding: 1px;\n        padding-top: %2px;\n        padding-bottom: %2px;\n        "
                                 "border: 1px solid #dddddd;\n        background-color: white;\n        }\n        ")
                      .arg(UiMetrics::size(3))
                      .arg(UiMetrics::size(20)));
}

void ManageCategoriesView::setCategories(const QList<ManageCategoriesModel::Category>& categories)
{
    m_model->setCategories(categories);
    horizontalHeader()->setStretchLastSection(false);
    verticalHeader()->setStretchLastSection(false);
    resizeColumnsToContents();
    resizeRowsToContents();
    // The page's layout sizes the grid to its rows.
    updateGeometry();
}

void ManageCategoriesView::mouseMoveEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (index.isValid() && index.flags() == Qt::NoItemFlags) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    QTableView::mouseMoveEvent(event);
    const bool pointing = index.isValid() && index.row() != currentIndex().row();
    setCursor(pointing ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

#include "moc_ManageCategoriesView.cpp"
