#pragma once

#include "entities/EntityBase.h"

#include <QPixmap>
#include <QSize>
#include <QString>

// One project of the current company: name, logo, place in the list, whether it is active, and
// its unread events. The shared projects collection holds these; row 0 there is the id -1 entry
// that stands for all projects. The logo is fetched only while the live socket channel is
// connected. GUI thread only.
class Project : public EntityBase
{
    Q_OBJECT
public:
    explicit Project(QObject* parent = nullptr);

    static EntityBase* makeNew(QObject* parent) { return new Project(parent); }

    void fromJson(const QJsonObject& object) override;
    // Keeps the logo picture.
    void clear() override;
    QVariant toVariant() const override;
    // Missing keys read as 0, empty or false (not as the values of `clear`). A cached logo is put
    // into the pixmap cache under its URL, so later lookups by that URL need no download.
    void fromVariant(const QVariant& value) override;

    QString name() const { return m_name; }
    QString uid() const { return m_uid; }
    QString logoUrl() const { return m_logoUrl; }
    int position() const { return m_position; }
    bool isActive() const { return m_isActive; }
    bool isOwnerWatcher() const { return m_isOwnerWatcher; }
    int idChannel() const { return m_idChannel; }
    int eventsCount() const { return m_eventsCount; }
    QPixmap logoPixmap() const { return m_logoPixmap; }

    // No signal: the counters request announces the new counts itself.
    void setEventsCount(int count) { m_eventsCount = count; }

    // What lists draw: the round logo, or the name's initials while there is no logo.
    QPixmap logo(const QSize& size, bool ring) const;

private:
    // Asks for the logo only while the socket channel is connected.
    void fetchLogo();

    QString m_name;
    QString m_uid;
    QString m_logoUrl;
    int m_position = -1;
    bool m_isActive = false;
    bool m_isOwnerWatcher = false;
    int m_idChannel = -1;
    int m_eventsCount = 0;
    QPixmap m_logoPixmap;
};
