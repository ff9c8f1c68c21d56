#include "widgets/DropWatchers.h"

#include "widgets/ComboBoxPropertyDelegate.h"
#include "widgets/ComboBoxWatchersModel.h"
#include "widgets/UiMetrics.h"
#include "widgets/WatchersQListView.h"

DropWatchers::DropWatchers(QWidget* parent)
    : DropBase(parent)
{
    setUpView(new WatchersQListView(this),
              Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint, 1,
              QStringLiteral("black"));
    m_delegate->setHeight(UiMetrics::size(50));
    m_delegate->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_delegate->setHoverSelected(false);
}

void DropWatchers::setExcludeUsers(const QList<int>& ids)
{
    if (auto* model = qobject_cast<ComboBoxWatchersModel*>(m_view->model()))
        model->setExcludeUsers(ids);
    m_view->viewport()->repaint();
    m_busy = false;
}

void DropWatchers::hideEvent(QHideEvent* event)
{
    DropBase::hideEvent(event);
    close();
}

void DropWatchers::selected(const QModelIndex& index)
{
    // Row 0 is the header of the watchers model.
    if (!index.isValid() || index.row() == 0 || m_busy)
        return;
    auto* model = qobject_cast<ComboBoxWatchersModel*>(m_view->model());
    if (!model)
        return;
    model->toggle(index.row());
    m_busy = true;
}

#include "moc_DropWatchers.cpp"
