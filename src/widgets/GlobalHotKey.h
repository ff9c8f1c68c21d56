#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

// One key combination that works while another application is in front. It watches the key
// presses the global input hook reports (KeyMouseEventsTracker::keyPressed) and emits `activated`
// when one matches its shortcut exactly. A process-wide registry lets at most one object hold a
// given key sequence; only a registered object reacts to presses.
//
// Shortcuts are key-sequence texts parsed in native form, so "Ctrl+Alt+W", "ALT+CTRL+w" and
// "CTRL+ALT+W" are the same sequence. Only plain ASCII texts are accepted, and no sequence
// another program already withholds from the others (the window manager's own keys, say): both
// would react to it.
//
// GUI thread only, except `registeredSequences`, which the input hook reads on its thread.
// Registered sequences are also withheld from other applications while the hook runs.
class GlobalHotKey : public QObject
{
    Q_OBJECT
public:
    explicit GlobalHotKey(QObject* parent = nullptr);
    // Gives up any sequence this object holds, so the registry never points at a dead object.
    ~GlobalHotKey() override;

    QString shortcut() const { return m_shortcut; }
    bool isRegistered() const { return m_registered; }

    // Replaces the shortcut and registers it (also when the object was not registered before).
    // On refusal the previous shortcut and registration stay as they were.
    bool setShortcut(const QString& text);
    // Takes or gives up the current shortcut in the registry. False, with nothing changed, for
    // an empty or non-ASCII shortcut, one that another object holds, or (taking it) one another
    // program holds.
    bool setRegistered(bool on);

    // Why a shortcut text would be refused to `asker`, and which object holds it when another
    // one does (`holder`); changes nothing.
    enum class Refusal { None, Empty, NotAscii, HeldByHotKey, HeldByOtherProgram };
    static Refusal refusalFor(const QString& text, const GlobalHotKey* asker, GlobalHotKey** holder = nullptr);
    // Why the last setShortcut or setRegistered(true) failed; None after a success.
    Refusal lastRefusal() const { return m_lastRefusal; }

    // The sequences of all registered objects, in ascending order. Thread-safe.
    static QList<QKeySequence> registeredSequences();

signals:
    void activated();

private:
    void onKeyPressed(const QString& text);

    QString m_shortcut;
    bool m_registered = false;
    Refusal m_lastRefusal = Refusal::None;
};
