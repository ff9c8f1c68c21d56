#pragma once

#include "comments/BaseEditor.h"
#include "mainform/TicketCreateCheck.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <optional>

class ClickableLabel;
class ComboBoxIcon;
class PostTicketsAPI;
class QLabel;
class QTextEdit;
class TagLabel;
class TicketNameEditCompleter;

// The form that creates a ticket above the tickets list: a header row with the project's logo,
// the tag chip, the subject (with the tag completer), the bug toggle and the priority, then the
// composer's attachments, description and controls (voice message, attach, rule, "Create").
// The description and its attachments go as the ticket's first comment.
//
// One create at a time: while the service has not answered the form takes no edits and a
// second click sends nothing; neither does a create while an upload runs. The chosen tag stays
// until the ticket is created, so a failed create can be sent again as it was. A refusal
// (uploads running) is said in the form's status line. The ticket goes over the requests
// whatever the live channel does.
//
// A create whose answer was lost (a time-out, a 408 or 5xx, a connection closed under it, a 2xx
// that does not hold the ticket) stays on its way while the project's newest tickets are read
// (TicketCreateCheck): a ticket the service made after all counts as created and opens, as after
// a success, so it is never made twice. When the list cannot be read either, or does not show the
// ticket while the create may still reach the service (a time-out, a connection closed under it,
// a gateway's 504), the form keeps its content and says so, and every later Create reads the list
// again before anything is sent: the ticket found there opens, and only a list without it lets
// the create go. A reset of the form (another project or company) drops what it waited to know.
class TicketCreator : public BaseEditor
{
    Q_OBJECT
public:
    explicit TicketCreator(QWidget* parent = nullptr);

    int projectId() const { return m_projectId; }
    // The tags of the project in view: names and ids, parallel.
    void setCategories(const QStringList& names, const QList<int>& ids);
    QStringList categoryNames() const { return m_categoryNames; }
    // Whether the main form shows the form now.
    bool isOffered() const { return m_offered; }
    void setVisible(bool visible) override;
    // Shows the form itself, apart from the list (pictures of it, tests).
    void showStandalone();
    // The least height of the description.
    int minimumTextHeight() const { return m_minimumTextHeight; }

    TicketNameEditCompleter* nameEdit() const { return m_nameEdit; }
    ClickableLabel* manageButton() const { return m_manageButton; }
    ClickableLabel* addTagButton() const { return m_addTagButton; }
    QLabel* projectLogo() const { return m_projectLogo; }
    QWidget* headerControls() const { return m_headerControls; }
    TagLabel* tagLabel() const { return m_tagLabel; }
    ClickableLabel* bugButton() const { return m_bugButton; }
    ComboBoxIcon* priorityCombo() const { return m_priorityCombo; }
    QTextEdit* descriptionEdit() const;
    // The status line of the form ("ticketCreatorStatusLabel").
    QLabel* statusLabel() const { return m_statusLabel; }
    bool isBug() const { return m_isBug; }
    bool isCreating() const { return isSending(); }
    // Whether an attachment of the form (listed or in the text) is still uploading.
    bool isUploading() const { return !sendBlocker().isEmpty(); }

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
    void onTextHeightChanged(int height);
    // The first comment's markup the form holds; empty when there is nothing to create.
    QString composedHtml() const;
    void post(const QString& html);
    void onCreated(PostTicketsAPI* api);
    // The ticket is made: the form starts empty for the next one.
    void clearCreated();
    void onCreateFailed(PostTicketsAPI* api, const TicketCreateCheck::Sent& sent);
    void onCreateChecked(PostTicketsAPI* api, const TicketCreateCheck::Sent& sent, TicketCreateCheck::Outcome outcome,
                         const QJsonObject& ticket, const QString& readFailure);
    // Reads the list again for the ticket whose create's outcome is not known, before a create.
    void checkUnsettled();
    void onUnsettledChecked(TicketCreateCheck::Outcome outcome, const QJsonObject& ticket, const QString& readFailure);
    // The ticket the service made: joins the tickets, and the main form opens it.
    void takeCreated(const QJsonObject& ticket);
    // The form holds what was sent, unchanged.
    bool holdsSent(const TicketCreateCheck::Sent& sent) const;
    void onAddTag();
    int chosenCategoryId() const;
    // The add-tag button takes the logo's place while the typed name is a new tag (owners
    // only), no tag is chosen and no tag offers show.
    void updateAddTagButton();
    void withdrawAddTag();

    ClickableLabel* m_manageButton;
    QLabel* m_projectLogo;
    ClickableLabel* m_addTagButton;
    TagLabel* m_tagLabel;
    TicketNameEditCompleter* m_nameEdit;
    ClickableLabel* m_bugButton;
    ComboBoxIcon* m_priorityCombo;
    QWidget* m_headerControls;
    QLabel* m_statusLabel;
    int m_minimumTextHeight = 0;
    bool m_isBug = false;
    int m_projectId = -1;
    QStringList m_categoryNames;
    QList<int> m_categoryIds;
    bool m_offered = false;
    // The name field's last word: the typed text is a new tag name.
    bool m_newTagTyped = false;
    QMetaObject::Connection m_logoConnection;
    // A create whose outcome is not known: the list is read for it before the next create goes.
    struct Unsettled {
        TicketCreateCheck::Sent sent;
        // Why the create's answer was lost.
        QString lost;
    };
    std::optional<Unsettled> m_unsettled;
    // The read the form waits for before a create goes.
    QPointer<TicketCreateCheck> m_check;
    // The tickets this form made: a later lost answer's ticket is none of them.
    QSet<int> m_made;
};
