#pragma once

#include "entities/AuthItems.h"
#include "entities/UserSettings.h"

#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QVariant>

class UserAPI;
class UserForeignAPI;

// A user of the service as the client knows it: the signed-in user (inside `Options`), the users
// the users cache keeps by id, and the user a user request brings back. Filled from the service's
// JSON user object, with a cache form for the per-user cache; draws its avatar (or the initials of
// its name) with an optional online ring. Carries the user's settings and role flags, which the
// start-up request fills (JSON `fromJson` does not read them).
//
// A user is "filled" once `fromJson` or `fromVariant` ran; only a filled user emits `updated` for
// its avatar. No setter emits `updated`: callers that change the online state emit it themselves.
// GUI thread only.
class User : public QObject
{
    Q_OBJECT
public:
    explicit User(QObject* parent = nullptr);
    ~User() override;

    // Fills every JSON field (missing or mistyped members read as their defaults), then asks for
    // the avatar, then marks the user filled.
    void fromJson(const QJsonObject& object);
    QVariant toVariant() const;
    // An invalid value changes nothing. A missing key reads as 0, empty, false or a null date.
    void fromVariant(const QVariant& value);
    // The company data, then the id, name, avatar, online state and activity date. Settings, role
    // flags, cache key and the filled mark stay.
    void clear();
    // What belongs to the user's membership of one company; the users cache drops it for users of
    // another company, who keep their name and avatar.
    void clearCompanyData();

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    int idCompany() const { return m_idCompany; }
    void setIdCompany(int idCompany) { m_idCompany = idCompany; }
    int idIssueWorking() const { return m_idIssueWorking; }
    // Minutes from UTC.
    int timezoneOffset() const { return m_timezoneOffset; }
    int issueWorking() const { return m_issueWorking; }
    bool isOnline() const { return m_isOnline; }
    void setIsOnline(bool online) { m_isOnline = online; }
    bool isTimerOnline() const { return m_isTimerOnline; }
    void setIsTimerOnline(bool online) { m_isTimerOnline = online; }
    QString role() const { return m_role; }
    // The role is "owner", compared case-sensitively.
    bool isOwner() const;
    QString name() const { return m_name; }
    QString avatarUrl() const { return m_avatarUrl; }
    QString email() const { return m_email; }
    void setEmail(const QString& email) { m_email = email; }
    QString emailSignature() const { return m_emailSignature; }
    QString settingsMd5() const { return m_settingsMd5; }
    // UTC; null when the service sent none or a text of another form.
    QDateTime dtaActivity() const { return m_dtaActivity; }
    // Text "yyyy-MM-dd HH:mm:ss", taken as UTC; any other form gives a null date.
    void setDtaActivity(const QString& text);
    QDateTime dtaTimerActivity() const { return m_dtaTimerActivity; }

    UserSettings userSettings() const { return m_userSettings; }
    void setUserSettings(const UserSettings& settings) { m_userSettings = settings; }
    AuthItems authItems() const { return m_authItems; }
    void setAuthItems(const AuthItems& items) { m_authItems = items; }

    // The downloaded avatar; null while there is none.
    QPixmap avatarPixmap() const { return m_avatar; }
    // The round avatar at `size`, or the name's initials on a disc while there is no avatar.
    QPixmap avatar(const QSize& size) const;
    // `avatar` with the ring of the running timer, else of the online state, else without one.
    QPixmap avatarWithStatus(const QSize& size) const;

    // The key under which the owner stores this user in the per-user cache; not part of the
    // cache form.
    QString cacheKey() const { return m_cacheKey; }
    void setCacheKey(const QString& key) { m_cacheKey = key; }

    bool isFilled() const { return m_filled; }

    // Fills `target` (the avatar) from `url`: at once from the pixmap cache, or when the download
    // arrives. Only the latest call counts: a download asked for earlier that arrives later is
    // dropped. `updated` comes for an empty URL (at once) and for an arrived download, and only
    // while the user is filled.
    void setPixmap(const QString& url, QPixmap* target);

    // Refreshes this user from the service: as a member of the current company, falling back to
    // the foreign-user endpoint when the service has no such member; `fetchForeign` asks the
    // foreign-user endpoint at once.
    void fetch();
    void fetchForeign();
    // Takes over what a user request brought back. A reply that held no user (id -1), or another
    // user than this one, is ignored and this user stays as it was; returns whether it was taken.
    // A taken reply is announced by `updated` at least once, avatar or not. Settings and role
    // flags, which user requests do not carry, stay this user's own.
    bool copyFetched(const User& reply);

signals:
    void updated();

private:
    void notifyUpdated();

    int m_id = -1;
    int m_idCompany = -1;
    int m_idIssueWorking = -1;
    int m_timezoneOffset = 0;
    int m_issueWorking = 0;
    bool m_isOnline = false;
    bool m_isTimerOnline = false;
    QString m_role;
    QString m_name;
    QString m_avatarUrl;
    QString m_email;
    QString m_emailSignature;
    QString m_settingsMd5;
    QDateTime m_dtaActivity;
    QDateTime m_dtaTimerActivity;
    UserSettings m_userSettings;
    AuthItems m_authItems;
    QPixmap m_avatar;
    QString m_cacheKey;
    UserAPI* m_userApi = nullptr;
    UserForeignAPI* m_userForeignApi = nullptr;
    bool m_filled = false;
    // Counts picture requests so that only the latest one's download is applied.
    quint64 m_pixmapRequest = 0;
    quint64 m_updatesSent = 0;
};
