#include "comments/CommentEditor.h"

#include "api/CommentCreateAPI.h"
#include "api/CommentReplyAPI.h"
#include "api/SocketIO.h"
#include "comments/CommentEditorChips.h"
#include "comments/CommentTextEdit.h"
#include "comments/TypingNoticeQueue.h"
#include "comments/UnsettledComments.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "entities/OpenTicket.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "mainform/PropertyLabel.h"
#include "recording/RecordAudioBase.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FontelloButton.h"
#include "widgets/SyncButton.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSvgRenderer>
#include <QPainter>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

int px(int k)
{
    return UiMetrics::size(k);
}

QString argb(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

} // namespace

CommentEditor::CommentEditor(QWidget* parent)
    : BaseEditor(parent)
    , m_propertyControlsWidget(new QWidget(this))
    , m_unsettled(new UnsettledComments(this))
{
    connect(m_unsettled, &UnsettledComments::settled, this, &CommentEditor::onUnsettled);
    m_propertyControlsWidget->setObjectName(QStringLiteral("propertyControlsWidget"));
    m_replyFrame = new QFrame(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusProxy(m_textEdit);
    m_replyFrame->setFixedHeight(px(5) + px(56));

    // Text row.
    auto* textRow = new QHBoxLayout();
    textRow->setContentsMargins(0, px(4), 0, px(4));
    auto* textBox = createTextBox(px(27));
    textRow->addWidget(textBox);
    connect(m_textEdit, &CommentTextEdit::backTabPressed, this, &BaseEditor::backTabPressed);

    // Controls row.
    m_controlsWidget->setObjectName(QStringLiteral("commentEditorControlsWidget"));
    layOutControls(px(27))->addWidget(m_sendButton);

    // Chips row.
    auto* chipsLayout = new QHBoxLayout(m_propertyControlsWidget);
    chipsLayout->setContentsMargins(0, 0, 0, 0);
    m_propertyControlsWidget->setFixedHeight(px(8) + UiMetrics::editorButtonSize.height());
    m_chips = new CommentEditorChips(this, m_propertyControlsWidget);
    chipsLayout->addWidget(m_chips->assignLabel(), 0, Qt::AlignVCenter);
    chipsLayout->addWidget(m_chips->statusLabel());
    chipsLayout->addWidget(m_chips->dueOnLabel());
    chipsLayout->addWidget(m_chips->blockLabel());
    chipsLayout->addWidget(m_chips->watchersLabel());
    chipsLayout->addStretch(1);

    auto* controlColumn = new QVBoxLayout();
    controlColumn->setSpacing(0);
    controlColumn->setContentsMargins(0, 0, 0, 0);
    controlColumn->addStretch();
    controlColumn->addWidget(m_controlsWidget);
    auto* editColumn = new QVBoxLayout();
    editColumn->setSpacing(0);
    editColumn->setContentsMargins(0, 0, 0, 0);
    editColumn->addLayout(textRow);
    editColumn->addLayout(controlColumn);

    m_attachmentsWidget->setObjectName(QStringLiteral("commentEditorAttachmentsWidget"));
    m_attachmentsLayout->setSpacing(0);
    m_attachmentsLayout->setContentsMargins(px(6), 0, 0, 0);
    m_attachmentsWidget->hide();

    // Reply frame.
    auto* replyRow = new QHBoxLayout();
    replyRow->setContentsMargins(0, 0, 0, 0);
    replyRow->setSpacing(px(5));
    replyRow->addWidget(m_replyIconButton);
    auto* thumbColumn = new QVBoxLayout();
    thumbColumn->setContentsMargins(0, 0, 0, 0);
    thumbColumn->addWidget(m_replyThumbnailLabel);
    replyRow->addLayout(thumbColumn);
    auto* quoteColumn = new QVBoxLayout();
    quoteColumn->setContentsMargins(0, px(4), 0, px(4));
    quoteColumn->addWidget(m_replyAuthorLabel);
    quoteColumn->addWidget(m_replyTextLabel);
    quoteColumn->addStretch(1);
    replyRow->addLayout(quoteColumn, 1);
    replyRow->addWidget(m_replyCloseButton);
    auto* separator = new QFrame(this);
    separator->setFrameStyle(QFrame::Plain | QFrame::Box);
    const int line = std::min(px(1), 1);
    separator->setFixedHeight(line);
    separator->setLineWidth(line);
    auto* replyLayout = new QVBoxLayout(m_replyFrame);
    replyLayout->setContentsMargins(0, 0, 0, 0);
    replyLayout->setSpacing(0);
    replyLayout->addLayout(replyRow);
    replyLayout->addWidget(separator);

    m_editorFrame = new QFrame(this);
    m_editorFrame->setObjectName(QStringLiteral("commentEditorFrame"));
    auto* frameLayout = new QVBoxLayout(m_editorFrame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_replyFrame);
    frameLayout->addWidget(m_attachmentsWidget);
    frameLayout->addLayout(editColumn);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(px(1), 0, 0, 2 * px(8));
    outer->addWidget(m_editorFrame);
    outer->addWidget(m_propertyControlsWidget);

    // The least text height: four line breaks' worth.
    m_textEdit->setPlainText(QStringLiteral("\n\n\n\n"));
    m_textEdit->document()->setPageSize(QSizeF(-1, -1));
    m_minimumTextHeight = int(m_textEdit->document()->size().height());
    m_textEdit->setMinimumTextHeight(m_minimumTextHeight);
    m_textEdit->setMaximumTextHeight(maximumHeight());
    m_textEdit->clearAll();

    connect(this, &BaseEditor::replyMode, this, &CommentEditor::onReplyMode, Qt::DirectConnection);
    connect(m_textEdit, &CommentTextEdit::heightChanged, this, &CommentEditor::onTextHeightChanged);
    m_textEdit->setPlaceholder(tr("Reply"), QFont::StyleItalic, QColor(QStringLiteral("#bbbbbb")));
    m_replyAuthorLabel->setStyleSheet(QStringLiteral("color: %1;").arg(argb(QColor(0x34, 0x76, 0xd4))));
    m_replyFrame->setObjectName(QStringLiteral("commentEditorReplyFrame"));
    m_replyFrame->hide();
    m_replyIconButton->setEnabled(false);
    m_replyIconButton->setFontSize(px(24));
    m_replyIconButton->setBorder(FontelloButton::TopLeft, px(3));
    m_replyCloseButton->setFontSize(px(14));
    m_replyCloseButton->setBorder(FontelloButton::TopRight, px(3));
    m_replyThumbnailLabel->hide();
    m_replyThumbnailLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_replyTextLabel->hide();
    // Whole lines of the quote from the top, under the author.
    m_replyTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_replyTextLabel->setStyleSheet(QStringLiteral(".ElidedLabel { color: %1; }").arg(QStringLiteral("grey")));
    connect(m_replyCloseButton, &QPushButton::clicked, this, [this] {
        clearReplyComment();
        m_textEdit->setFocus(Qt::OtherFocusReason);
    });

    setUpControls([this] { onSend(); });
    m_sendButton->setText(tr("Send"));
    if (SocketIO* socket = Globals::instance().socket()) {
        auto* notices = new TypingNoticeQueue(this);
        connect(socket, &SocketIO::typingComment, notices, &TypingNoticeQueue::post);
        connect(notices, &TypingNoticeQueue::delivered, this, &BaseEditor::onUserTyping);
    }

    setStyleSheet(
        QStringLiteral("CommentEditor { background-color: %3; }\n"
                       "CommentEditor QFrame#commentEditorReplyFrame { background-color: white; }\n"
                       "CommentEditor QFrame#commentEditorFrame { background-color: white; border-radius: %4px; "
                       "border: %5px solid %6; }\n"
                       "CommentEditor QWidget#commentEditorControlsWidget { background-color: %7; "
                       "border-bottom-right-radius: %4; border-bottom-left-radius: %4 }\n"
                       "CommentEditor QWidget#commentEditorAttachmentsWidget { background-color: transparent; "
                       "border-top-right-radius: %4; border-top-left-radius: %4 }\n"
                       "CommentEditor QPushButton#sendTicketCommentButton { background: %8; color: white; "
                       "border-radius: %4px; border-width: 0px; border-color: transparent; padding-top: %2px; "
                       "padding-bottom: %2px; padding-left: %1px; padding-right: %1px; }")
            .arg(QString::number(px(26)), QString::number(px(8)), QStringLiteral("transparent"),
                 QString::number(px(3)), QStringLiteral("1"), QStringLiteral("transparent"),
                 argb(QColor(0xfa, 0xfa, 0xfa)), argb(QColor(0x38, 0x6a, 0xb3))));
    updateControlsState();
}

int CommentEditor::frameHeight() const
{
    return height() - m_propertyControlsWidget->height() - 2 * px(8);
}

int CommentEditor::extraHeight() const
{
    return (m_replyFrame->isVisibleTo(this) ? px(20) : 0)
           + (m_attachmentsWidget->isVisibleTo(this) ? m_attachmentsWidget->sizeHint().height() : 0);
}

void CommentEditor::onTextHeightChanged(int height)
{
    if (m_baseHeight == -1)
        m_baseHeight = px(240);
    m_heightAdjusted = true;
    const int h = extraHeight() + m_baseHeight - m_minimumTextHeight + std::max(height, m_minimumTextHeight);
    setFixedHeight(std::max(h, m_baseHeight));
}

void CommentEditor::onReplyMode(bool on)
{
    m_propertyControlsWidget->setVisible(!on);
    if (!on)
        return;
    // Before any text height came in the base is still unknown: take the empty composer's.
    if (m_baseHeight == -1)
        m_baseHeight = px(240);
    const int t = px(20) + int(m_textEdit->document()->size().height());
    const int h = extraHeight() + m_baseHeight - m_minimumTextHeight + std::max(t, m_minimumTextHeight);
    setFixedHeight(std::max(h, m_baseHeight));
}

QString CommentEditor::composedHtml() const
{
    QString html = m_textEdit->toCommentHtml();
    QString attachmentsHtml;
    const QMap<int, AttachmentData> listed = attachments();
    for (const AttachmentData& record : listed) {
        if (!record.isUploaded())
            return {};
        attachmentsHtml += record.isVideo ? videoHtml(record) : record.isImage ? imageHtml(record) : fileHtml(record);
    }
    if (m_textEdit->toPlainText().isEmpty() && attachmentsHtml.isEmpty())
        return {};
    html.replace(QLatin1String("</body>"), attachmentsHtml + QLatin1String("</body>"));
    html.replace(QLatin1String("<div><hr /></div>"), QLatin1String("<div contenteditable=\"false\"><hr /></div>"));
    return html;
}

void CommentEditor::onSend()
{
    m_textEdit->setFocus(Qt::OtherFocusReason);
    // One send at a time: a second press, a held key or the button again do nothing until the
    // service has answered.
    if (isSending())
        return;
    // Inline pictures still uploading would be written as nothing, and their uploads cut off by
    // the clearing that follows success.
    const QString blocker = sendBlocker();
    if (!blocker.isEmpty()) {
        showStatus(blocker, kStatusTimeoutMs);
        return;
    }
    if (m_replyCommentId == -1 && m_ticketId == -1)
        return;
    const QString html = composedHtml();
    if (html.isEmpty())
        return;

    // What a lost answer's check looks for.
    CommentSendCheck::Sent sent;
    sent.ticketId = m_replyCommentId == -1 ? m_ticketId : m_replyTicketId;
    sent.parentId = m_replyCommentId;
    sent.html = html;
    // The open ticket, also when the list shows a page without it.
    if (const Ticket* ticket = OpenTicket::find(sent.ticketId))
        sent.ticketNumber = ticket->number();
    if (User* user = Globals::instance().options()->user())
        sent.authorId = user->id();
    if (m_newestShownComment)
        sent.newestKnownId = m_newestShownComment(sent.ticketId);

    // A comment sent to this ticket before, which the service may have stored, is looked for in
    // the discussion before anything goes again.
    if (m_unsettled->contains(sent.ticketId)) {
        const UnsettledComments::Record record = m_unsettled->record(sent.ticketId);
        if (record.storedId > 0) {
            if (takeStored(sent.ticketId, record.storedId))
                return;
        } else if (!record.forced) {
            if (CommentSendCheck* check = m_unsettled->checkNow(sent.ticketId)) {
                m_checkRequest = check->request();
                beginSend(m_checkRequest);
                return;
            }
        }
        m_unsettled->remove(sent.ticketId);
    }
    // The user did what the notice asked.
    m_standing.remove(sent.ticketId);
    if (m_standingTicket != -1) {
        m_standingTicket = -1;
        clearStatus();
    }

    // The handlers are bound to the composer: they do not run once it is gone.
    const auto send = [this, sent](auto* request, auto idComment, bool reply, auto... args) {
        connect(request, &BaseAPI::finished, this,
                [this, request, idComment, reply] { onCreated(request, idComment(request), request->idIssue(), reply); });
        connect(request, &BaseAPI::error, this, [this, request, sent, reply] { onSendFailed(request, sent, reply); });
        m_syncButton->trackRequest(request);
        beginSend(request);
        enqueueApiRequest(request, args...);
    };
    if (m_replyCommentId == -1)
        send(new CommentCreateAPI(), [](CommentCreateAPI* created) { return created->id(); }, false, m_ticketId, html);
    else
        // The reply itself is announced: the comment replied to is shown already, so announcing
        // it would bring nothing new.
        send(new CommentReplyAPI(), [](CommentReplyAPI* replied) { return replied->id(); }, true, m_replyTicketId,
             m_replyCommentId, m_replySectionUid, html);
}

void CommentEditor::onCreated(BaseAPI* request, int idComment, int idIssue, bool reply)
{
    // What was sent goes, also when it waits as another ticket's draft; the composer keeps
    // what it holds now.
    if (endSend(request, true)) {
        clear();
        if (reply)
            clearReplyComment();
    }
    request->deleteLater();
    if (SocketIO* socket = Globals::instance().socket())
        emit socket->newIssueCommentRequested(idComment, idIssue, true);
}

void CommentEditor::onSendFailed(BaseAPI* request, const CommentSendCheck::Sent& sent, bool reply)
{
    if (!CommentSendCheck::isOutcomeUnknown(*request)) {
        endSend(request, false);
        request->deleteLater();
        showStatus(tr("The comment was not sent: %1.").arg(CommentSendCheck::sendFailureReason(*request)), kStatusTimeoutMs);
        return;
    }
    // The service may have stored it: the send stays on its way, and a second one waits, until
    // the discussion tells.
    qInfo().noquote() << "CommentEditor: the answer to a comment for ticket" << sent.ticketId << "was lost ("
                      << CommentSendCheck::sendFailureReason(*request) << "), reading the discussion";
    auto* check = new CommentSendCheck(this);
    connect(check, &CommentSendCheck::finished, this,
            [this, check, request, sent, reply](CommentSendCheck::Outcome outcome, int commentId) {
                check->deleteLater();
                onSendChecked(request, sent, reply, outcome, commentId);
            });
    check->start(sent);
}

void CommentEditor::onSendChecked(BaseAPI* request, const CommentSendCheck::Sent& sent, bool reply,
                                  CommentSendCheck::Outcome outcome, int commentId)
{
    const QString lost = CommentSendCheck::sendFailureReason(*request);
    switch (outcome) {
    case CommentSendCheck::Outcome::Stored:
        onCreated(request, commentId, sent.ticketId, reply);
        return;
    case CommentSendCheck::Outcome::NotStored:
        endSend(request, false);
        if (CommentSendCheck::mayStillArrive(*request)) {
            // A front may pass it on after this read: only a later read can tell.
            m_unsettled->add(sent, lost, true);
            showStanding(tr("The comment may have been stored: %1, and the send may still reach the service. The "
                            "discussion does not show it yet: look at it before sending it again.")
                             .arg(lost),
                         sent.ticketId);
            break;
        }
        showStanding(tr("The comment was not stored: %1. Send it again.").arg(lost), sent.ticketId);
        break;
    case CommentSendCheck::Outcome::Unknown:
        endSend(request, false);
        // Read again before it may go again: by itself in a while, or at the user's send.
        m_unsettled->add(sent, lost);
        showStanding(tr("The comment may have been stored: %1, and the discussion could not be read. Look at the "
                        "discussion before sending it again.")
                         .arg(lost),
                     sent.ticketId);
        break;
    }
    request->deleteLater();
}

void CommentEditor::showStanding(const QString& text, int ticketId)
{
    m_standing.insert(ticketId, text);
    if (contentTicketId() != ticketId)
        return;
    m_standingTicket = ticketId;
    showStatus(text, 0);
}

void CommentEditor::ticketEntered(int ticketId)
{
    if (m_standingTicket != -1 && m_standingTicket != ticketId) {
        m_standingTicket = -1;
        clearStatus();
    }
    if (ticketId <= 0)
        return;
    // Found in the discussion while the user was elsewhere.
    if (m_unsettled->contains(ticketId) && m_unsettled->record(ticketId).storedId > 0
        && takeStored(ticketId, m_unsettled->record(ticketId).storedId))
        return;
    const auto notice = m_standing.constFind(ticketId);
    if (notice != m_standing.cend() && m_standingTicket != ticketId) {
        m_standingTicket = ticketId;
        showStatus(*notice, 0);
    }
}

bool CommentEditor::takeStored(int ticketId, int commentId)
{
    // Its content is set aside as a draft: it is looked at when the ticket is entered again.
    if (contentTicketId() != ticketId || isSending())
        return false;
    const UnsettledComments::Record record = m_unsettled->record(ticketId);
    m_unsettled->remove(ticketId);
    m_standing.remove(ticketId);
    if (m_standingTicket == ticketId) {
        m_standingTicket = -1;
        clearStatus();
    }
    const QString html = composedHtml();
    if (html.isEmpty() || m_replyCommentId != record.sent.parentId || !CommentSendCheck::sameComment(html, record.sent.html))
        return false;
    qInfo() << "CommentEditor: the comment for ticket" << ticketId << "was stored after all as" << commentId;
    clear();
    showStatus(tr("The comment was stored after all: it shows in the discussion."), kStatusTimeoutMs);
    return true;
}

void CommentEditor::onUnsettled(int ticketId, CommentSendCheck::Outcome outcome, int commentId, bool asked,
                                const QString& readFailure)
{
    const UnsettledComments::Record record = m_unsettled->record(ticketId);
    // The composer waited for this read with its content; false when it was set aside meanwhile.
    const bool held = asked && endSend(m_checkRequest, false);
    m_checkRequest = nullptr;
    switch (outcome) {
    case CommentSendCheck::Outcome::Stored:
        if (SocketIO* socket = Globals::instance().socket())
            emit socket->newIssueCommentRequested(commentId, ticketId, true);
        if (asked && !held)
            return;
        if (takeStored(ticketId, commentId))
            return;
        // What the composer holds now is another comment: the user's send takes it.
        if (held)
            onSend();
        return;
    case CommentSendCheck::Outcome::NotStored:
        // Not there yet proves nothing while the send may still come: the user's send reads again.
        if (!asked && record.notYet)
            return;
        m_unsettled->remove(ticketId);
        if (held) {
            onSend();
            return;
        }
        showStanding(tr("The comment was not stored: %1. Send it again.").arg(record.lost), ticketId);
        return;
    case CommentSendCheck::Outcome::Unknown:
        if (!asked)
            return;
        m_unsettled->setForced(ticketId);
        showStanding(tr("The comment may have been stored: %1, and the discussion still could not be read (%2). "
                        "Send again to post it anyway.")
                         .arg(record.lost, readFailure),
                     ticketId);
        return;
    }
}

#include "moc_CommentEditor.cpp"
