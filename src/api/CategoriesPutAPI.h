#pragma once

#include "api/PutAPI.h"

// Renames a ticket category and sets its use count ("categories/<id>"); the reply is not read.
class CategoriesPutAPI : public PutAPI
{
    Q_OBJECT
public:
    explicit CategoriesPutAPI(QObject* parent = nullptr);

    void setParams(int id, const QString& name, int cntUse);

    int id() const { return m_id; }
    QString name() const { return m_name; }
    int cntUse() const { return m_cntUse; }

protected:
    QNetworkRequest buildRequest() override;
    QByteArray body() override;
    void parseReply(const QByteArray& data) override;

private:
    int m_id = -1;
    QString m_name;
    int m_cntUse = 0;
};
