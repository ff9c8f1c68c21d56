#pragma once

#include "entities/EntityCollection.h"

// A collection whose row 0 is always an entry with id -1 standing for all entities (the
// projects list shows it as its "All projects" row). A new one is empty until its first
// `clear`, which every `setAll` and `fromVariant` calls. GUI thread only.
class EntityCollectionWithAll : public EntityCollection
{
    Q_OBJECT
public:
    EntityCollectionWithAll(Factory factory, QObject* parent = nullptr);

    // Empties the collection, then puts the unfilled id -1 entry in row 0 (not wired, no signal).
    void clear() override;
};
