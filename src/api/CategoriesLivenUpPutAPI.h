#pragma once

#include "api/PutAPI.h"

#include <QStringList>

// Brings ticket categories back into use by id ("categories/liven-up"); the ids travel as strings. The reply is not read.
class CategoriesLivenUpPutAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit CategoriesLivenUpPutAPI(QObject* parent = nullptr);

    void setParams(const QStringList& ids);

    QStringList ids() const { return m_ids; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    QStringList m_ids;
};
