#pragma once

#include "comments/BaseEditor.h"

#include <QList>
#include <QPointer>
#include <QStringList>

class ClickableLabel;
class ComboBoxIcon;
class PostTicketsAPI;
class QLabel;
class QTextEdit;
class TagLabel;
class TicketNameEditCompleter;

// The form that creates a ticket above the tickets list: a header row with the project's logo,
// the tag chip, the subject (with the tag completer), the bug toggle and the priority, the
// description, and the composer's send button as "Create".
//
// One create at a time: a second click while the service has not answered sends nothing, and
// neither does a click while an upload of the composer runs. The chosen tag stays until the
// ticket is created, so a failed create can be sent again as it was. Without the live channel
// the status line says why nothing was sent.
//
// Until the composer base can edit and attach, the form is not offered above the list (the
// main form keeps it out of sight); its description is a plain text field.
class TicketCreator : public BaseEditor
{
    Q_OBJECT
public:
    explicit TicketCreator(QWidget* parent = nullptr);

    int projectId() const { return m_projectId; }
    // The tags of the project in view: names and ids, parallel.
    void setCategories(const QStringList& names, const QList<int>& ids);
    QStringList categoryNames() const { return m_categoryNames; }
    // Whether the main form would show the form now. Until it can create tickets with the
    // composer's editing it stays out of sight and takes no room above the list.
    bool isOffered() const { return m_offered; }
    void setVisible(bool visible) override;
    // Shows the form itself, apart from the list (pictures of it, tests).
    void showStandalone();

    TicketNameEditCompleter* nameEdit() const { return m_nameEdit; }
    TagLabel* tagLabel() const { return m_tagLabel; }
    ClickableLabel* bugButton() const { return m_bugButton; }
    ComboBoxIcon* priorityCombo() const { return m_priorityCombo; }
    QTextEdit* descriptionEdit() const { return m_description; }
    bool isBug() const { return m_isBug; }
    bool isCreating() const { return m_creating; }
    // Whether an upload of the composer runs; a create waits for none.
    bool isUploading() const { return false; }

public slots:
    void onSend();
    // Another project resets the form; the same one keeps it.
    void setProject(int projectId);
    void clearData();
    void setBugColor(const QColor& color);

signals:
    // A ticket was created: its id, to be opened.
    void goToTicket(int ticketId);

private:
    void onCreated(PostTicketsAPI* api);
    void onCreateFailed(PostTicketsAPI* api);
    void onAddTag();
    int chosenCategoryId() const;

    ClickableLabel* m_manageButton;
    QLabel* m_projectLogo;
    ClickableLabel* m_addTagButton;
    TagLabel* m_tagLabel;
    TicketNameEditCompleter* m_nameEdit;
    ClickableLabel* m_bugButton;
    ComboBoxIcon* m_priorityCombo;
    QWidget* m_headerControls;
    QTextEdit* m_description;
    bool m_isBug = false;
    int m_projectId = -1;
    QStringList m_categoryNames;
    QList<int> m_categoryIds;
    bool m_offered = false;
    bool m_standalone = false;
    bool m_creating = false;
    QMetaObject::Connection m_logoConnection;
};
