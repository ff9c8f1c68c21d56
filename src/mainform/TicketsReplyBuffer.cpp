#include "mainform/TicketsReplyBuffer.h"

#include "entities/Ticket.h"

TicketsReplyBuffer::TicketsReplyBuffer(QObject* parent)
    : EntityCollection(Ticket::makeNew, parent)
{
}

void TicketsReplyBuffer::clear()
{
    EntityCollection::clear();
    m_issues = QJsonArray();
}

void TicketsReplyBuffer::appendJson(int, const QJsonObject& object)
{
    m_issues.append(object);
}

#include "moc_TicketsReplyBuffer.cpp"
