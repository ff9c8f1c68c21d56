#include "mainform/CategoryDialogBase.h"

#include "widgets/UiMetrics.h"

#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QVBoxLayout>

CategoryDialogBase::CategoryDialogBase(QWidget* parent)
    : QWidget(parent)
    , m_frame(new QFrame(this))
    , m_frameLayout(new QVBoxLayout(m_frame))
{
    if (parent) {
        resize(parent->size());
        parent->installEventFilter(this);
    }
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    setFocus();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_frame, 0, Qt::AlignCenter);
    m_frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_frameLayout->setContentsMargins(UiMetrics::size(20), UiMetrics::size(25), UiMetrics::size(20),
                                      UiMetrics::size(20));
    m_frameLayout->setSpacing(UiMetrics::size(25));
}

bool CategoryDialogBase::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        resize(parentWidget()->size());
    return QWidget::eventFilter(watched, event);
}

void CategoryDialogBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 128));
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CategoryDialogBase::mousePressEvent(QMouseEvent* event)
{
    if (!m_frame->geometry().contains(event->pos())) {
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CategoryDialogBase::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

#include "moc_CategoryDialogBase.cpp"
