#include "timetracking/SetAsideNotice.h"

#include "timetracking/ActionQueue.h"
#include "widgets/InfoDialog.h"

#include <QLocale>
#include <QStringList>
#include <QWidget>

SetAsideNotice::SetAsideNotice(ActionQueue* queue, QWidget* parent)
    : QObject(parent)
    , m_parent(parent)
{
    connect(queue, &ActionQueue::actionSetAside, this, &SetAsideNotice::onActionSetAside);
}

void SetAsideNotice::onActionSetAside(int type, int status, const QString& error, const QDateTime& intervalStart,
                                      const QDateTime& intervalEnd)
{
    if (!m_dialog)
        m_entries.clear();
    // One line per interval: the rows of an interval whose START was refused follow one another.
    Entry* entry = nullptr;
    for (Entry& known : m_entries) {
        if (known.start == intervalStart)
            entry = &known;
    }
    if (!entry) {
        m_entries.append(Entry());
        entry = &m_entries.last();
        entry->start = intervalStart;
        entry->reason = refusalReason(status, error);
    }
    if (!entry->end.isValid())
        entry->end = intervalEnd;
    switch (type) {
    case ActionsTable::ACTION_START:
    case ActionsTable::ACTION_STOP:
        entry->time = true;
        break;
    case ActionsTable::ACTION_SCREENSHOT:
        ++entry->screenshots;
        break;
    case ActionsTable::ACTION_ACTIVITY:
        ++entry->records;
        break;
    default:
        ++entry->changes;
        break;
    }

    if (!m_dialog) {
        m_dialog = new InfoDialog(m_parent);
        m_dialog->setObjectName(QStringLiteral("setAsideNotice"));
        m_dialog->setText(text());
        m_dialog->show();
    } else {
        m_dialog->setText(text());
    }
}

QString SetAsideNotice::refusalReason(int status, const QString& error)
{
    // The queue's own reasons name no status; a refusal without words names only its status.
    if (status <= 0)
        return error;
    if (error.isEmpty() || error == QStringLiteral("status %1").arg(status))
        return tr("the service refused it, HTTP %1").arg(status);
    return tr("the service refused it, HTTP %1: %2").arg(status).arg(error);
}

QString SetAsideNotice::text() const
{
    QStringList lines{tr("Tovi could not send this to the service and has set it aside on this computer:")};
    for (const Entry& entry : m_entries)
        lines << describe(entry);
    return lines.join(QLatin1Char('\n'));
}

QString SetAsideNotice::describe(const Entry& entry)
{
    QString what;
    if (entry.time) {
        what = tr("the tracked time");
    } else {
        QStringList parts;
        if (entry.screenshots > 0)
            parts << (entry.screenshots == 1 ? tr("a screenshot") : tr("%1 screenshots").arg(entry.screenshots));
        if (entry.records > 0)
            parts << (entry.records == 1 ? tr("an activity record") : tr("%1 activity records").arg(entry.records));
        if (entry.changes > 0)
            parts << (entry.changes == 1 ? tr("a note change") : tr("%1 note changes").arg(entry.changes));
        what = parts.join(tr(" and "));
    }
    QString line = QStringLiteral("%1: %2").arg(when(entry.start, entry.end), what);
    if (!entry.reason.isEmpty())
        line += QStringLiteral(" (%1)").arg(entry.reason);
    return line;
}

QString SetAsideNotice::when(const QDateTime& start, const QDateTime& end)
{
    if (!start.isValid())
        return tr("At a time not known");
    const QLocale locale;
    const QDateTime from = start.toLocalTime();
    const QString day = locale.toString(from.date(), QLocale::LongFormat);
    const QString time = QStringLiteral("HH:mm");
    if (!end.isValid())
        return tr("%1, from %2").arg(day, from.toString(time));
    const QDateTime to = end.toLocalTime();
    const QString until = to.date() == from.date() ? to.toString(time)
                                                   : locale.toString(to.date(), QLocale::LongFormat) + QLatin1Char(' ')
                                                       + to.toString(time);
    return tr("%1, %2 to %3").arg(day, from.toString(time), until);
}

#include "moc_SetAsideNotice.cpp"
