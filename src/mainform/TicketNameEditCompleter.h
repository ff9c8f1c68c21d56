#pragma once

#include <QLineEdit>

// The ticket name in the discussion header, with tag completion for owners. For now a stand-in
// with the calls the main form makes.
class TicketNameEditCompleter : public QLineEdit
{
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

    void markTagChosen(bool chosen) { m_tagChosen = chosen; }
    void setTagChosen(bool chosen) { m_tagChosen = chosen; }
    bool isTagChosen() const { return m_tagChosen; }
    // Keeps the name to compare edits against, shows it, cursor at the start.
    void setSavedText(const QString& text)
    {
        m_savedText = text;
        setText(text);
        setCursorPosition(0);
    }
    QString savedText() const { return m_savedText; }

private:
    QString m_savedText;
    bool m_tagChosen = false;
};
