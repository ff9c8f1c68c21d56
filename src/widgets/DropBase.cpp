#include "widgets/DropBase.h"

#include "widgets/ComboBoxPropertyDelegate.h"
#include "widgets/CustomQListView.h"
#include "widgets/PopupTranslucency.h"
#include "widgets/UiMetrics.h"

#include <QVBoxLayout>

DropBase::DropBase(QWidget* parent)
    : QWidget(parent)
{
}

void DropBase::setUpView(CustomQListView* view, Qt::WindowFlags flags, int margin,
                         const QString& textColor)
{
    m_view = view;
    m_delegate = new ComboBoxPropertyDelegate(m_view);
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusProxy(m_view);

    auto* layout = new QVBoxLayout(this);
    // The popup's height follows its rows, down to the margins alone for an empty list.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(m_view);
    layout->setContentsMargins(margin, margin, margin, margin);
    m_view->setItemDelegate(m_delegate);
    m_view->setAttribute(Qt::WA_MouseTracking);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setStyleSheet(
        QStringLiteral("QListView { color: %1; background: transparent; } "
                       "QAbstractScrollArea { border-radius: %2px; padding: 1px; "
                       "border: 1px solid #dddddd; background: white; }")
            .arg(textColor)
            .arg(UiMetrics::size(3)));

    connect(m_view, &QAbstractItemView::activated, this, &DropBase::selected);
    connect(m_view, &QAbstractItemView::clicked, this, &DropBase::selected);

    m_layoutMarginTop = layout->contentsMargins().top();
    m_layoutMarginBottom = layout->contentsMargins().bottom();
}

void DropBase::setVisible(bool visible)
{
    if (visible)
        PopupTranslucency::beforeShow(this);
    QWidget::setVisible(visible);
}

void DropBase::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_view)
        PopupTranslucency::shape(this, m_view->geometry(), UiMetrics::size(3));
}

void DropBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_view)
        PopupTranslucency::shape(this, m_view->geometry(), UiMetrics::size(3));
}

void DropBase::setModel(QAbstractItemModel* model)
{
    m_view->setModel(model);
}

void DropBase::setItemHeight(int height)
{
    m_delegate->setHeight(height);
    QFont font = m_view->font();
    font.setPixelSize(int(height / 2.8));
    m_view->setFont(font);
}

void DropBase::setCurrentIndex(int row)
{
    m_currentIndex = row;
    QAbstractItemModel* model = m_view->model();
    m_view->setCurrentIndex(model ? model->index(row, 0) : QModelIndex());
}

int DropBase::textWidth(const QString& text) const
{
    return m_view->fontMetrics().horizontalAdvance(text);
}

int DropBase::dropHeight() const
{
    const QAbstractItemModel* model = m_view->model();
    const int lastShown = qMin(model ? model->rowCount() : 0, MaxVisibleRows) - 1;
    const QRect last = lastShown >= 0 ? m_view->visualRect(model->index(lastShown, 0)) : QRect();
    const QMargins viewMargins = m_view->contentsMargins();
    return viewMargins.top() + viewMargins.bottom() + UiMetrics::size(5) + m_layoutMarginTop
        + m_layoutMarginBottom + last.bottom();
}

void DropBase::showDrop(const QPoint& globalPos, int width, bool directionUp)
{
    const int height = dropHeight();
    resize(width, height);
    move(directionUp ? QPoint(globalPos.x(), globalPos.y() - height) : globalPos);
    show();
    setFocus(Qt::PopupFocusReason);
}

#include "moc_DropBase.cpp"
