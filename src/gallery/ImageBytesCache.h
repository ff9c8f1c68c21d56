#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// Downloaded picture files by URL, kept so a picture opened again needs no second download and
// can be saved as it came. Bounded: at most `limit` bytes in all, the oldest entries leave first;
// a file larger than the limit is not kept. GUI thread only.
class ImageBytesCache
{
public:
    static constexpr qint64 kDefaultLimit = 64 * 1024 * 1024;

    explicit ImageBytesCache(qint64 limit = kDefaultLimit) : m_limit(limit) {}

    bool contains(const QString& url) const { return m_bytes.contains(url); }
    QByteArray value(const QString& url) const { return m_bytes.value(url); }
    // Replaces an earlier entry of the URL, which then counts as the newest.
    void insert(const QString& url, const QByteArray& bytes);
    void remove(const QString& url);
    void clear();

    qint64 totalBytes() const { return m_total; }
    int count() const { return m_bytes.size(); }
    qint64 limit() const { return m_limit; }
    void setLimit(qint64 limit);

private:
    void trim();

    QHash<QString, QByteArray> m_bytes;
    QList<QString> m_order; // oldest first
    qint64 m_total = 0;
    qint64 m_limit;
};
