#include "entities/EntityCollectionWithAll.h"

#include "entities/EntityBase.h"

EntityCollectionWithAll::EntityCollectionWithAll(Factory factory, QObject* parent)
    : EntityCollection(std::move(factory), parent)
{
}

void EntityCollectionWithAll::clear()
{
    EntityCollection::clear();
    list().push_back(create());
}

#include "moc_EntityCollectionWithAll.cpp"
