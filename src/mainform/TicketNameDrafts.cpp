#include "mainform/TicketNameDrafts.h"

#include <QVariantList>
#include <QVariantMap>

void TicketNameDrafts::keep(int ticketId, const QString& name, const QString& reason)
{
    if (ticketId <= 0 || name.isEmpty())
        return;
    m_drafts.insert(ticketId, Draft{name, reason});
}

TicketNameDrafts::Draft TicketNameDrafts::take(int ticketId)
{
    return m_drafts.take(ticketId);
}

QVariant TicketNameDrafts::toVariant() const
{
    QVariantList list;
    for (auto it = m_drafts.cbegin(); it != m_drafts.cend(); ++it) {
        // Fixed: the keys are stored.
        list.append(QVariantMap{{QStringLiteral("id"), it.key()},
                                {QStringLiteral("name"), it->name},
                                {QStringLiteral("reason"), it->reason}});
    }
    return list;
}

void TicketNameDrafts::fromVariant(const QVariant& value)
{
    const QVariantList list = value.toList();
    for (const QVariant& item : list) {
        const QVariantMap map = item.toMap();
        bool ok = false;
        const int id = map.value(QStringLiteral("id")).toInt(&ok);
        if (ok)
            keep(id, map.value(QStringLiteral("name")).toString(), map.value(QStringLiteral("reason")).toString());
    }
}
