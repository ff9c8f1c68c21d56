#include "core/Options.h"

#include <QDebug>
#include <QJsonObject>

Options::Options(QObject* parent)
    : QObject(parent)
{
}

void Options::setTimezoneOffset(int minutes)
{
    m_timezoneOffset = minutes;
    m_timezoneOffsetSecs = minutes * 60;
}

void Options::setCompanyUpdated(const quint64& stamp)
{
    if (m_companyUpdated >= stamp)
        return;
    qInfo() << "Options::setCompanyUpdated = " << m_companyUpdated << "=>" << stamp;
    m_companyUpdated = stamp;
    emit companyHasToBeUpdated();
}

void Options::clearSession()
{
    m_user.fromJson(QJsonObject());
    m_user.setEmail(QString());
    m_user.setCacheKey(QString());
    m_user.setAuthItems(AuthItems());
    m_user.setUserSettings(UserSettings());
    m_companyUid.clear();
    setTimezoneOffset(0);
    m_companyUpdated = 0;
    m_screensInterval = kDefaultScreensInterval;
    m_screensQuality = kDefaultScreensQuality;
}

#include "moc_Options.cpp"
