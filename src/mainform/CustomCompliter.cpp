#include "mainform/CustomCompliter.h"

#include "widgets/TicketCategoryTableView.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QKeyEvent>

bool CustomCompliter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Down || key == Qt::Key_Up) && qobject_cast<TicketCategoryTableView*>(watched))
            return watched->event(event);
    }
    return QCompleter::eventFilter(watched, event);
}

QString CustomCompliter::pathFromIndex(const QModelIndex&) const
{
    // The popup's current cell, whatever column the base completer took its index from.
    const QModelIndex current = popup()->currentIndex();
    if (!current.isValid())
        return QString();
    const auto* filtered = qobject_cast<const QAbstractProxyModel*>(current.model());
    return QCompleter::pathFromIndex(filtered ? filtered->mapToSource(current) : current);
}

QStringList CustomCompliter::splitPath(const QString& path) const
{
    // No tag name starts with this: nothing is offered.
    if (m_tagChosen)
        return {QStringLiteral("+-&#^>")};
    return QCompleter::splitPath(path);
}

#include "moc_CustomCompliter.cpp"
