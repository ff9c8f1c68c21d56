#include "widgets/DropDownIcon.h"

#include "widgets/ComboBoxIconListViewDelegate.h"
#include "widgets/UiMetrics.h"

#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

DropDownIcon::DropDownIcon(QWidget* parent)
    : QWidget(parent)
    , m_view(new QListView(this))
    , m_delegate(new ComboBoxIconListViewDelegate(m_view))
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusProxy(m_view);

    auto* layout = new QVBoxLayout(this);
    // The popup's height follows its rows, down to the margins alone for an empty list.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(m_view);
    layout->setContentsMargins(1, 1, 1, 1);
    m_view->setItemDelegate(m_delegate);
    m_view->setAttribute(Qt::WA_MouseTracking);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setStyleSheet(
        QStringLiteral("QListView { color: transparent; background: transparent; } "
                       "QAbstractScrollArea { border-radius: %1px; padding: 1px; "
                       "border: 1px solid #dddddd; background: white; }")
            .arg(UiMetrics::size(3)));
    m_view->setCursor(Qt::PointingHandCursor);

    connect(m_view, &QAbstractItemView::activated, this, &DropDownIcon::selected);
    connect(m_view, &QAbstractItemView::clicked, this, &DropDownIcon::selected);

    m_layoutMarginTop = layout->contentsMargins().top();
    m_layoutMarginBottom = layout->contentsMargins().bottom();
}

void DropDownIcon::setModel(QAbstractItemModel* model)
{
    m_view->setModel(model);
    delete m_ownModel;
    m_ownModel = nullptr;
}

void DropDownIcon::setItems(const QStringList& items)
{
    if (!m_ownModel)
        m_ownModel = new QStringListModel(this);
    m_ownModel->setStringList(items);
    m_view->setModel(m_ownModel);
}

void DropDownIcon::setItemHeight(int height)
{
    m_delegate->setHeight(height);
}

void DropDownIcon::setCurrentIndex(int row)
{
    QAbstractItemModel* model = m_view->model();
    m_view->setCurrentIndex(model ? model->index(row, 0) : QModelIndex());
}

int DropDownIcon::dropHeight() const
{
    const QAbstractItemModel* model = m_view->model();
    const int lastShown = qMin(model ? model->rowCount() : 0, MaxVisibleRows) - 1;
    const QRect last = lastShown >= 0 ? m_view->visualRect(model->index(lastShown, 0)) : QRect();
    const QMargins viewMargins = m_view->contentsMargins();
    return viewMargins.top() + viewMargins.bottom() + m_layoutMarginTop + m_layoutMarginBottom
        + last.bottom() + 1;
}

void DropDownIcon::showDrop(const QPoint& globalPos, int width)
{
    resize(width, dropHeight());
    move(globalPos);
    show();
    setFocus(Qt::PopupFocusReason);
}

void DropDownIcon::selected()
{
    hide();
    const QModelIndex current = m_view->currentIndex();
    emit currentIndexChanged(current.row());
    emit currentTextChanged(current.data(Qt::DisplayRole).toString());
}
