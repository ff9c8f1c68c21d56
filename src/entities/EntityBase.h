#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVariant>

// An object the service sends as JSON and the client keeps: an id, filling from JSON, clearing,
// and a cache form (a QVariant) for the per-user cache. Subclasses give a static `makeNew`
// (taking the parent) that collections are built with. GUI thread only.
class EntityBase : public QObject
{
    Q_OBJECT
public:
    explicit EntityBase(QObject* parent = nullptr);
    ~EntityBase() override;

    virtual void fromJson(const QJsonObject& object) = 0;
    virtual void clear() = 0;
    virtual QVariant toVariant() const = 0;
    // An invalid value changes nothing.
    virtual void fromVariant(const QVariant& value) = 0;

    // -1: not filled, or the entry that stands for all entities.
    int id() const { return m_id; }
    void setId(int id) { m_id = id; }

    // Fills the image member `target` from `url`: at once from the pixmap cache (no signal), or
    // later when the download arrives (then `dataUpdated`, unless this entity is gone). An empty
    // URL makes it null and emits `dataUpdated` at once.
    void setPixmap(const QString& url, QPixmap* target);

signals:
    void dataUpdated();

protected:
    int m_id = -1;
};
