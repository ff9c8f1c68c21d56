#include "timetracking/StaleOpenRecords.h"

#include "timetracking/ActionsTable.h"

#include <QDebug>

StaleOpenRecords::StaleOpenRecords(ActionsTable* table, QObject* parent)
    : QObject(parent)
    , m_table(table)
{
    connect(&m_retry, &QTimer::timeout, this, &StaleOpenRecords::retry);
}

void StaleOpenRecords::drop(qint64 idStartAction)
{
    if (m_table->forgetOpenInterval(idStartAction)) {
        m_waiting.remove(idStartAction);
        return;
    }
    qWarning() << "StaleOpenRecords: the open record of interval" << idStartAction
               << "cannot be removed yet; removed once the database takes writes again";
    m_waiting.insert(idStartAction);
    if (!m_retry.isActive())
        m_retry.start();
}

void StaleOpenRecords::retry()
{
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (!m_table->forgetOpenInterval(*it)) {
            ++it;
            continue;
        }
        qInfo() << "StaleOpenRecords: the open record of interval" << *it << "is removed";
        it = m_waiting.erase(it);
    }
    if (m_waiting.isEmpty())
        m_retry.stop();
}
