#pragma once

#include "api/GetAPI.h"

#include <QJsonObject>

class Company;

// The start-up data of the signed-in user, spread over the shared state: the current user with
// its settings and role flags, the service's copy of the client settings, the companies with the
// current one, and the hidden projects. `parseInit` also takes the "app_init" object of the
// sign-in reply; its caller then emits `finished` itself, so listeners handle both starts alike.
//
// Listeners of `beforeReturningFinished` see the user, its settings and role flags filled, but
// not yet the client settings, the companies or the hidden projects; listeners of `finished` see
// everything. GUI thread only.
class AppInitAPI : public GetAPI
{
    Q_OBJECT
public:
    explicit AppInitAPI(QObject* parent = nullptr);

    void parseInit(const QJsonObject& init);

    // Filled from the entry of "companies" that is the user's company; owned by this object.
    Company* currentCompany() const { return m_currentCompany; }
    // Whether the last init brought companies the shared collection did not hold before.
    bool hasNewCompanies() const { return m_hasNewCompanies; }

signals:
    void beforeReturningFinished();

protected:
    QNetworkRequest buildRequest() override;
    void parseReply(const QByteArray& data) override;

private:
    Company* m_currentCompany;
    bool m_hasNewCompanies = false;
};
