#include "entities/User.h"

#include "api/UserAPI.h"
#include "api/UserForeignAPI.h"
#include "core/Globals.h"
#include "core/Utils.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapCache.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QDebug>
#include <QJsonValue>
#include <QPointer>
#include <QVariantMap>

namespace {
// Fixed: the service's JSON keys.
const QLatin1String kJsonId("id");
const QLatin1String kJsonIdCompany("id_company");
const QLatin1String kJsonIdIssueWorking("id_issue_working");
const QLatin1String kJsonTimezoneOffset("timezone_offset");
const QLatin1String kJsonIssueWorking("issue_working");
const QLatin1String kJsonIsOnline("is_online");
const QLatin1String kJsonIsTimerOnline("is_timer_online");
const QLatin1String kJsonRole("role");
const QLatin1String kJsonName("name");
const QLatin1String kJsonAvatarUrl("avatar_url");
const QLatin1String kJsonEmail("email");
const QLatin1String kJsonEmailSignature("email_signature");
const QLatin1String kJsonSettingsMd5("settings_md5");
const QLatin1String kJsonDtaActivity("dta_activity");
const QLatin1String kJsonDtaTimerActivity("dta_timer_activity");

// Fixed: keys of the cache form in the per-user cache. "timeZone", "isTimerWorking" and the
// misspelt "avatarPixamp" are what stored caches hold.
const QString kId = QStringLiteral("id");
const QString kIdCompany = QStringLiteral("idCompany");
const QString kIdIssueWorking = QStringLiteral("idIssueWorking");
const QString kTimezoneOffset = QStringLiteral("timeZone");
const QString kIssueWorking = QStringLiteral("issueWorking");
const QString kIsOnline = QStringLiteral("isOnline");
const QString kIsTimerOnline = QStringLiteral("isTimerWorking");
const QString kRole = QStringLiteral("role");
const QString kName = QStringLiteral("name");
const QString kAvatarUrl = QStringLiteral("avatarUrl");
const QString kEmail = QStringLiteral("email");
const QString kEmailSignature = QStringLiteral("emailSignature");
const QString kSettingsMd5 = QStringLiteral("settingsMd5");
const QString kDtaActivity = QStringLiteral("dtaActivity");
const QString kDtaTimerActivity = QStringLiteral("dtaTimerActivity");
const QString kUserSettings = QStringLiteral("userSettings");
const QString kAuthItems = QStringLiteral("authItems");
const QString kAvatarPixmap = QStringLiteral("avatarPixamp");

// Fixed: the service's role text of a company owner.
const QString kOwnerRole = QStringLiteral("owner");

// The service sends its online flags as numbers: only 1 means online, a JSON true does not.
bool onlineFlag(const QJsonValue& value)
{
    return value.toInt(0) == 1;
}

QDateTime serverDateTime(const QString& text) { return parseServerDateTime(text); }

QDateTime utcDateTime(const QVariant& value)
{
    const QDateTime date = value.toDateTime();
    return date.isValid() ? date.toUTC() : QDateTime();
}
} // namespace

User::User(QObject* parent) : QObject(parent)
{
    clear();
}

User::~User() = default;

void User::fromJson(const QJsonObject& object)
{
    m_id = object.value(kJsonId).toInt(-1);
    m_idCompany = object.value(kJsonIdCompany).toInt(-1);
    m_idIssueWorking = object.value(kJsonIdIssueWorking).toInt(-1);
    m_timezoneOffset = object.value(kJsonTimezoneOffset).toInt(0);
    m_issueWorking = object.value(kJsonIssueWorking).toInt(0);
    m_isOnline = onlineFlag(object.value(kJsonIsOnline));
    m_isTimerOnline = onlineFlag(object.value(kJsonIsTimerOnline));
    m_role = object.value(kJsonRole).toString();
    m_name = object.value(kJsonName).toString();
    m_avatarUrl = object.value(kJsonAvatarUrl).toString();
    m_email = object.value(kJsonEmail).toString();
    m_emailSignature = object.value(kJsonEmailSignature).toString();
    m_settingsMd5 = object.value(kJsonSettingsMd5).toString();
    m_dtaActivity = serverDateTime(object.value(kJsonDtaActivity).toString());
    m_dtaTimerActivity = serverDateTime(object.value(kJsonDtaTimerActivity).toString());

    // A user filled for the first time stays quiet about an empty avatar; a refilled one tells.
    setPixmap(m_avatarUrl, &m_avatar);
    m_filled = true;
}

QVariant User::toVariant() const
{
    QVariantMap map;
    map.insert(kId, m_id);
    map.insert(kIdCompany, m_idCompany);
    map.insert(kIdIssueWorking, m_idIssueWorking);
    map.insert(kTimezoneOffset, m_timezoneOffset);
    map.insert(kIssueWorking, m_issueWorking);
    map.insert(kIsOnline, m_isOnline);
    map.insert(kIsTimerOnline, m_isTimerOnline);
    map.insert(kRole, m_role);
    map.insert(kName, m_name);
    map.insert(kAvatarUrl, m_avatarUrl);
    map.insert(kEmail, m_email);
    map.insert(kEmailSignature, m_emailSignature);
    map.insert(kSettingsMd5, m_settingsMd5);
    map.insert(kDtaActivity, m_dtaActivity);
    map.insert(kDtaTimerActivity, m_dtaTimerActivity);
    map.insert(kUserSettings, m_userSettings.toVariant());
    map.insert(kAuthItems, m_authItems.toVariant());
    map.insert(kAvatarPixmap, QVariant::fromValue(m_avatar));
    return map;
}

