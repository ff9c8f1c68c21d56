#pragma once

#include "api/PutAPI.h"

#include <QStringList>

// Deletes ticket categories by id ("categories/delete"); the ids travel as strings. The reply is not read.
class CategoriesDeletePutAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit CategoriesDeletePutAPI(QObject* parent = nullptr);

    void setParams(const QStringList& ids);

    QStringList ids() const { return m_ids; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QStringList m_ids;
};
