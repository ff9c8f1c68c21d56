#pragma once

#include <QObject>
#include <QVariant>

// The cache of the user's five newest screenshots. For now a stand-in: it loads the stored list
// of the signed-in user, writes it back unchanged and forgets it at sign-out.
class CacheManager : public QObject
{
    Q_OBJECT
public:
    explicit CacheManager(QObject* parent = nullptr);

    void load();
    // Writes what `load` read; nothing when nothing was loaded, so an empty list never replaces
    // the user's.
    void save();
    void clear();
    bool isLoaded() const { return m_loaded; }

private:
    QVariant m_items;
    bool m_loaded = false;
};
