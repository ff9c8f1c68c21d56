#include "widgets/DropCustom.h"

#include "widgets/ComboBoxPropertyDelegate.h"
#include "widgets/CustomQListView.h"
#include "widgets/UiMetrics.h"

DropCustom::DropCustom(QWidget* parent)
    : DropBase(parent)
{
    setUpView(new CustomQListView(this),
              Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint, 1,
              QStringLiteral("black"));
    m_delegate->setHeight(UiMetrics::size(50));
    m_delegate->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_delegate->setHoverSelected(false);
}

void DropCustom::selected(const QModelIndex& index)
{
    hide();
    if (index.row() == m_currentIndex) {
        close();
        return;
    }
    m_currentIndex = index.row();
    emit currentIndexChanged(m_currentIndex);
    emit currentTextChanged(index.model() ? index.data(Qt::DisplayRole).toString() : QString());
}

#include "moc_DropCustom.cpp"
