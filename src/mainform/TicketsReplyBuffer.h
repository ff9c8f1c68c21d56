#pragma once

#include "entities/EntityCollection.h"

#include <QJsonArray>

// Where the tickets list request puts its reply: the issues as the service sent them, without
// building a ticket, so that the main form can check that the reply still answers the list it
// shows before the shared tickets collection takes it. It holds no entities. GUI thread only.
class TicketsReplyBuffer : public EntityCollection
{
    Q_OBJECT
public:
    explicit TicketsReplyBuffer(QObject* parent = nullptr);

    const QJsonArray& issues() const { return m_issues; }

    void clear() override;
    void appendJson(int row, const QJsonObject& object) override;

private:
    QJsonArray m_issues;
};
