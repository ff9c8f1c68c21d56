#include "comments/TypingNotice.h"

#include "core/Utils.h"

#include <QCoreApplication>

TypingNotice::TypingNotice(QObject* parent)
    : QObject(parent)
{
    m_end.setSingleShot(true);
    m_end.setInterval(kShownMs);
    connect(&m_end, &QTimer::timeout, this, [this] {
        clear();
        emit changed();
    });
    m_refresh.setSingleShot(true);
    connect(&m_refresh, &QTimer::timeout, this, [this] {
        if (m_newestName != m_shownName)
            show(m_newestName);
    });
}

void TypingNotice::take(const QString& name)
{
    if (m_text.isEmpty()) {
        m_end.start();
        show(name);
        return;
    }
    m_newestName = name;
    if (name == m_shownName || m_refresh.isActive())
        return;
    const qint64 since = m_shownAt.elapsed();
    if (since >= kRefreshMs)
        show(name);
    else
        m_refresh.start(int(kRefreshMs - since));
}

void TypingNotice::clear()
{
    m_end.stop();
    m_refresh.stop();
    m_text.clear();
    m_shownName.clear();
    m_newestName.clear();
}

void TypingNotice::show(const QString& name)
{
    m_shownName = name;
    m_newestName = name;
    m_shownAt.start();
    // The composer's words: their translation stays the composer's.
    m_text = QCoreApplication::translate("BaseEditor", "%1 typing...").arg(oneLine(name));
    emit changed();
}
