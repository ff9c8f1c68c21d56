#pragma once

#include "entities/EntityBase.h"

#include <QString>

// A company (workspace) of the signed-in user: its ids, name, time zone and the screenshot
// settings time tracking applies while the user works in it. The shared companies collection
// holds these. GUI thread only.
class Company : public EntityBase
{
    Q_OBJECT
public:
    explicit Company(QObject* parent = nullptr);

    static EntityBase* makeNew(QObject* parent) { return new Company(parent); }

    // Missing or mistyped members read as their defaults; emits nothing.
    void fromJson(const QJsonObject& object) override;
    // Resets the ids, the uid and the own-company mark; name, time zone and screenshot settings
    // stay.
    void clear() override;
    QVariant toVariant() const override;
    // A missing key reads as 0, empty or false (a form without "id" gives id 0).
    void fromVariant(const QVariant& value) override;

    // The company owner's user id.
    int idUser() const { return m_idUser; }
    // Sent as the "Client-Company" header and as the socket's uid.
    QString uid() const { return m_uid; }
    QString name() const { return m_name; }
    QString timezone() const { return m_timezone; }
    // Minutes from UTC.
    int timezoneOffset() const { return m_timezoneOffset; }
    // The screenshot interval exactly as the service sent it: 0 when it sent none, and possibly
    // negative. Never divide by it without `takesScreenshots`.
    int screensInterval() const { return m_screensInterval; }
    // Whether periodic screenshots are taken at all: only for an interval above 0.
    bool takesScreenshots() const { return m_screensInterval > 0; }
    // The height in pixels screenshots are scaled to: a known name's height, or the number the
    // service sent as it is (even 0 or below); 0 also from a cache form without it. Whoever
    // scales to it must treat a height below 1 as unusable.
    int screensQuality() const { return m_screensQuality; }
    // The user's own company.
    bool isMy() const { return m_isMy; }

private:
    int m_idUser = -1;
    QString m_uid;
    QString m_name;
    QString m_timezone;
    int m_timezoneOffset = 0;
    int m_screensInterval = 0;
    int m_screensQuality = 0;
    bool m_isMy = false;
};
