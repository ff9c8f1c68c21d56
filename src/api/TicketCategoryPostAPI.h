#pragma once

#include "api/PostAPI.h"

// Creates a ticket category in a project. After a successful reply `id` is the new category's id
// and `name` the name as the service stored it; `id` stays -1 after a failure.
class TicketCategoryPostAPI : public PostAPI
{
    Q_OBJECT
public:
    explicit TicketCategoryPostAPI(QObject* parent = nullptr);

    void setParams(int idProject, const QString& name, int cntUse = 0);

    int idProject() const { return m_idProject; }
    QString name() const { return m_name; }
    int id() const { return m_id; }
    int cntUse() const { return m_cntUse; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_idProject = -1;
    QString m_name;
    int m_id = -1;
    int m_cntUse = 0;
};
