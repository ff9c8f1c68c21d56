#pragma once

#include "core/AccessToken.h"
#include "entities/User.h"

#include <QObject>
#include <QString>

// The state of the signed-in user's work that distant parts read: token, user, current company
// and its screenshot settings, and the service's clock. GUI thread only.
class Options : public QObject
{
    Q_OBJECT
public:
    explicit Options(QObject* parent = nullptr);

    AccessToken* token() { return &m_token; }
    User* user() { return &m_user; }

    const QString& companyUid() const { return m_companyUid; }
    void setCompanyUid(const QString& uid) { m_companyUid = uid; }

    int timezoneOffset() const { return m_timezoneOffset; }
    int timezoneOffsetSecs() const { return m_timezoneOffsetSecs; }
    void setTimezoneOffset(int minutes);

    // Whole seconds from the local UTC time to the service's.
    int serverTimeDifference() const { return m_serverTimeDifference; }
    void setServerTimeDifference(int seconds) { m_serverTimeDifference = seconds; }

    // Forgets what belongs to the signed-in user's session: the user, the current company, its
    // time zone and screenshot settings, the company-change stamp. The token is removed on its
    // own (AccessToken::remove); the server clock difference belongs to the machine and stays.
    void clearSession();

    // Emits companyHasToBeUpdated when the stamp is newer than any seen before.
    void setCompanyUpdated(const quint64& stamp);

    int screensInterval() const { return m_screensInterval; }
    void setScreensInterval(int interval) { m_screensInterval = interval; }
    // The height in pixels to which periodic screenshots are scaled.
    int screensQuality() const { return m_screensQuality; }
    void setScreensQuality(int quality) { m_screensQuality = quality; }

signals:
    void companyHasToBeUpdated();

private:
    AccessToken m_token;
    User m_user;
    QString m_companyUid;
    int m_timezoneOffset = 0;
    int m_timezoneOffsetSecs = 0;
    int m_serverTimeDifference = 0;
    quint64 m_companyUpdated = 0;
    static constexpr int kDefaultScreensInterval = 60;
    static constexpr int kDefaultScreensQuality = 30;
    int m_screensInterval = kDefaultScreensInterval;
    int m_screensQuality = kDefaultScreensQuality;
};
