#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class EntityBase;

// An ordered list of entities of one kind, created through a factory and owned here, with the
// id of the selected entity and the key under which the owner caches the collection. Its five
// signals map one to one onto a list model's reset, insert and data-changed notifications:
// `beforeAllUpdated` comes before any entity is deleted, `allUpdated` after the new set is
// complete. An entity reports its updates as `entityUpdated` with the row it was appended at.
// GUI thread only.
class EntityCollection : public QObject
{
    Q_OBJECT
public:
    using Factory = std::function<EntityBase*(QObject* parent)>;

    EntityCollection(Factory factory, QObject* parent = nullptr);
    ~EntityCollection() override;

    // Removes all entities without signals; the cache key is emptied, the current id kept.
    virtual void clear();
    // Creates, fills and appends one entity that reports its updates as `row`. No signal.
    virtual void appendJson(int row, const QJsonObject& object);

    void setAll(const QJsonArray& array);
    // The same, with `filled` given each entity and its index in the array once the entity is
    // filled, before `allUpdated`.
    void setAll(const QJsonArray& array, const std::function<void(EntityBase*, int)>& filled);
    void append(const QJsonArray& array);
    void append(const QJsonObject& object);
    // Creates and fills one entity and puts it at `row` (0 <= row <= count), the entities from
    // there on one row further; then `entityInserted` with the row. The later entities report
    // their updates under their new rows.
    void insert(int row, const QJsonObject& object);
    // `clear` between the reset signals; nothing at all when already empty.
    void clearAll();

    // An entity appended here directly is owned like the others, without signal or wiring.
    std::vector<EntityBase*>& list() { return m_list; }
    int count() const { return int(m_list.size()); }
    // 0 <= index < count.
    EntityBase* at(int index) const;
    // -1 for a negative index.
    int idAt(int index) const;
    // Searched from the last row: with duplicate ids the highest row wins.
    int indexOf(int id) const;
    EntityBase* byId(int id) const;
    EntityBase* current() const { return byId(m_currentId); }

    int currentId() const { return m_currentId; }
    void setCurrentId(int id) { m_currentId = id; }
    QString cacheKey() const { return m_cacheKey; }
    void setCacheKey(const QString& key) { m_cacheKey = key; }

    // Cache form: {"currentId", "list" (entities with an id), "cacheKey"}. Fixed keys.
    QVariant toVariant() const;
    // Rebuilds the collection from a cache form; an invalid value changes nothing.
    void fromVariant(const QVariant& value);

signals:
    void beforeAllUpdated();
    void allUpdated();
    void appendNewDataBegin(int begin, int end);
    void appendNewDataEnd();
    void entityUpdated(int row);
    void entityInserted(int row);

protected:
    EntityBase* create() const;
    // Appends an entity already filled and wires its `dataUpdated` to `entityUpdated(row)`.
    void adopt(EntityBase* entity, int row);
    void wire(EntityBase* entity, int row);

private:
    void appendArray(const QJsonArray& array, const std::function<void(EntityBase*, int)>& filled = {});

    int m_currentId = -1;
    std::vector<EntityBase*> m_list;
    QString m_cacheKey;
    Factory m_factory;
};
