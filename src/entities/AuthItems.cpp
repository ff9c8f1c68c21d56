#include "entities/AuthItems.h"

#include <QJsonValue>
#include <QVariantMap>

namespace {
// Fixed: the service's JSON keys and the keys of the cache form.
const QLatin1String kJsonOwner("owner");
const QLatin1String kJsonCoder("coder");
const QString kOwner = QStringLiteral("isOwner");
const QString kCoder = QStringLiteral("isCoder");
} // namespace

void AuthItems::fromJson(const QJsonObject& object)
{
    m_owner = object.value(kJsonOwner).toBool(false);
    m_coder = object.value(kJsonCoder).toBool(false);
}

QVariant AuthItems::toVariant() const
{
    QVariantMap map;
    map.insert(kOwner, m_owner);
    map.insert(kCoder, m_coder);
    return map;
}

void AuthItems::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return;
    const QVariantMap map = value.toMap();
    m_owner = map.value(kOwner).toBool();
    m_coder = map.value(kCoder).toBool();
}
