#include "entities/UserSettings.h"

#include "core/Utils.h"

#include <QJsonValue>
#include <QVariantMap>

namespace {
// Fixed: the service's JSON keys.
const QLatin1String kJsonHideInactiveUsers("hide_inactive_users");
const QLatin1String kJsonHideInactiveProjects("hide_inactive_projects");
const QLatin1String kJsonSubmitKey("submit_key");
const QLatin1String kJsonEmailSignature("email_signature");
const QLatin1String kJsonLang("lang");
const QLatin1String kJsonIssuesThumb("issues_thumb");
const QLatin1String kJsonTasksWithEventOnTop("tasks_with_event_on_top");
const QLatin1String kJsonPreviewInNotification("is_preview_in_notification");
const QLatin1String kJsonSoundOnNotification("is_sound_on_notification");
const QLatin1String kJsonShowHiddenChats("is_show_hidden_chats");
const QLatin1String kJsonMuteUntilPeriod("mute_until_period");

// Fixed: keys of the cache form in the per-user cache, "isShowHiddenCharts" misspelt as stored
// caches hold it.
const QString kHideInactiveUsers = QStringLiteral("isHideInactiveUsers");
const QString kHideInactiveProjects = QStringLiteral("isHideInactiveProjects");
const QString kSubmitKey = QStringLiteral("submitKey");
const QString kEmailSignature = QStringLiteral("emailSignature");
const QString kLang = QStringLiteral("lang");
const QString kIssuesThumb = QStringLiteral("issuesThumb");
const QString kTasksWithEventOnTop = QStringLiteral("isTasksWithEventOnTop");
const QString kPreviewInNotification = QStringLiteral("isPreviewInNotification");
const QString kSoundOnNotification = QStringLiteral("isSoundOnNotification");
const QString kShowHiddenChats = QStringLiteral("isShowHiddenCharts");
const QString kMuteUntilPeriod = QStringLiteral("muteUntilPeriod");
} // namespace

UserSettings::UserSettings()
{
    clear();
}

void UserSettings::fromJson(const QJsonObject& object)
{
    hideInactiveUsers = object.value(kJsonHideInactiveUsers).toBool(false);
    hideInactiveProjects = object.value(kJsonHideInactiveProjects).toBool(false);
    submitKey = object.value(kJsonSubmitKey).toString();
    emailSignature = object.value(kJsonEmailSignature).toString();
    lang = object.value(kJsonLang).toString(kDefaultLanguage);
    issuesThumb = object.value(kJsonIssuesThumb).toString();
    tasksWithEventOnTop = object.value(kJsonTasksWithEventOnTop).toBool(false);
    isPreviewInNotification = object.value(kJsonPreviewInNotification).toBool(false);
    isSoundOnNotification = object.value(kJsonSoundOnNotification).toBool(false);
    isShowHiddenChats = object.value(kJsonShowHiddenChats).toBool(false);
    muteUntilPeriod = object.value(kJsonMuteUntilPeriod).toInt(0);
}

void UserSettings::clear()
{
    hideInactiveUsers = false;
    hideInactiveProjects = false;
    submitKey.clear();
    emailSignature.clear();
    lang = kDefaultLanguage;
    issuesThumb.clear();
    tasksWithEventOnTop = false;
    isPreviewInNotification = false;
    isSoundOnNotification = false;
    isShowHiddenChats = false;
    muteUntilPeriod = 0;
}

QVariant UserSettings::toVariant() const
{
    QVariantMap map;
    map.insert(kHideInactiveUsers, hideInactiveUsers);
    map.insert(kHideInactiveProjects, hideInactiveProjects);
    map.insert(kSubmitKey, submitKey);
    map.insert(kEmailSignature, emailSignature);
    map.insert(kLang, lang);
    map.insert(kIssuesThumb, issuesThumb);
    map.insert(kTasksWithEventOnTop, tasksWithEventOnTop);
    map.insert(kPreviewInNotification, isPreviewInNotification);
    map.insert(kSoundOnNotification, isSoundOnNotification);
    map.insert(kShowHiddenChats, isShowHiddenChats);
    map.insert(kMuteUntilPeriod, muteUntilPeriod);
    return map;
}

void UserSettings::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return;
    clear();
    const QVariantMap map = value.toMap();
    hideInactiveUsers = map.value(kHideInactiveUsers).toBool();
    hideInactiveProjects = map.value(kHideInactiveProjects).toBool();
    submitKey = map.value(kSubmitKey).toString();
    emailSignature = map.value(kEmailSignature).toString();
    lang = map.value(kLang).toString();
    issuesThumb = map.value(kIssuesThumb).toString();
    tasksWithEventOnTop = map.value(kTasksWithEventOnTop).toBool();
    isPreviewInNotification = map.value(kPreviewInNotification).toBool();
    isSoundOnNotification = map.value(kSoundOnNotification).toBool();
    isShowHiddenChats = map.value(kShowHiddenChats).toBool();
    muteUntilPeriod = map.value(kMuteUntilPeriod).toInt();
}

bool UserSettings::operator==(const UserSettings& other) const
{
    return hideInactiveUsers == other.hideInactiveUsers
        && hideInactiveProjects == other.hideInactiveProjects && submitKey == other.submitKey
        && emailSignature == other.emailSignature && lang == other.lang
        && issuesThumb == other.issuesThumb && tasksWithEventOnTop == other.tasksWithEventOnTop
        && isPreviewInNotification == other.isPreviewInNotification
        && isSoundOnNotification == other.isSoundOnNotification
        && isShowHiddenChats == other.isShowHiddenChats
        && muteUntilPeriod == other.muteUntilPeriod;
}
