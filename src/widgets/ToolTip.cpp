#include "widgets/ToolTip.h"

#include "widgets/UiMetrics.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>

ToolTip::ToolTip(QWidget* parentWidget, QObject* owner)
    : QObject(owner)
    , m_parentWidget(parentWidget)
{
    m_label = new QLabel(m_parentWidget);
    m_label->hide();
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setTextFormat(Qt::PlainText);
    // Styled by the application sheet's QLabel#projectToolTip rule.
    m_label->setObjectName(QStringLiteral("projectToolTip"));
}

ToolTip::~ToolTip() { delete m_label.data(); }

bool ToolTip::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Leave)
        m_label->hide();
    if (event->type() != QEvent::ToolTip)
        return false;

    auto* widget = qobject_cast<QWidget*>(watched);
    auto* view = widget ? qobject_cast<QAbstractItemView*>(widget->parent()) : nullptr;
    if (!view)
        return false;

    const auto* help = dynamic_cast<QHelpEvent*>(event);
    const QPoint pos = help ? help->pos() : QPoint(0, 0);
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid())
        return false;

    const QString text = index.data(Qt::ToolTipRole).toString();
    if (text.isEmpty()) {
        m_label->hide();
        return true;
    }

    m_label->setText(text);
    m_label->adjustSize();
    const QRect r = view->visualRect(index);
    const QPoint local(r.right() + UiMetrics::size(10),
                       (r.top() + r.bottom()) / 2 - (m_label->height() - 1) / 2);
    m_label->move(m_parentWidget->mapFromGlobal(widget->mapToGlobal(local)));
    m_label->show();
    m_label->raise();
    return true;
}

#include "moc_ToolTip.cpp"
