#pragma once

#include "api/DeleteWithBodyAPI.h"

#include <QStringList>

// Deletes uploaded screenshots by id. The reply body is not read.
class DeleteImageAPI : public DeleteWithBodyAPI
{
    Q_OBJECT
public:
    explicit DeleteImageAPI(QObject* parent = nullptr);

    void setParams(const QStringList& ids);
    QStringList ids() const { return m_ids; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QStringList m_ids;
};
