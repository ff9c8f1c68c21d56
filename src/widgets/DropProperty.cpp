#include "widgets/DropProperty.h"

#include "widgets/ComboBoxPropertyDelegate.h"
#include "widgets/CustomQListView.h"
#include "widgets/PriorityKeys.h"
#include "widgets/UiMetrics.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>

DropProperty::DropProperty(QWidget* parent)
    : DropBase(parent)
{
    auto* view = new CustomQListView(this);
    setUpView(view, Qt::Popup | Qt::FramelessWindowHint, UiMetrics::size(17),
              QStringLiteral("#888888"));
    auto* shadow = new QGraphicsDropShadowEffect(view);
    shadow->setBlurRadius(UiMetrics::size(15));
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(127, 127, 127, 100));
    view->setGraphicsEffect(shadow);
    m_delegate->setHeight(UiMetrics::size(50));
    m_delegate->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_delegate->setHoverSelected(true);
}

void DropProperty::keyPressEvent(QKeyEvent* event)
{
    event->accept();
    const int level = PriorityKeys::level(event);
    if (level == 0)
        return;
    // Priority p is listed at row 8 - p.
    const int row = 8 - level;
    m_currentIndex = row;
    QAbstractItemModel* model = m_view->model();
    m_view->setCurrentIndex(model ? model->index(row, 0) : QModelIndex());
    emit currentIndexChanged(m_view->currentIndex().row());
    hide();
    close();
}

void DropProperty::selected(const QModelIndex& index)
{
    hide();
    if (index.row() == m_currentIndex) {
        close();
        return;
    }
    m_currentIndex = index.row();
    emit currentIndexChanged(m_currentIndex);
}

#include "moc_DropProperty.cpp"
