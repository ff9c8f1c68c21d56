#include "comments/TypingNoticeQueue.h"

#include <utility>

void TypingNoticeQueue::post(int64_t ticketId, const QString& name)
{
    m_newest.insert(ticketId, name);
    if (m_scheduled)
        return;
    m_scheduled = true;
    QMetaObject::invokeMethod(this, &TypingNoticeQueue::deliver, Qt::QueuedConnection);
}

void TypingNoticeQueue::deliver()
{
    m_scheduled = false;
    const QHash<int64_t, QString> newest = std::exchange(m_newest, {});
    for (auto it = newest.begin(); it != newest.end(); ++it)
        emit delivered(it.key(), it.value());
}
