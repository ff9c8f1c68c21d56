#include "widgets/DropList.h"

#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QStyleOption>
#include <QVBoxLayout>

DropList::DropList(QWidget* parent)
    : QWidget(parent)
    , m_view(new QListView(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusProxy(m_view);

    auto* layout = new QVBoxLayout(this);
    // The popup's height follows its rows, down to the margins alone for an empty list.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(m_view);
    layout->setContentsMargins(1, 1, 1, 1);
    m_view->setAttribute(Qt::WA_MouseTracking);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setCursor(Qt::PointingHandCursor);

    connect(m_view, &QAbstractItemView::activated, this, &DropList::selected);
    connect(m_view, &QAbstractItemView::clicked, this, &DropList::selected);

    m_layoutMarginTop = layout->contentsMargins().top();
    m_layoutMarginBottom = layout->contentsMargins().bottom();
}

void DropList::setDelegate(QAbstractItemDelegate* delegate)
{
    m_view->setItemDelegate(delegate);
}

void DropList::setModel(QAbstractItemModel* model)
{
    m_view->setModel(model);
    delete m_ownModel;
    m_ownModel = nullptr;
}

void DropList::setItems(const QStringList& items)
{
    if (!m_ownModel)
        m_ownModel = new QStringListModel(this);
    m_ownModel->setStringList(items);
    m_view->setModel(m_ownModel);
}

void DropList::setCurrentIndex(int row)
{
    QAbstractItemModel* model = m_view->model();
    m_view->setCurrentIndex(model ? model->index(row, 0) : QModelIndex());
}

int DropList::rowsHeight() const
{
    // The view's frame comes from its style sheet (border and padding), which only applies once
    // the view is polished: measured before, a popup falls short by the padding and scrolls.
    m_view->ensurePolished();
    const QAbstractItemModel* model = m_view->model();
    const int lastShown = qMin(model ? model->rowCount() : 0, MaxVisibleRows) - 1;
    const QRect last = lastShown >= 0 ? m_view->visualRect(model->index(lastShown, 0)) : QRect();
    const QMargins viewMargins = m_view->contentsMargins();
    return viewMargins.top() + viewMargins.bottom() + m_layoutMarginTop + m_layoutMarginBottom
        + last.bottom();
}

void DropList::paintStyleSheetBackground()
{
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void DropList::selected()
{
    hide();
    const QModelIndex current = m_view->currentIndex();
    emit currentIndexChanged(current.row());
    emit currentTextChanged(current.data(Qt::DisplayRole).toString());
}

#include "moc_DropList.cpp"
