#include "widgets/DropMic.h"

#include "core/ScreenUtils.h"
#include "widgets/ListViewDelegate.h"

#include <QListView>
#include <QPainter>
#include <QStringListModel>
#include <QStyleOption>
#include <QVBoxLayout>

DropMic::DropMic(QWidget* parent)
    : QWidget(parent)
    , m_view(new QListView(this))
    , m_delegate(new ListViewDelegate(m_view))
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AlwaysStackOnTop);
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
    m_view->setCursor(Qt::PointingHandCursor);

    connect(m_view, &QAbstractItemView::activated, this, &DropMic::selected);
    connect(m_view, &QAbstractItemView::clicked, this, &DropMic::selected);

    m_layoutMarginTop = layout->contentsMargins().top();
    m_layoutMarginBottom = layout->contentsMargins().bottom();
}

void DropMic::setModel(QAbstractItemModel* model)
{
    m_view->setModel(model);
    delete m_ownModel;
    m_ownModel = nullptr;
}

void DropMic::setItems(const QStringList& items)
{
    if (!m_ownModel)
        m_ownModel = new QStringListModel(this);
    m_ownModel->setStringList(items);
    m_view->setModel(m_ownModel);
}

void DropMic::setItemHeight(int height)
{
    m_delegate->setItemHeight(height);
}

void DropMic::setCurrentIndex(int row)
{
    QAbstractItemModel* model = m_view->model();
    m_view->setCurrentIndex(model ? model->index(row, 0) : QModelIndex());
}

int DropMic::currentIndex() const
{
    return m_view->currentIndex().row();
}

QRect DropMic::placement(const QPoint& globalPos, int width, const QRect& screen) const
{
    const QAbstractItemModel* model = m_view->model();
    const int lastShown = qMin(model ? model->rowCount() : 0, MaxVisibleRows) - 1;
    const QRect last = lastShown >= 0 ? m_view->visualRect(model->index(lastShown, 0)) : QRect();
    const QMargins viewMargins = m_view->contentsMargins();
    const int h = viewMargins.top() + viewMargins.bottom() + m_layoutMarginTop
        + m_layoutMarginBottom + last.bottom();

    QRect k(globalPos, QPoint(globalPos.x() + width - 1, globalPos.y() + h));
    if (screen.contains(k))
        return k;
    const int cx = (screen.left() + screen.right()) / 2;
    const int cy = (screen.top() + screen.bottom()) / 2;
    if (!screen.contains(cx, k.top()))
        k.moveTop(screen.top());
    if (!screen.contains(cx, k.bottom()))
        k.moveBottom(screen.bottom());
    if (!screen.contains(k.left(), cy))
        k.moveLeft(screen.left());
    if (!screen.contains(k.right(), cy))
        k.moveRight(screen.right());
    return k;
}

void DropMic::showDrop(const QPoint& globalPos, int width, const QWidget* par)
{
    const QRect k = placement(globalPos, width, ScreenUtils::screenRectAt(globalPos));
    resize(k.size());
    move(par ? par->mapFromGlobal(k.topLeft()) : k.topLeft());
    setFocus(Qt::PopupFocusReason);
    show();
}

void DropMic::paintEvent(QPaintEvent*)
{
    // A plain widget draws no style-sheet background by itself.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void DropMic::selected()
{
    hide();
    const QModelIndex current = m_view->currentIndex();
    emit currentIndexChanged(current.row());
    emit currentTextChanged(current.data(Qt::DisplayRole).toString());
}
