#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

class CommentsAPI;
class CommentsModel;
class CommentsView;
class EntityCollection;
class Ticket;

// Which ticket's discussion the page asks for and shows, and where the reader is in it.
//
// Asking: a discussion is asked for by the ticket's number; whatever waits or runs for an earlier
// ask goes. A reply is taken (`answers`) only when it answers the ask made last, for the ticket
// the page shows: the same ticket and number, nothing asked since, and no comment of another
// ticket in it. So a discussion never shows under another ticket's header, where a reply would
// go to the other ticket.
//
// The reader's place: a ticket entered anew opens at the end of its discussion. A reload of the
// discussion shown, after the user's own change of the ticket or for a comment another member
// wrote, keeps the reader where they were (the row at the top of the list and how far it is
// scrolled in; a reader at the end stays at the end). A reload for the user's own new comment or
// reply shows that comment. A reset of the list for another reason (links found in a text) keeps
// the place too; when the reader opens more of a comment, the line where the new part begins
// stands at the top of the list, wherever the rows built again cut or split the comment's text.
// The place is taken when the list is about to change, so scrolling while the service answers
// counts.
//
// GUI thread only.
class DiscussionEntry : public QObject
{
    Q_OBJECT
public:
    enum class Place {
        End,     // a ticket entered anew
        Keep,    // the reader's place
        Comment, // the comment `commentId` in view
    };

    // None is owned; all must outlive the entry.
    DiscussionEntry(CommentsAPI* api, EntityCollection* comments, CommentsModel* model, CommentsView* view,
                    QObject* parent = nullptr);

    // Asks for the ticket's discussion. A reload of the ticket shown takes the place the last
    // `expectComment` named, else keeps the reader's.
    void ask(const Ticket& ticket, Place place);
    // The ticket asked for last, again (the discussion changed on the service).
    void reload();
    // The reader's place in the discussion shown is kept for the next ask of its ticket, also
    // when the page is left meanwhile (a ticket sought in another project).
    void holdPlace();
    // The place held is not needed: the discussion stays as it is.
    void releasePlace();
    // The next reload of the shown ticket is for this new comment: the user's own is shown, another
    // member's keeps the reader's place.
    void expectComment(int commentId, bool own);
    // Puts a comment the channel announced into the discussion shown, in its thread as the
    // service orders it: a reply after its parent's earlier replies and theirs, a comment at its
    // level after the earlier ones. Only its rows are added: the user's own comment is shown,
    // another member's keeps the reader's place (a reader at the end follows it). False, with
    // nothing changed, when it is a reply whose parent the discussion does not hold.
    bool addComment(const QJsonObject& object, bool own);
    // The reply that just came answers the last ask for `ticketId`.
    bool answers(int ticketId) const;
    // The reply was taken: the page shows its ticket; the list is placed as asked.
    void taken();
    // The ask ended without a reply.
    void failed();
    // The page was left.
    void forget();
    // The list lets go of the discussion it holds, whatever its ticket; what is asked stays.
    void clear();

    int askedTicketId() const { return m_askedTicketId; }
    int askedNumber() const { return m_askedNumber; }
    // The ticket whose discussion the list holds, -1 when none.
    int shownTicketId() const { return m_shownTicketId; }
    // Whether the discussion of the ticket shown holds comments of another ticket (a reply for
    // another ticket taken before this mend, or a failed ask after a switch): they must not stay.
    bool holdsForeignComments(int ticketId) const;

    // Connected to the model: the list is about to be rebuilt, and was.
    void onAboutToReset();
    void onReset();

private:
    void ask(int ticketId, int number, Place place);

    struct Anchor {
        bool valid = false;
        bool atEnd = false;
        int commentId = -1;
        int type = 0;
        QString key;
        // How far the row begins above the list's top edge.
        int offset = 0;
        // The comment's text goes on from here (CommentsModel::textReach): the place is there,
        // not at the row named; -1 when not so.
        qint64 reach = -1;
    };
    Anchor takeAnchor() const;
    // The place of a comment whose next part opens.
    Anchor moreAnchor(int commentId) const;
    void restore(const Anchor& anchor);
    void showComment(int commentId);

    CommentsAPI* m_api;
    EntityCollection* m_comments;
    CommentsModel* m_model;
    CommentsView* m_view;
    int m_askedTicketId = -1;
    int m_askedNumber = -1;
    int m_shownTicketId = -1;
    bool m_loading = false;
    Place m_place = Place::End;
    int m_placeComment = -1;
    // A comment whose reload comes next, and whether it is the user's own.
    int m_expectedComment = -1;
    bool m_expectedOwn = false;
    // The place for the ask running, the place of a rebuild that is no reload, and the place held
    // for a ticket's next ask.
    Anchor m_anchor;
    Anchor m_resetAnchor;
    int m_heldTicketId = -1;
    Anchor m_heldAnchor;
};
