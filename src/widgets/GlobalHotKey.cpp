#include "widgets/GlobalHotKey.h"

#include "timetracking/KeyMouseEventsTracker.h"
#include "timetracking/UiohookWorker.h"

#include <QDebug>
#include <QKeySequence>
#include <QMap>
#include <QMutex>

namespace {

QMap<QKeySequence, GlobalHotKey*>& registry()
{
    static QMap<QKeySequence, GlobalHotKey*> map;
    return map;
}

// The input hook reads the registered sequences on its own thread; the GUI thread changes them.
QMutex& registryMutex()
{
    static QMutex mutex;
    return mutex;
}

// Hands the current registrations to the input hook, which withholds them from other programs.
void registryChanged() { UiohookWorker::updateHotkeyGrabs(GlobalHotKey::registeredSequences()); }

bool isPlainAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 128)
            return false;
    }
    return true;
}

QKeySequence parse(const QString& text) { return QKeySequence::fromString(text, QKeySequence::NativeText); }

} // namespace

GlobalHotKey::GlobalHotKey(QObject* parent)
    : QObject(parent)
{
    connect(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::keyPressed, this,
            &GlobalHotKey::onKeyPressed);
}

GlobalHotKey::~GlobalHotKey()
{
    bool changed = false;
    {
        QMutexLocker lock(&registryMutex());
        auto& map = registry();
        for (auto it = map.begin(); it != map.end();) {
            if (it.value() == this) {
                it = map.erase(it);
                changed = true;
            } else {
                ++it;
            }
        }
    }
    if (changed)
        registryChanged();
}

QList<QKeySequence> GlobalHotKey::registeredSequences()
{
    QMutexLocker lock(&registryMutex());
    return registry().keys();
}

GlobalHotKey::Refusal GlobalHotKey::refusalFor(const QString& text, const GlobalHotKey* asker, GlobalHotKey** holder)
{
    if (holder)
        *holder = nullptr;
    if (text.isEmpty())
        return Refusal::Empty;
    if (!isPlainAscii(text))
        return Refusal::NotAscii;
    const QKeySequence sequence = parse(text);
    {
        QMutexLocker lock(&registryMutex());
        const auto& map = registry();
        const auto held = map.constFind(sequence);
        if (held != map.constEnd()) {
            if (held.value() == asker)
                return Refusal::None;
            if (holder)
                *holder = held.value();
            return Refusal::HeldByHotKey;
        }
    }
    // Asked of the X server: what this process withholds is in the registry, so a grab that
    // is refused belongs to another program.
    if (UiohookWorker::isHotkeyTakenElsewhere(sequence))
        return Refusal::HeldByOtherProgram;
    return Refusal::None;
}

bool GlobalHotKey::setRegistered(bool on)
{
    if (on) {
        m_lastRefusal = refusalFor(m_shortcut, this);
        if (m_lastRefusal == Refusal::HeldByOtherProgram)
            qInfo() << "global hotkey:" << m_shortcut << "is held by another program";
        if (m_lastRefusal != Refusal::None)
            return false;
    } else if (m_shortcut.isEmpty() || !isPlainAscii(m_shortcut)) {
        return false;
    }
    const QKeySequence sequence = parse(m_shortcut);
    {
        QMutexLocker lock(&registryMutex());
        auto& map = registry();
        const auto held = map.constFind(sequence);
        if (held != map.constEnd() && held.value() != this)
            return false;
        if (on)
            map.insert(sequence, this);
        else
            map.remove(sequence);
    }
    m_registered = on;
    registryChanged();
    return true;
}

bool GlobalHotKey::setShortcut(const QString& text)
{
    const QString oldText = m_shortcut;
    const bool wasRegistered = m_registered;
    if (wasRegistered)
        setRegistered(false);
    m_shortcut = text;
    const bool ok = setRegistered(true);
    if (!ok) {
        const Refusal refusal = m_lastRefusal;
        m_shortcut = oldText;
        if (wasRegistered)
            setRegistered(true);
        m_lastRefusal = refusal;
    }
    return ok;
}

void GlobalHotKey::onKeyPressed(const QString& text)
{
    if (!m_registered)
        return;
    const QKeySequence pressed = parse(text);
    // A report naming no known key matches nothing, not even a shortcut that names none either.
    for (int i = 0; i < pressed.count(); ++i) {
        if ((pressed[i] & ~Qt::KeyboardModifierMask) == Qt::Key_unknown)
            return;
    }
    // Only the whole sequence counts: a press matching the first key of a longer one does not.
    if (pressed.matches(parse(m_shortcut)) != QKeySequence::ExactMatch)
        return;
    qInfo() << "global hotkey:" << m_shortcut;
    emit activated();
}

#include "moc_GlobalHotKey.cpp"
