#pragma once

#include "comments/AttachmentData.h"
#include "comments/AttachmentLimits.h"
#include "comments/TypingNotice.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QHash>
#include <QKeySequence>
#include <QMap>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <cstdint>
#include <functional>

class BaseAPI;
class ClickableLabel;
class CommentCreateAttachmentAPI;
class CommentTextEdit;
class DelayedPixmap;
class ElidedLabel;
class FontelloButton;
class QGraphicsDropShadowEffect;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class RecordAudioBase;
class SyncButton;
class AttachWidget;
class ComposerAttachments;

// The base of both composers (the discussion's CommentEditor and the TicketCreator). It makes
// the widgets they share (the text edit, the controls, the attachments area, the parts of the
// reply frame, the voice recorder) but lays none out, and keeps what both do: the ticket written
// to, typing notices both ways, the status line, reply mode, the send key, attachments with
// their uploads, voice messages, and clearing.
//
// Guarantees:
// - nothing typed or attached is dropped by leaving reply mode; only `clear` and dropping
//   drafts throw content away (`saveDraft` sets it aside for its ticket);
// - attachments (ComposerAttachments): each file is checked before anything opens it, the
//   limits hold on every route, each upload counts once as running and once as ended, a failed
//   one stays to be retried or removed; the send button is enabled exactly while no upload runs;
// - a finished voice message goes to the draft of the ticket it was recorded for, whatever
//   happened meanwhile (a send on its way: it waits for the send's end; another ticket open: it
//   joins that ticket's draft, and the status line says so);
// - while a send is on its way (`beginSend` until `endSend`) the text takes no edits and
//   nothing can be attached or recorded;
// - every refusal the user causes (closed socket, running or failed uploads, a file that cannot
//   be attached, a text too long, a microphone that does not start) is said in the status line;
// - the send key follows the stored setting, also when the account's settings arrive later.
//
// Typing notices: only the user's own edits send them, at most one per 2000 ms; another user's
// notice shows for 2000 ms from the first of a burst, and changes at most a few times a second
// however many come (TypingNotice). GUI thread only.
class BaseEditor : public QFrame
{
    Q_OBJECT
public:
    explicit BaseEditor(QWidget* parent = nullptr);
    ~BaseEditor() override;

    // Files over this size are not attached.
    static constexpr qint64 kMaxAttachmentSize = AttachmentLimits::kMaxFileSize;
    static constexpr int kTypingIntervalMs = 2000;
    // How long a refusal stays in the status line.
    static constexpr int kStatusTimeoutMs = 4000;
    // A press on the microphone released sooner than this is a click: it records nothing.
    static constexpr int kMinimumHoldMs = 350;

    void setTicketId(int ticketId);
    int ticketId() const { return m_ticketId; }
    void attachFiles(const QStringList& files, bool removeAfterUpload);
    void updateAttachmentsArea();

    static QString videoHtml(const AttachmentData& data);
    static QString imageHtml(const AttachmentData& data);
    static QString fileHtml(const AttachmentData& data);

    QPushButton* sendButton() const { return m_sendButton; }
    CommentTextEdit* textEdit() const { return m_textEdit; }
    FontelloButton* attachButton() const { return m_attachButton; }
    ClickableLabel* micLabel() const { return m_micLabel; }
    ClickableLabel* ruleButton() const { return m_ruleButton; }
    SyncButton* syncButton() const { return m_syncButton; }
    QWidget* attachmentsWidget() const { return m_attachmentsWidget; }
    QFrame* replyFrame() const { return m_replyFrame; }
    QLabel* replyAuthorLabel() const { return m_replyAuthorLabel; }
    QLabel* replyThumbnailLabel() const { return m_replyThumbnailLabel; }
    FontelloButton* replyCloseButton() const { return m_replyCloseButton; }
    RecordAudioBase* recorder() const { return m_recorder; }
    ComposerAttachments* attachmentList() const { return m_attachments; }
    QMap<int, AttachmentData> attachments() const;
    int uploadCount() const;
    int replyCommentId() const { return m_replyCommentId; }
    int replyTicketId() const { return m_replyTicketId; }
    QString replySectionUid() const { return m_replySectionUid; }
    bool isTicketIdSet() const { return m_ticketIdSet; }
    // A chip's refresh found the ticket set last.
    void clearTicketIdSet() { m_ticketIdSet = false; }

    bool isReplyMode() const { return m_isReplyMode; }
    int replyRow() const { return m_replyRow; }
    void setReplyRow(int row) { m_replyRow = row; }
    bool isAtBottom() const { return m_isAtBottom; }
    void setAtBottom(bool atBottom) { m_isAtBottom = atBottom; }
    const QString& typingText() const { return m_typing->text(); }
    bool isSending() const { return !m_sendRequest.isNull(); }
    // Why the content cannot be sent now (uploads running or failed), or empty.
    QString sendBlocker() const;
    bool hasFailedUploads() const;
    // The ticket whose draft the composer holds: the one restored last, or while drafts are not
    // used, the ticket set; -1 for none.
    int contentTicketId() const;
    // Voice messages finished but not attached yet (a send of their ticket on its way).
    int pendingVoiceMessages() const { return m_pendingVoices.size(); }

    // Drafts, one per ticket: `saveDraft` sets what the composer holds (text, inline and listed
    // attachments with their uploads still running, a send on its way, the section it replies
    // to) aside for the ticket and leaves the composer empty; `restoreDraft` empties the
    // composer and brings the ticket's draft back, when there is one, a reply again in reply
    // mode. A draft's send that succeeds drops the draft. Ticket -1 keeps nothing.
    void saveDraft(int ticketId);
    bool restoreDraft(int ticketId);
    bool hasDraft(int ticketId) const;
    void dropDrafts();

