#include "widgets/DropDown.h"

#include "widgets/HoveringListViewDelegate.h"

#include <QListView>

DropDown::DropDown(QWidget* parent)
    : DropList(parent)
    , m_delegate(new HoveringListViewDelegate(view()))
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setDelegate(m_delegate);
}

void DropDown::setItemHeight(int height)
{
    m_delegate->setItemHeight(height);
}

int DropDown::dropHeight() const
{
    return rowsHeight() + 1;
}

void DropDown::showDrop(const QPoint& globalPos, int width)
{
    resize(width, dropHeight());
    move(globalPos);
    view()->setCurrentIndex(QModelIndex());
    show();
    setFocus(Qt::PopupFocusReason);
}

void DropDown::paintEvent(QPaintEvent*)
{
    paintStyleSheetBackground();
}

#include "moc_DropDown.cpp"
