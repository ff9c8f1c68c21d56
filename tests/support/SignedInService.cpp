#include "SignedInService.h"

#include "api/BaseAPI.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"

bool SignedInService::start(int requestTimeoutMs)
{
    m_error.clear();
    AccessToken::setKeychain(&m_keychain);
    if (!m_service.start()) {
        m_error = m_service.errorString();
        return false;
    }
    if (!LocalService::trustCa(m_service.caFile())) {
        m_error = QStringLiteral("no certificate to trust in %1").arg(m_service.caFile());
        return false;
    }
    BaseAPI::setDefaultTimeoutMs(requestTimeoutMs);
    return true;
}

bool SignedInService::reset(const QString& companyUid)
{
    if (!m_service.reset())
        return false;
    setApiUrl(m_service.apiUrl());
    Options* options = Globals::instance().options();
    options->token()->setValue(LocalService::demoToken());
    options->setCompanyUid(companyUid);
    return true;
}

void SignedInService::stop()
{
    Globals::instance().shutdown();
    AccessToken::setKeychain(nullptr);
    m_service.stop();
}
