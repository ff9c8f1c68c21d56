#pragma once

#include "api/PostAPI.h"

#include <QString>

// Creates a ticket in a project with its first comment. The created ticket joins the shared
// tickets collection (appended, with the collection's signals) unless the collection holds it
// already. A reply without a positive issue id ends in `error`, createdTicketId staying -1. It
// goes out once: a connection closed without an answer is a failure, never a second ticket.
class PostTicketsAPI : public PostAPI
{
    Q_OBJECT
public:
    explicit PostTicketsAPI(QObject* parent = nullptr);

    // categoryId -1: no category.
    void setParams(int projectId, const QString& name, const QString& text, int priorityWeight,
                   bool isBug, int categoryId);

    int createdTicketId() const { return m_createdTicketId; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_projectId = -1;
    QString m_text;
    QString m_name;
    int m_categoryId = -1;
    int m_priorityWeight = 24;
    bool m_isBug = false;
    int m_createdTicketId = -1;
};
