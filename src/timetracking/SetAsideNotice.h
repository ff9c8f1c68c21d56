#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ActionQueue;
class InfoDialog;
class QWidget;

// Tells the user what the action queue set aside (tracked time, a screenshot, an activity record,
// a note change the service would not take), named by the interval it belongs to, in local time.
// One notice at a time: what is set aside while it is open joins it, one line per interval. GUI
// thread only.
class SetAsideNotice : public QObject
{
    Q_OBJECT
public:
    // Listens to `queue`; the notice is a window of `parent`, which also owns this object.
    SetAsideNotice(ActionQueue* queue, QWidget* parent);

    // The open notice, null when none is shown.
    InfoDialog* dialog() const { return m_dialog; }
    QString text() const;
    // Why the queue gave an action up, as the notice says it (lower case, no full stop): the
    // queue's own reason (status 0), or the service's refusal with its status and words.
    static QString refusalReason(int status, const QString& error);

public slots:
    void onActionSetAside(int type, int status, const QString& error, const QDateTime& intervalStart,
                          const QDateTime& intervalEnd);

private:
    // What one interval lost.
    struct Entry {
        QDateTime start;
        QDateTime end;
        bool time = false;
        int screenshots = 0;
        int records = 0;
        int changes = 0;
        QString reason;
    };

    static QString describe(const Entry& entry);
    static QString when(const QDateTime& start, const QDateTime& end);

    QWidget* m_parent;
    QPointer<InfoDialog> m_dialog;
    QList<Entry> m_entries;
};