    // Milliseconds of a steady clock; tests put their own in.
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

public slots:
    void clear();
    void clearId() { m_ticketId = -1; }
    void setSendActionKeySequence(const QKeySequence& sendActionKeySequence);
    void replyComment(int ticketId = -1, int commentId = -1, const QString& dataUid = QString(),
                      const QString& originalCommentAuthor = QString(), const QString& originalText = QString(),
                      const DelayedPixmap* commentFileThumbnail = nullptr);
    void onAttach();
    void micStart();
    void micStop();
    void micCancel();
    void micAudioConvertFinished(const QString& filename);
    void updateControlsState();
    void onUserTyping(int64_t ticketId, const QString& name);
    void sendUserTyping();
    void updateRecordingIndicator();
    void setMicLabel();
    void showStatus(const QString& status, int timeout);
    void clearStatus();
    void clearReplyComment();
    void insertRule();

signals:
    void resized(const QRect& geometry);
    void statusShowed(const QString& status);
    void resizedwindow();
    void statusCleared();
    void heightTextChanged();
    void replyModeFinished();
    void replyMode(bool isRep);
    void ticketChanged(int ticketId);
    void userTyped();
    void visibleChanged();
    void backTabPressed();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // One send at a time: from `beginSend` the text is read-only and nothing can be attached;
    // `endSend` with that request ends it. `clear` also ends it (the content it locked is gone).
    void beginSend(BaseAPI* request);
    // Whether `request` is the send that still holds the composer's content. Otherwise, when the
    // request is a draft's send, its success drops that draft and its failure leaves the draft
    // to be sent again.
    bool endSend(BaseAPI* request, bool succeeded);
    void showServerError(const QString& message);
    // The next outgoing typing notice leaves no earlier than 2000 ms from now.
    void restartTypingThrottle();

    // What both composers set up alike: the text edit's signals (the send key calls `send`),
    // the stored send key, the attach, microphone, sync and send buttons (the send button's
    // clicks call `send`), voice messages, the status timer and the live channel's state.
    void setUpControls(const std::function<void()>& send);
    // The box around the text edit: `spacing` before it; a left click beside the text puts the
    // caret into it.
    QWidget* createTextBox(int spacing);
    // The controls row's layout: `spacing`, the microphone, attach, rule and sync buttons, a
    // stretch; the caller adds what follows (the send button last).
    QHBoxLayout* layOutControls(int spacing);

    // Opens the file dialog; the chosen files, or none.
    QStringList chooseFiles();

    int m_ticketId = -1;
    CommentTextEdit* m_textEdit;
    QWidget* m_controlsWidget;
    FontelloButton* m_attachButton;
    QPushButton* m_sendButton;
    ClickableLabel* m_micLabel;
    ClickableLabel* m_ruleButton;
    SyncButton* m_syncButton;
    QWidget* m_attachmentsWidget;
    QVBoxLayout* m_attachmentsLayout;
    QTimer m_statusTimer;
    bool m_indicatorShown = false;
    QPixmap m_recordingIndicator;
    QTimer m_recordingTimer;
    // Since the microphone's press started a recording.
    QElapsedTimer m_micHeld;
    ComposerAttachments* m_attachments;
    int m_replyTicketId = -1;
    int m_replyCommentId = -1;
    QString m_replySectionUid;
    QLabel* m_replyAuthorLabel;
    ElidedLabel* m_replyTextLabel;
    QLabel* m_replyThumbnailLabel;
    QFrame* m_replyFrame = nullptr;
    FontelloButton* m_replyCloseButton;
    FontelloButton* m_replyIconButton;
    RecordAudioBase* m_recorder;
    bool m_heightAdjusted = false;
    int m_baseHeight = -1;
    bool m_isReplyMode = false;
    int m_replyRow = -1;
    QGraphicsDropShadowEffect* m_shadowEffect = nullptr;
    bool m_isAtBottom = true;
    bool m_ticketIdSet = false;

private:
    void setLocked(bool locked);
    void onAttachmentsChanged();
    // Attaches the finished voice messages that can go now; the others wait for the send of
    // their ticket to end.
    void deliverVoiceMessages();
    void scheduleVoiceDelivery();

    // The section a reply answers, as `replyComment` was given it.
    struct ReplyTarget
    {
        int ticketId = -1;
        int commentId = -1;
        QString sectionUid;
        QString author;
        QString originalText;
        QPixmap thumbnail;
    };
    struct Draft
    {
        QPointer<BaseAPI> sendRequest;
        ReplyTarget reply;
    };
    struct PendingVoice
    {
        QString path;
        int ticketId = -1;
    };
    void dropDraft(int ticketId);

    QHash<int, Draft> m_drafts;
    // The quoted text of the section replied to; empty when not replying.
    QString m_replyOriginalText;
    // -2: drafts are not used, the content is the set ticket's.
    static constexpr int kFollowTicket = -2;
    int m_draftOwner = kFollowTicket;
    QList<PendingVoice> m_pendingVoices;
    bool m_voiceDeliveryScheduled = false;

    QPointer<BaseAPI> m_sendRequest;
    TypingNotice* m_typing;
    std::function<qint64()> m_clock;
    qint64 m_lastTypingSent = 0;
    bool m_typingSentOnce = false;
};
