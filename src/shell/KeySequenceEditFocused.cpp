#include "shell/KeySequenceEditFocused.h"

#include "core/Globals.h"
#include "core/Settings.h"
#include "timetracking/KeyMouseEventsTracker.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>

namespace {
const QString kPromptStyle = QStringLiteral("color: gray; background: white;");
const QString kSequenceStyle = QStringLiteral("color: black; background: white;");
}

QString KeySequenceEditFocused::prompt()
{
    return tr("[ Key or esc to cancel ]");
}

KeySequenceEditFocused::KeySequenceEditFocused(QWidget* parent)
    : QLineEdit(parent)
{
    setCursor(Qt::IBeamCursor);
    connect(this, &QLineEdit::selectionChanged, this, [this] {
        if (hasSelectedText())
            deselect();
    });
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    const QSize text = QFontMetrics(font()).size(Qt::TextSingleLine, prompt());
    setMinimumSize(qRound(text.width() * 1.25), qRound(text.height() * 1.25));
    setMinimumHeight(int(Globals::instance().settings()->scaleFactor() / 100.0 * 32));
    connect(KeyMouseEventsTracker::instance(), &KeyMouseEventsTracker::keyPressed, this,
            &KeySequenceEditFocused::onHookKey);
    connect(this, &QLineEdit::textChanged, this, &KeySequenceEditFocused::onTextChanged);
}

void KeySequenceEditFocused::setKeySequence(const QKeySequence& sequence)
{
    if (sequence.isEmpty())
        return;
    m_keySequence = sequence;
    setStyleSheet(kSequenceStyle);
    setText(sequence.toString(QKeySequence::PortableText));
}

void KeySequenceEditFocused::centre()
{
    setAlignment(Qt::AlignCenter);
}

void KeySequenceEditFocused::showPrompt()
{
    setStyleSheet(kPromptStyle);
    setText(prompt());
    centre();
}

void KeySequenceEditFocused::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    showPrompt();
    setReadOnly(true);
    m_capturing = true;
    m_previousKeySequence = m_keySequence;
    emit focusIn();
}

void KeySequenceEditFocused::onHookKey(const QString& combination)
{
    if (!m_capturing || combination.contains(QLatin1String("Esc"), Qt::CaseInsensitive))
        return;
    const QKeySequence sequence = QKeySequence::fromString(combination, QKeySequence::NativeText);
    // The hook reports the modifiers of a chord as they go down ("CTRL", "CTRL+ALT"): only
    // the press of the chord's key completes it.
    if (sequence.isEmpty() || isModifierOnly(sequence[0]))
        return;
    setStyleSheet(kSequenceStyle);
    setKeySequence(sequence);
    centre();
}

bool KeySequenceEditFocused::isModifierOnly(int combination)
{
    switch (combination & ~Qt::KeyboardModifierMask) {
    case 0:
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_unknown:
        return true;
    default:
        return false;
    }
}

void KeySequenceEditFocused::onTextChanged(const QString& text)
{
    // A row that had a sequence ends its editing with the first capture.
    if (text != prompt() && !text.isEmpty() && !m_previousKeySequence.isEmpty() && m_capturing)
        clearFocus();
}

void KeySequenceEditFocused::keyPressEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Escape) {
        event->ignore();
        return;
    }
    event->accept();
    if (text() != prompt()) {
        showPrompt();
        return;
    }
    setKeySequence(m_previousKeySequence);
    centre();
    clearFocus();
}

void KeySequenceEditFocused::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (text().contains(prompt())) {
        setStyleSheet(kSequenceStyle);
        setKeySequence(m_previousKeySequence);
        // A row without a sequence before shows what it took, or nothing: never the prompt.
        if (m_previousKeySequence.isEmpty()) {
            if (m_keySequence.isEmpty())
                clear();
            else
                setText(m_keySequence.toString(QKeySequence::PortableText));
        }
        centre();
    }
    setReadOnly(false);
    m_capturing = false;
    emit focusOut();
}

#include "moc_KeySequenceEditFocused.cpp"
