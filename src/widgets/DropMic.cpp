#include "widgets/DropMic.h"

#include "core/ScreenUtils.h"
#include "widgets/ListViewDelegate.h"

#include <QListView>

DropMic::DropMic(QWidget* parent)
    : DropList(parent)
    , m_delegate(new ListViewDelegate(view()))
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                   | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_AlwaysStackOnTop);
    setDelegate(m_delegate);
}

void DropMic::setItemHeight(int height)
{
    m_delegate->setItemHeight(height);
}

int DropMic::currentIndex() const
{
    return view()->currentIndex().row();
}

QRect DropMic::placement(const QPoint& globalPos, int width, const QRect& screen) const
{
    const int h = rowsHeight();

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
    paintStyleSheetBackground();
}

#include "moc_DropMic.cpp"
