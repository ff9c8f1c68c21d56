#pragma once

#include <QObject>

// The cache of the user's five newest screenshots.
class CacheManager : public QObject
{
    Q_OBJECT
public:
    explicit CacheManager(QObject* parent = nullptr);
};
