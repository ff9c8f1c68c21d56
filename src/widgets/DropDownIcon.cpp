#include "widgets/DropDownIcon.h"

#include "widgets/ComboBoxIconListViewDelegate.h"
#include "widgets/UiMetrics.h"

#include <QListView>

DropDownIcon::DropDownIcon(QWidget* parent)
    : DropList(parent)
    , m_delegate(new ComboBoxIconListViewDelegate(view()))
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    setDelegate(m_delegate);
    view()->setStyleSheet(
        QStringLiteral("QListView { color: transparent; background: transparent; } "
                       "QAbstractScrollArea { border-radius: %1px; padding: 1px; "
                       "border: 1px solid #dddddd; background: white; }")
            .arg(UiMetrics::size(3)));
}

void DropDownIcon::setItemHeight(int height)
{
    m_delegate->setHeight(height);
}

int DropDownIcon::dropHeight() const
{
    return rowsHeight() + 1;
}

void DropDownIcon::showDrop(const QPoint& globalPos, int width)
{
    resize(width, dropHeight());
    move(globalPos);
    show();
    setFocus(Qt::PopupFocusReason);
}

#include "moc_DropDownIcon.cpp"
