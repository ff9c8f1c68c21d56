#pragma once

#include "entities/EntityBase.h"
#include "entities/EntityCollection.h"

#include <QDateTime>
#include <QJsonObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

// One entry of a ticket's discussion. Keeps the service's JSON object whole and reads its
// properties from it when asked, so every key the service sends survives; the cache form is that
// object. Owns the collection of its files (any change there is reported as this comment's
// `dataUpdated`), the names of its starred sections and its author's avatar. GUI thread only.
class Comment : public EntityBase
{
    Q_OBJECT
public:
    // Values of `type`.
    static constexpr int kTypeOther = 0;
    static constexpr int kTypeSimple = 1;
    static constexpr int kTypeSystem = 2;

    explicit Comment(QObject* parent = nullptr);

    static EntityBase* makeNew(QObject* parent) { return new Comment(parent); }

    // Takes the object, its starred sections and files, and asks for the author's avatar.
    void fromJson(const QJsonObject& object) override;
    // Empties the object and the files; the starred sections and the avatar stay.
    void clear() override;
    QVariant toVariant() const override;
    // Restores the object and the id; the files, starred sections and avatar are left to the
    // owner.
    void fromVariant(const QVariant& value) override;

    QJsonObject json() const { return m_json; }

    int idIssue() const;
    // HTML. Copied out of the object once (a long comment's text is megabytes).
    QString text() const;
    // The object's "text" as read already, off the GUI thread: `text` then copies nothing.
    void takeText(const QString& text);
    int type() const;
    int depth() const;
    QString authorName() const;
    QString authorAvatar() const;
    bool isRead() const;
    QDateTime dtaCreate() const;
    int idUser() const;
    bool isActive() const;
    bool isEdited() const;
    int seenByCount() const;

    // Written into the object, so the getter and the cache form see it. No signal.
    void setIsRead(bool read);

    EntityCollection& files() { return m_files; }
    const EntityCollection& files() const { return m_files; }

    QPixmap avatarPixmap() const { return m_avatarPixmap; }
    // No signal.
    void setAvatarPixmap(const QPixmap& pixmap) { m_avatarPixmap = pixmap; }

    // Case-sensitive.
    bool isSectionStarred(const QString& name) const;
    // Removes the name when starred, else adds it. No signal: the caller tells the service and
    // repaints.
    void toggleSectionStarred(const QString& name);
    QStringList starredSections() const { return m_starredSections; }

private:
    QJsonObject m_json;
    mutable QString m_text;
    mutable bool m_textKept = false;
    QPixmap m_avatarPixmap;
    EntityCollection m_files;
    QStringList m_starredSections;
};
