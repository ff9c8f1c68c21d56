#include "entities/EntityCollection.h"

#include "core/Assert.h"
#include "entities/EntityBase.h"

#include <QVariantList>
#include <QVariantMap>

namespace {
// Fixed: keys of the cache form stored in the per-user cache.
const QString kCurrentIdKey = QStringLiteral("currentId");
const QString kListKey = QStringLiteral("list");
const QString kCacheKeyKey = QStringLiteral("cacheKey");
} // namespace

EntityCollection::EntityCollection(Factory factory, QObject* parent)
    : QObject(parent), m_factory(std::move(factory))
{
    TOVI_ASSERT(m_factory);
}

EntityCollection::~EntityCollection()
{
    for (EntityBase* entity : m_list)
        delete entity;
}

EntityBase* EntityCollection::create() const
{
    EntityBase* entity = m_factory(nullptr);
    TOVI_ASSERT(entity);
    return entity;
}

void EntityCollection::adopt(EntityBase* entity, int row)
{
    m_list.push_back(entity);
    // Wired after filling: what the entity emits while being filled is not an update.
    wire(entity, row);
}

void EntityCollection::wire(EntityBase* entity, int row)
{
    connect(entity, &EntityBase::dataUpdated, this, [this, row] { emit entityUpdated(row); });
}

void EntityCollection::clear()
{
    for (EntityBase* entity : m_list)
        delete entity;
    m_list.clear();
    m_cacheKey.clear();
}

void EntityCollection::appendJson(int row, const QJsonObject& object)
{
    EntityBase* entity = create();
    entity->fromJson(object);
    adopt(entity, row);
}

void EntityCollection::appendArray(const QJsonArray& array, const std::function<void(EntityBase*, int)>& filled)
{
    const int first = count();
    for (int i = 0; i < array.size(); ++i) {
        appendJson(first + i, array.at(i).toObject());
        if (filled && count() == first + i + 1)
            filled(m_list.back(), i);
    }
}

void EntityCollection::setAll(const QJsonArray& array)
{
    setAll(array, {});
}

void EntityCollection::setAll(const QJsonArray& array, const std::function<void(EntityBase*, int)>& filled)
{
    emit beforeAllUpdated();
    clear();
    appendArray(array, filled);
    emit allUpdated();
}

void EntityCollection::append(const QJsonArray& array)
{
    if (array.isEmpty())
        return;
    const int n = count();
    emit appendNewDataBegin(n, n + array.size() - 1);
    appendArray(array);
    emit appendNewDataEnd();
}

void EntityCollection::append(const QJsonObject& object)
{
    if (object.isEmpty())
        return;
    const int n = count();
    emit appendNewDataBegin(n, n);
    appendJson(n, object);
    emit appendNewDataEnd();
}

void EntityCollection::insert(int row, const QJsonObject& object)
{
    TOVI_ASSERT(row >= 0 && row <= count());
    if (object.isEmpty())
        return;
    EntityBase* entity = create();
    entity->fromJson(object);
    m_list.insert(m_list.begin() + row, entity);
    // Rows are bound at wiring: the entity and those after it are wired anew.
    for (int i = row; i < count(); ++i) {
        EntityBase* moved = m_list[size_t(i)];
        disconnect(moved, &EntityBase::dataUpdated, this, nullptr);
        wire(moved, i);
    }
    emit entityInserted(row);
}

void EntityCollection::clearAll()
{
    if (m_list.empty())
        return;
    emit beforeAllUpdated();
    clear();
    emit allUpdated();
}

EntityBase* EntityCollection::at(int index) const
{
    TOVI_ASSERT(index >= 0 && index < count());
    return m_list[size_t(index)];
}

int EntityCollection::idAt(int index) const
{
    return index < 0 ? -1 : at(index)->id();
}

int EntityCollection::indexOf(int id) const
{
    for (int row = count() - 1; row >= 0; --row) {
        if (m_list[size_t(row)]->id() == id)
            return row;
    }
    return -1;
}

EntityBase* EntityCollection::byId(int id) const
{
    const int row = indexOf(id);
    return row < 0 ? nullptr : m_list[size_t(row)];
}

QVariant EntityCollection::toVariant() const
{
    QVariantList items;
    for (const EntityBase* entity : m_list) {
        if (entity->id() != -1)
            items.append(entity->toVariant());
    }
    QVariantMap map;
    map.insert(kCurrentIdKey, m_currentId);
    map.insert(kListKey, items);
    map.insert(kCacheKeyKey, m_cacheKey);
    return map;
}

void EntityCollection::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return;
    emit beforeAllUpdated();
    clear();
    const QVariantMap map = value.toMap();
    const QVariantList items = map.value(kListKey).toList();
    for (const QVariant& item : items) {
        EntityBase* entity = create();
        entity->fromVariant(item);
        adopt(entity, count());
    }
    m_currentId = map.value(kCurrentIdKey, -1).toInt();
    m_cacheKey = map.value(kCacheKeyKey).toString();
    emit allUpdated();
}

#include "moc_EntityCollection.cpp"