void User::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return;
    const QVariantMap map = value.toMap();
    m_id = map.value(kId).toInt();
    m_idCompany = map.value(kIdCompany).toInt();
    m_idIssueWorking = map.value(kIdIssueWorking).toInt();
    m_timezoneOffset = map.value(kTimezoneOffset).toInt();
    m_issueWorking = map.value(kIssueWorking).toInt();
    m_isOnline = map.value(kIsOnline).toBool();
    m_isTimerOnline = map.value(kIsTimerOnline).toBool();
    m_role = map.value(kRole).toString();
    m_name = map.value(kName).toString();
    m_avatarUrl = map.value(kAvatarUrl).toString();
    m_email = map.value(kEmail).toString();
    m_emailSignature = map.value(kEmailSignature).toString();
    m_settingsMd5 = map.value(kSettingsMd5).toString();
    m_dtaActivity = utcDateTime(map.value(kDtaActivity));
    m_dtaTimerActivity = utcDateTime(map.value(kDtaTimerActivity));
    m_userSettings.fromVariant(map.value(kUserSettings));
    m_authItems.fromVariant(map.value(kAuthItems));
    const QPixmap avatar = map.value(kAvatarPixmap).value<QPixmap>();

    if (m_avatarUrl.isEmpty() || avatar.isNull()) {
        // Quiet now; a download that completes later still tells.
        m_filled = false;
        setPixmap(m_avatarUrl, &m_avatar);
    } else {
        ++m_pixmapRequest;
        m_avatar = avatar;
        PixmapCache::insert(m_avatarUrl, m_avatar);
        notifyUpdated();
    }
    m_filled = true;
}

void User::clear()
{
    clearCompanyData();
    m_id = -1;
    m_name.clear();
    m_avatarUrl.clear();
    m_isOnline = false;
    m_dtaActivity = QDateTime();
    m_timezoneOffset = 0;
    // A download still under way belongs to the avatar that is gone.
    ++m_pixmapRequest;
    m_avatar = QPixmap();
}

void User::clearCompanyData()
{
    m_idCompany = -1;
    m_role.clear();
    m_dtaTimerActivity = QDateTime();
    m_isTimerOnline = false;
    m_idIssueWorking = -1;
    m_issueWorking = 0;
    m_email.clear();
    m_emailSignature.clear();
    m_settingsMd5.clear();
}

bool User::isOwner() const
{
    return m_role == kOwnerRole;
}

void User::setDtaActivity(const QString& text)
{
    m_dtaActivity = serverDateTime(text);
}

QPixmap User::avatar(const QSize& size) const
{
    if (m_avatar.isNull())
        return PixmapUtils::nameLogo(m_name, UiPalette::initialsTextColor,
                                     UiPalette::userInitialsBackgroundColor, size, false, false, 0,
                                     QStringLiteral("Sans Serif"));
    return PixmapUtils::roundLogo(m_avatar, size, false, false);
}

QPixmap User::avatarWithStatus(const QSize& size) const
{
    const QPixmap picture = avatar(size);
    if (m_isTimerOnline)
        return PixmapUtils::onlineLogo(picture, size, UiMetrics::timerOnlineColor);
    if (m_isOnline)
        return PixmapUtils::onlineLogo(picture, size, UiMetrics::onlineColor);
    return picture;
}

void User::setPixmap(const QString& url, QPixmap* target)
{
    const quint64 request = ++m_pixmapRequest;
    if (url.isEmpty()) {
        *target = QPixmap();
        if (m_filled)
            notifyUpdated();
        return;
    }
    // `target` is a member of this user: valid exactly as long as the guarded pointer.
    QPointer<User> self(this);
    *target = Globals::instance().imageDownloader()->get(
        url, [self, target, request](const QPixmap& pixmap) {
            if (!self || self->m_pixmapRequest != request)
                return;
            *target = pixmap;
            if (self->m_filled)
                self->notifyUpdated();
        });
}

void User::fetch()
{
    if (!m_userApi) {
        m_userApi = new UserAPI(m_id, this);
        connect(m_userApi, &BaseAPI::finished, this, [this] { copyFetched(*m_userApi->user()); });
        // Not a member of the current company: the foreign-user endpoint knows it.
        connect(m_userApi, &BaseAPI::error, this, [this](BaseAPI* api) {
            if (api->networkError() == QNetworkReply::ContentNotFoundError)
                fetchForeign();
        });
    }
    enqueueApiRequest(m_userApi);
}

void User::fetchForeign()
{
    if (!m_userForeignApi) {
        m_userForeignApi = new UserForeignAPI(m_id, this);
        connect(m_userForeignApi, &BaseAPI::finished, this,
                [this] { copyFetched(*m_userForeignApi->user()); });
    }
    enqueueApiRequest(m_userForeignApi);
}

bool User::copyFetched(const User& reply)
{
    if (reply.id() == -1) {
        qInfo().noquote() << "User::copyFetched: the reply holds no user, user" << m_id
                          << "kept as it was";
        return false;
    }
    if (m_id != -1 && reply.id() != m_id) {
        qWarning().noquote() << "User::copyFetched: asked for user" << m_id << "got user"
                             << reply.id() << ", kept as it was";
        return false;
    }
    // A user request carries neither settings nor role flags: the reply's are mere defaults, and
    // copying them would wipe this user's own.
    QVariantMap form = reply.toVariant().toMap();
    form.remove(kUserSettings);
    form.remove(kAuthItems);
    // Whoever waits for this user hears of the new data even when there is no avatar to load.
    const quint64 notified = m_updatesSent;
    fromVariant(form);
    if (m_updatesSent == notified)
        notifyUpdated();
    return true;
}

void User::notifyUpdated()
{
    ++m_updatesSent;
    emit updated();
}

#include "moc_User.cpp"
