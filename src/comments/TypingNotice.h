#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

// Another user's typing notice as the composer shows it: "<name> typing...".
//
// A notice shows for kShownMs from the first notice of a burst; later notices do not lengthen
// it, and the next one after it ended starts a new burst. Notices may come by the thousand a
// second (a storm over the live channel, each from a member whose name may run to pages): taking
// one costs a comparison of names, and what shows changes at most once every kRefreshMs, to the
// newest name then, so the window repaints the notice at most a few times a second instead of
// once a notice. The first notice of a burst, and one after a quiet kRefreshMs, show at once.
// GUI thread only.
class TypingNotice : public QObject
{
    Q_OBJECT
public:
    static constexpr int kShownMs = 2000;
    // Four changes a second: a change of who types still shows at once to the eye.
    static constexpr int kRefreshMs = 250;

    explicit TypingNotice(QObject* parent = nullptr);

    // A notice of `name`, unchecked text of the service's.
    void take(const QString& name);
    // Shows nothing any more, without `changed`: the notices were another ticket's.
    void clear();
    // What shows; empty when nobody types.
    const QString& text() const { return m_text; }

signals:
    // The text changed: shown, renamed or gone.
    void changed();

private:
    void show(const QString& name);

    QString m_text;
    // The raw name shown, and the newest one taken.
    QString m_shownName;
    QString m_newestName;
    QTimer m_end;
    QTimer m_refresh;
    QElapsedTimer m_shownAt;
};
