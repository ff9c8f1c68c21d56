#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

// The user's settings on the service (its "user_settings" object). A plain record, copied by
// value.
class UserSettings
{
public:
    UserSettings();

    // Flags count only as JSON booleans, texts only as JSON strings, the period only as a whole
    // number; anything else reads as the default.
    void fromJson(const QJsonObject& object);
    void clear();
    QVariant toVariant() const;
    // An invalid value changes nothing; otherwise the record is read afresh from the map, a
    // missing key giving false, an empty text or 0 ("lang" too).
    void fromVariant(const QVariant& value);

    bool hideInactiveUsers = false;
    bool hideInactiveProjects = false;
    QString submitKey;
    QString emailSignature;
    QString lang;
    QString issuesThumb;
    bool tasksWithEventOnTop = false;
    bool isPreviewInNotification = false;
    bool isSoundOnNotification = false;
    bool isShowHiddenChats = false;
    int muteUntilPeriod = 0;

    bool operator==(const UserSettings& other) const;
    bool operator!=(const UserSettings& other) const { return !(*this == other); }
};
