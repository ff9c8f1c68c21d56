#include "gallery/ImageBytesCache.h"

void ImageBytesCache::insert(const QString& url, const QByteArray& bytes)
{
    remove(url);
    if (bytes.size() > m_limit)
        return;
    m_bytes.insert(url, bytes);
    m_order.append(url);
    m_total += bytes.size();
    trim();
}

void ImageBytesCache::remove(const QString& url)
{
    const auto it = m_bytes.find(url);
    if (it == m_bytes.end())
        return;
    m_total -= it.value().size();
    m_bytes.erase(it);
    m_order.removeOne(url);
}

void ImageBytesCache::clear()
{
    m_bytes.clear();
    m_order.clear();
    m_total = 0;
}

void ImageBytesCache::setLimit(qint64 limit)
{
    m_limit = limit;
    trim();
}

void ImageBytesCache::trim()
{
    while (m_total > m_limit && !m_order.isEmpty())
        remove(m_order.first());
}
