#pragma once

#include <QObject>
#include <QString>

// A user of the service as the client knows it. For now only what the signed-in state needs.
class User : public QObject
{
    Q_OBJECT
public:
    explicit User(QObject* parent = nullptr);

    int idCompany() const { return m_idCompany; }
    void setIdCompany(int idCompany) { m_idCompany = idCompany; }
    QString email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }

private:
    int m_idCompany = -1;
    QString m_email;
};
