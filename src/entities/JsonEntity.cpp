#include "entities/JsonEntity.h"

JsonEntity::JsonEntity(QObject* parent)
    : EntityBase(parent)
{
}

void JsonEntity::fromJson(const QJsonObject& object)
{
    // Fixed: the service's key.
    m_id = object.value(QLatin1String("id")).toInt(-1);
    m_json = object;
}

void JsonEntity::clear()
{
    m_id = -1;
    m_json = QJsonObject();
}

void JsonEntity::fromVariant(const QVariant& value)
{
    if (value.isValid())
        fromJson(value.toJsonObject());
}

#include "moc_JsonEntity.cpp"
