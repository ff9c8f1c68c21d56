#pragma once

#include "entities/EntityBase.h"

#include <QJsonObject>

// An entry of a list read only to be looked through (after a lost answer, whether the service
// made what was sent): the service's object as it came, nothing fetched for it (no picture, no
// avatar, no files). GUI thread only.
class JsonEntity : public EntityBase
{
    Q_OBJECT
public:
    explicit JsonEntity(QObject* parent = nullptr);
    static EntityBase* makeNew(QObject* parent) { return new JsonEntity(parent); }

    void fromJson(const QJsonObject& object) override;
    void clear() override;
    QVariant toVariant() const override { return QVariant(m_json); }
    void fromVariant(const QVariant& value) override;
    QJsonObject json() const { return m_json; }

private:
    QJsonObject m_json;
};
