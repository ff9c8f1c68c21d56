#include "comments/BaseEditor.h"

#include "api/BaseAPI.h"
#include "api/CommentCreateAttachmentAPI.h"
#include "api/SocketIO.h"
#include "comments/AttachDocumentObjectLine.h"
#include "comments/AttachWidget.h"
#include "comments/CommentHtmlWriter.h"
#include "comments/CommentTextEdit.h"
#include "comments/ComposerAttachments.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "entities/OpenTicket.h"
#include "entities/Ticket.h"
#include "entities/User.h"
#include "entities/UsersCache.h"
#include "gallery/DelayedPixmap.h"
#include "recording/RecordAudioBase.h"
#include "shell/MainWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FontelloButton.h"
#include "widgets/ResizeEventFilter.h"
#include "widgets/SyncButton.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTreeView>
#include <QFileInfo>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>
#include <QLabel>
#include <QMetaEnum>
#include <QMimeData>
#include <QNetworkReply>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QColor kButtonColor(0x59, 0x59, 0x59);
const QColor kButtonHover(0xec, 0xec, 0xec);

qint64 steadyMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// A left click beside the text edit puts the caret into the text.
class MouseEventFilter : public QObject
{
public:
    explicit MouseEventFilter(QWidget* edit) : QObject(edit), m_edit(edit) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress
            && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_edit->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_edit;
};

QPixmap indicatorPixmap(int width, qreal dpr)
{
    QSvgRenderer renderer(QStringLiteral(":/assets/images/indicator.svg"));
    const QSize base = renderer.defaultSize().isEmpty() ? QSize(1, 1) : renderer.defaultSize();
    const int pixelWidth = std::max(1, width);
    const QSize pixels(pixelWidth, std::max(1, pixelWidth * base.height() / std::max(1, base.width())));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

} // namespace

BaseEditor::BaseEditor(QWidget* parent)
    : QFrame(parent)
    , m_textEdit(new CommentTextEdit(this))
    , m_controlsWidget(new QWidget(this))
    , m_attachButton(new FontelloButton(0xFE800, 24, this, true, kButtonColor, kButtonHover, kButtonColor))
    , m_sendButton(new QPushButton(this))
    , m_micLabel(new ClickableLabel(this))
    , m_ruleButton(new ClickableLabel(this))
    , m_syncButton(new SyncButton(this))
    , m_attachmentsWidget(new QWidget(this))
    , m_attachmentsLayout(new QVBoxLayout(m_attachmentsWidget))
    , m_replyAuthorLabel(new QLabel(this))
    , m_replyTextLabel(new ElidedLabel(this))
    , m_replyThumbnailLabel(new QLabel(this))
    , m_replyCloseButton(new FontelloButton(0xFE850, UiMetrics::size(56), this, true, kButtonColor, kButtonHover,
                                            kButtonColor))
    , m_replyIconButton(new FontelloButton(0xFE848, UiMetrics::size(56), this, true, kButtonColor, kButtonHover,
                                           kButtonColor))
    , m_recorder(new RecordAudioBase(this))
    , m_typing(new TypingNotice(this))
    , m_clock(&steadyMs)
{
    // Controls that go or turn off when used hold no focus: it would pass on to whatever comes
    // next in the window.
    for (QWidget* control : {static_cast<QWidget*>(m_attachButton), static_cast<QWidget*>(m_replyCloseButton),
                             static_cast<QWidget*>(m_replyIconButton)})
        control->setFocusPolicy(Qt::NoFocus);
    m_attachments = new ComposerAttachments(m_attachmentsWidget, m_attachmentsLayout, m_textEdit, m_syncButton, this);
    connect(m_attachments, &ComposerAttachments::changed, this, &BaseEditor::onAttachmentsChanged);
    connect(m_attachments, &ComposerAttachments::resized, m_textEdit, &CommentTextEdit::adjustSize);
    connect(m_attachments, &ComposerAttachments::uploadsChanged, this, &BaseEditor::updateControlsState);
    connect(m_attachments, &ComposerAttachments::refused, this,
            [this](const QString& message) { showStatus(message, kStatusTimeoutMs); });
    connect(m_attachments, &ComposerAttachments::failed, this, &BaseEditor::showServerError);
    connect(m_textEdit, &CommentTextEdit::uploadFailed, this, &BaseEditor::showServerError);
    connect(m_textEdit, &CommentTextEdit::refused, this,
            [this](const QString& message) { showStatus(message, kStatusTimeoutMs); });
    // Names the service sent are text, never markup (a QLabel would read rich text, and with it
    // local files).
    m_replyAuthorLabel->setTextFormat(Qt::PlainText);
    m_replyThumbnailLabel->setTextFormat(Qt::PlainText);

    m_ruleButton->setTextColor(QColor(102, 101, 118));
    m_ruleButton->setBackgroundColor(Qt::transparent);
    QFont ruleFont = m_ruleButton->font();
    ruleFont.setFamily(QStringLiteral("Fontello"));
    ruleFont.setPixelSize(UiMetrics::editorButtonSize.height() - UiMetrics::size(4));
    m_ruleButton->setFont(ruleFont);
    m_ruleButton->setFixedSize(UiMetrics::editorButtonSize);
    m_ruleButton->setAlignment(Qt::AlignCenter);
    m_ruleButton->setText(QString(QChar(0xE879)));
    connect(m_ruleButton, &ClickableLabel::clicked, this, &BaseEditor::insertRule);

    connect(m_typing, &TypingNotice::changed, this, &BaseEditor::userTyped);
    m_statusTimer.setSingleShot(true);
    // Other local files dropped or pasted into the text are attached, not typed as their paths.
    connect(m_textEdit, &CommentTextEdit::attachFilesRequested, this,
            [this](const QStringList& paths) { attachFiles(paths, false); });
}

BaseEditor::~BaseEditor()
{
    dropDrafts();
    // Before the children go: their uploads' last reports must not reach a composer half gone.
    disconnect(m_attachments, nullptr, this, nullptr);
    delete m_attachments;
}

void BaseEditor::setUpControls(const std::function<void()>& send)
{
    connect(m_textEdit, &QTextEdit::textChanged, this, &BaseEditor::updateControlsState);
    connect(m_textEdit, &QTextEdit::textChanged, this, &BaseEditor::sendUserTyping);
    connect(m_textEdit, &CommentTextEdit::editFinished, this, send);
    Settings* settings = Globals::instance().settings();
    const QKeySequence sendKey = settings->sendCommentKeySequence();
    m_textEdit->setSendKeySequence(sendKey);
    settings->setSendCommentKeySequence(sendKey);
    // The chooser, and the account's settings arriving after sign-in, change it later.
    connect(settings, &Settings::sendCommentKeySequenceChanged, m_textEdit, &CommentTextEdit::setSendKeySequence);

    const QColor controlColor(102, 101, 118);
    m_attachButton->setObjectName(QStringLiteral("attachLabel"));
    m_attachButton->setSize(UiMetrics::editorButtonSize.width());
    m_attachButton->setColor(controlColor);
    m_attachButton->setHoverTextColor(controlColor);
    connect(m_attachButton, &QPushButton::clicked, this, &BaseEditor::onAttach);

    m_micLabel->setIconFont(UiMetrics::iconFontSize);
    setMicLabel();
    m_micLabel->setFixedSize(UiMetrics::editorButtonSize);
    m_micLabel->setAlignment(Qt::AlignCenter);
    m_micLabel->setTextColor(controlColor);
    m_micLabel->setHoverTextColor(controlColor);
    m_micLabel->setBackgroundColor(Qt::transparent);
    connect(m_micLabel, &ClickableLabel::pressed, this, &BaseEditor::micStart);
    connect(m_micLabel, &ClickableLabel::clicked, this, &BaseEditor::micStop);
    connect(m_micLabel, &ClickableLabel::cancelled, this, &BaseEditor::micCancel);

    m_sendButton->setObjectName(QStringLiteral("sendTicketCommentButton"));
    m_sendButton->setMinimumSize(UiMetrics::size(100), UiMetrics::size(40));
    connect(m_sendButton, &QPushButton::clicked, this, send);
    m_sendButton->setCursor(Qt::PointingHandCursor);

    m_syncButton->setFixedSize(UiMetrics::editorButtonSize);
    m_syncButton->setButtonEnabled(false);
    connect(m_syncButton, &SyncButton::started, this, &BaseEditor::updateControlsState);
    connect(m_syncButton, &SyncButton::finished, this, &BaseEditor::updateControlsState);
    if (SocketIO* socket = Globals::instance().socket()) {
        connect(socket, &SocketIO::socketClosed, m_syncButton, &SyncButton::enterAnimation);
        connect(socket, &SocketIO::socketConnected, m_syncButton, &SyncButton::exitAnimation);
    }
    connect(&m_statusTimer, &QTimer::timeout, this, &BaseEditor::clearStatus);
    restartTypingThrottle();
    connect(m_recorder, &RecordAudioBase::micAudioConvertFinished, this, &BaseEditor::micAudioConvertFinished);
    connect(m_recorder, &RecordAudioBase::nothingRecorded, this,
            [this] { showStatus(tr("Nothing was recorded: the microphone gave no sound."), kStatusTimeoutMs); });
    connect(m_recorder, &RecordAudioBase::notSaved, this, [this] {
        setMicLabel();
        showStatus(tr("The voice message could not be saved: %1.").arg(m_recorder->errorString()), kStatusTimeoutMs);
    });
    connect(m_recorder, &RecordAudioBase::startFailed, this, [this] {
        setMicLabel();
        showStatus(tr("The microphone could not be started: %1.").arg(m_recorder->errorString()), kStatusTimeoutMs);
    });
    connect(m_recorder, &RecordAudioBase::soundUnavailable, this, [this] {
        setMicLabel();
        showStatus(tr("Sound recording is not available: the sound server does not answer."), kStatusTimeoutMs);
    });
    connect(m_recorder, &RecordAudioBase::interrupted, this, [this] {
        setMicLabel();
        showStatus(tr("The microphone stopped: %1. What was recorded is attached.").arg(m_recorder->errorString()),
                   kStatusTimeoutMs);
    });

    m_recordingTimer.setInterval(500);
    connect(&m_recordingTimer, &QTimer::timeout, this, &BaseEditor::updateRecordingIndicator);
    const qreal dpr = devicePixelRatioF();
    m_recordingIndicator = indicatorPixmap(int((m_micLabel->sizeHint().width() / 3) * dpr), dpr);
}

QWidget* BaseEditor::createTextBox(int spacing)
{
    auto* textBox = new QWidget(this);
    textBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    textBox->setCursor(Qt::IBeamCursor);
    auto* layout = new QHBoxLayout(textBox);
    layout->addSpacing(spacing);
    layout->addWidget(m_textEdit);
    textBox->installEventFilter(new MouseEventFilter(m_textEdit));
    return textBox;
}

QHBoxLayout* BaseEditor::layOutControls(int spacing)
{
    auto* controls = new QHBoxLayout(m_controlsWidget);
    controls->setContentsMargins(0, UiMetrics::size(5), UiMetrics::size(12), UiMetrics::size(5));
    controls->addSpacing(spacing);
    controls->addWidget(m_micLabel);
    controls->addWidget(m_attachButton);
    controls->addWidget(m_ruleButton);
    controls->addWidget(m_syncButton);
    controls->addStretch(1);
    return controls;
}

// ---------------------------------------------------------------------------------------------
// Ticket, typing, status

void BaseEditor::setTicketId(int ticketId)
{
    if (ticketId == -1 || (ticketId == m_ticketId && !m_ticketIdSet))
        return;
    qDebug() << "BaseEditor::setTicketId: " << ticketId << " old ID:" << m_ticketId;
    m_typing->clear();
    m_ticketIdSet = true;
    m_ticketId = ticketId;
    Ticket* ticket = OpenTicket::find(ticketId);
    if (!ticket) {
        qWarning() << "setTicketId == null ";
        return;
    }
    if (ticket->idProject() == -1) {
        qWarning() << "setTicketId idProcjet == -1 ";
        return;
    }
    if (Globals::instance().usersCache()->loadUsersByProject(ticket->idProject()))
        emit ticketChanged(ticketId);
}

void BaseEditor::restartTypingThrottle()
{
    m_lastTypingSent = m_clock();
    m_typingSentOnce = true;
}

void BaseEditor::sendUserTyping()
{
    // The edit's own rewriting (conversion, clearing) is no typing.
    if (m_textEdit->isRewriting() || m_textEdit->isReadOnly())
        return;
    if (m_typingSentOnce && m_clock() - m_lastTypingSent < kTypingIntervalMs)
        return;
    restartTypingThrottle();
    if (m_ticketId == -1)
        return;
    SocketIO* socket = Globals::instance().socket();
    if (!socket)
        return;
    User* user = Globals::instance().options()->user();
    socket->sendTyping(user->id(), user->name(), user->avatarUrl(), m_ticketId, QStringLiteral("comment"));
}

void BaseEditor::onUserTyping(int64_t ticketId, const QString& name)
{
    if (ticketId != m_ticketId)
        return;
    m_typing->take(name);
}

void BaseEditor::showStatus(const QString& status, int timeout)
{
    emit statusShowed(status);
    if (timeout > 0)
        m_statusTimer.start(timeout);
    else
        m_statusTimer.stop();
}

void BaseEditor::clearStatus()
{
    m_statusTimer.stop();
    emit statusCleared();
}

void BaseEditor::setSendActionKeySequence(const QKeySequence& sendActionKeySequence)
{
    m_textEdit->setSendKeySequence(sendActionKeySequence);
    Globals::instance().settings()->setSendCommentKeySequence(sendActionKeySequence);
}

int BaseEditor::contentTicketId() const
{
    return m_draftOwner == kFollowTicket ? m_ticketId : m_draftOwner;
}

// ---------------------------------------------------------------------------------------------
// Reply mode, clearing, rules

void BaseEditor::replyComment(int ticketId, int commentId, const QString& dataUid, const QString& originalCommentAuthor,
                              const QString& originalText, const DelayedPixmap* commentFileThumbnail)
{
    clearReplyComment();
    m_isReplyMode = true;
    m_isAtBottom = false;
    m_replyTicketId = ticketId;
    m_replyCommentId = commentId;
    m_replySectionUid = dataUid;
    m_replyOriginalText = originalText;
    m_replyAuthorLabel->setText(originalCommentAuthor);
    if (originalText.isEmpty()) {
        m_replyTextLabel->hide();
    } else {
        QTextDocument document;
        document.setHtml(originalText);
        m_replyTextLabel->setText(document.toPlainText());
        m_replyTextLabel->show();
    }
    if (commentFileThumbnail) {
        m_replyThumbnailLabel->setPixmap(commentFileThumbnail->pixmap());
        m_replyThumbnailLabel->show();
    }
    m_replyFrame->setVisible(commentId != -1);
    adjustSize();
    if (commentId != -1)
        m_textEdit->setFocus(Qt::OtherFocusReason);
    if (m_shadowEffect) {
        m_shadowEffect->setEnabled(true);
    } else {
        m_shadowEffect = new QGraphicsDropShadowEffect(this);
        m_shadowEffect->setBlurRadius(UiMetrics::size(15));
        m_shadowEffect->setOffset(0, 0);
        m_shadowEffect->setColor(QColor(63, 63, 63, 100));
        setGraphicsEffect(m_shadowEffect);
    }
    setStyleSheet(QStringLiteral(" CommentEditor { background-color: transparent; }"));
    m_heightAdjusted = false;
    emit replyMode(true);
}

// Leaving reply mode keeps what was written: only the reply's target goes.
void BaseEditor::clearReplyComment()
{
    if (m_replyFrame)
        m_replyFrame->hide();
    m_replyCommentId = -1;
    m_replyAuthorLabel->clear();
    m_replyTextLabel->clear();
    m_replyTextLabel->hide();
    m_replySectionUid.clear();
    m_replyOriginalText.clear();
    for (QWidget* child : m_replyThumbnailLabel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->deleteLater();
    m_replyThumbnailLabel->hide();
    m_replyThumbnailLabel->clear();
    if (!m_isReplyMode)
        return;
    emit replyMode(false);
    if (m_shadowEffect)
        m_shadowEffect->setEnabled(false);
    m_heightAdjusted = false;
    m_isReplyMode = false;
    m_isAtBottom = true;
    m_replyRow = -1;
    setStyleSheet(QStringLiteral(" CommentEditor { background-color: %1; }\n"
                                 "CommentEditor QFrame#commentEditorFrame { background-color: #ffffff; "
                                 "border-radius: %2px; border: 1px solid transparent; }")
                      .arg(QStringLiteral("transparent"))
                      .arg(UiMetrics::size(3)));
    emit replyModeFinished();
}

void BaseEditor::clear()
{
    // What a running send locked is being thrown away: its reply must not clear what comes next.
    const bool wasSending = isSending();
    m_sendRequest = nullptr;
    setLocked(false);
    m_attachments->clear();
    updateAttachmentsArea();
    m_textEdit->clearAll();
    clearReplyComment();
    updateControlsState();
    if (wasSending)
        scheduleVoiceDelivery();
}

void BaseEditor::insertRule()
{
    if (isSending())
        return;
    QTextCursor cursor = m_textEdit->textCursor();
    cursor.beginEditBlock();
    cursor.insertText(QStringLiteral("\r\n"));
    cursor.insertText(QString(QChar(QChar::ObjectReplacementCharacter)), AttachDocumentObjectLine::createFormat());
    cursor.insertText(QStringLiteral("\r\n"));
    cursor.endEditBlock();
    cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor);
    m_textEdit->setTextCursor(cursor);
    m_textEdit->ensureCursorVisible();
}

void BaseEditor::updateAttachmentsArea()
{
    int radius = 0;
    if (!m_attachments->isEmpty()) {
        m_attachmentsWidget->show();
        m_replyCloseButton->setBorder(FontelloButton::NoCorner, 0);
        m_replyIconButton->setBorder(FontelloButton::NoCorner, 0);
    } else {
        m_attachmentsWidget->hide();
        radius = UiMetrics::size(3);
        m_replyCloseButton->setBorder(FontelloButton::TopRight, radius);
        m_replyIconButton->setBorder(FontelloButton::TopLeft, radius);
    }
    if (m_replyFrame)
        m_replyFrame->setStyleSheet(
            QStringLiteral("QFrame#commentEditorReplyFrame {border-top-right-radius: %1; border-top-left-radius: %1}")
                .arg(radius));
}

// ---------------------------------------------------------------------------------------------
// Sending

void BaseEditor::beginSend(BaseAPI* request)
{
    m_sendRequest = request;
    setLocked(true);
}

bool BaseEditor::endSend(BaseAPI* request, bool succeeded)
{
    if (!request)
        return false;
    if (request != m_sendRequest) {
        for (auto it = m_drafts.begin(); it != m_drafts.end(); ++it) {
            if (it->sendRequest != request)
                continue;
            if (succeeded)
                dropDraft(it.key());
            else
                it->sendRequest = nullptr;
            break;
        }
        scheduleVoiceDelivery();
        return false;
    }
    m_sendRequest = nullptr;
    setLocked(false);
    // After the caller's clearing: what was recorded meanwhile goes into the emptied composer.
    scheduleVoiceDelivery();
    return true;
}

void BaseEditor::setLocked(bool locked)
{
    m_textEdit->setReadOnly(locked);
    // A read-only edit drops its caret; the user keeps typing into the same place afterwards.
    m_textEdit->setTextInteractionFlags(locked ? Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse
                                               : Qt::TextEditorInteraction);
    m_attachButton->setEnabled(!locked);
    m_micLabel->setEnabled(!locked);
    m_ruleButton->setEnabled(!locked);
    updateControlsState();
}

QMap<int, AttachmentData> BaseEditor::attachments() const
{
    return m_attachments->records();
}

int BaseEditor::uploadCount() const
{
    return m_attachments->runningCount();
}

bool BaseEditor::hasFailedUploads() const
{
    return m_attachments->failedCount() > 0 || m_textEdit->failedUploads() > 0;
}

QString BaseEditor::sendBlocker() const
{
    if (hasFailedUploads())
        return tr("An attachment could not be uploaded: retry or remove it, then send.");
    bool waiting = m_attachments->runningCount() > 0 || m_textEdit->pendingUploads() > 0;
    for (const AttachmentData& record : m_attachments->records())
        waiting = waiting || !record.isUploaded();
    return waiting ? tr("Wait until the attachments are uploaded, then send.") : QString();
}

QString BaseEditor::videoHtml(const AttachmentData& data)
{
    return CommentHtmlWriter::videoHtml(data, data.caption);
}

QString BaseEditor::imageHtml(const AttachmentData& data)
{
    return CommentHtmlWriter::imageHtml(data, data.caption);
}

QString BaseEditor::fileHtml(const AttachmentData& data)
{
    return CommentHtmlWriter::fileHtml(data);
}

// ---------------------------------------------------------------------------------------------
// Drafts

void BaseEditor::saveDraft(int ticketId)
{
    m_draftOwner = -1;
    if (ticketId == -1) {
        clear();
        return;
    }
    dropDraft(ticketId);
    Draft draft;
    if (m_isReplyMode && m_replyCommentId != -1) {
        ReplyTarget& reply = draft.reply;
        reply.ticketId = m_replyTicketId;
        reply.commentId = m_replyCommentId;
        reply.sectionUid = m_replySectionUid;
        reply.author = m_replyAuthorLabel->text();
        reply.originalText = m_replyOriginalText;
        if (!m_replyThumbnailLabel->isHidden())
            reply.thumbnail = m_replyThumbnailLabel->pixmap(Qt::ReturnByValue);
    }
    m_attachments->park(ticketId);
    draft.sendRequest = m_sendRequest;
    m_sendRequest = nullptr;
    setLocked(false);
    m_textEdit->park(ticketId);
    clearReplyComment();
    updateAttachmentsArea();
    updateControlsState();
    m_textEdit->adjustSize();
    if (m_attachments->hasParked(ticketId) || draft.sendRequest || m_textEdit->hasParked(ticketId))
        m_drafts.insert(ticketId, draft);
    scheduleVoiceDelivery();
}

bool BaseEditor::restoreDraft(int ticketId)
{
    clear();
    m_draftOwner = ticketId;
    scheduleVoiceDelivery();
    if (!hasDraft(ticketId))
        return false;
    const Draft draft = m_drafts.take(ticketId);
    m_textEdit->restoreParked(ticketId);
    m_attachments->restore(ticketId);
    updateAttachmentsArea();
    if (draft.sendRequest)
        beginSend(draft.sendRequest);
    const ReplyTarget& reply = draft.reply;
    if (reply.commentId != -1 && m_replyFrame) {
        DelayedPixmap thumbnail;
        thumbnail.setPixmap(reply.thumbnail);
        replyComment(reply.ticketId, reply.commentId, reply.sectionUid, reply.author, reply.originalText,
                     reply.thumbnail.isNull() ? nullptr : &thumbnail);
    }
    updateControlsState();
    m_attachmentsWidget->adjustSize();
    m_textEdit->adjustSize();
    return true;
}

bool BaseEditor::hasDraft(int ticketId) const
{
    return m_drafts.contains(ticketId) || m_attachments->hasParked(ticketId) || m_textEdit->hasParked(ticketId);
}

void BaseEditor::dropDraft(int ticketId)
{
    if (ticketId == -1)
        return;
    m_textEdit->dropParked(ticketId);
    m_attachments->drop(ticketId);
    m_drafts.remove(ticketId);
}

void BaseEditor::dropDrafts()
{
    const QList<int> tickets = m_drafts.keys();
    for (int ticketId : tickets)
        dropDraft(ticketId);
    m_attachments->dropAll();
    m_textEdit->dropParked(-1);
}

// ---------------------------------------------------------------------------------------------
// Attachments

void BaseEditor::onAttach()
{
    if (isSending())
        return;
    const QStringList files = chooseFiles();
    if (files.isEmpty())
        return;
    attachFiles(files, false);
    Globals::instance().setLastFolder(QUrl::fromLocalFile(QFileInfo(files.first()).absolutePath()));
}

QStringList BaseEditor::chooseFiles()
{
    // The folder used last, else the user's pictures, else home; never the program's own.
    QString start = Globals::instance().lastFolder().toLocalFile();
    for (const QString& candidate : {QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), QDir::homePath()}) {
        if (!start.isEmpty() && QFileInfo(start).isDir())
            break;
        start = candidate;
    }
    QFileDialog dialog(nullptr, tr("Select file(s)"), start);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setOptions(QFileDialog::ReadOnly | QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(UiMetrics::size(820), UiMetrics::size(480));
    // Size, type and date are read whole, however their texts change; the name takes the rest.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column)
            header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

void BaseEditor::attachFiles(const QStringList& files, bool removeAfterUpload)
{
    if (isSending()) {
        showStatus(tr("Wait until the comment is sent."), kStatusTimeoutMs);
        return;
    }
    m_attachments->add(files, removeAfterUpload);
}

void BaseEditor::onAttachmentsChanged()
{
    updateAttachmentsArea();
    updateControlsState();
    m_attachmentsWidget->adjustSize();
    m_textEdit->adjustSize();
}

void BaseEditor::updateControlsState()
{
    m_sendButton->setEnabled(m_attachments->runningCount() == 0 && !isSending());
    m_syncButton->setVisible(m_syncButton->isAnimating());
}

void BaseEditor::showServerError(const QString& message)
{
    // In the status line, with the failed attachment's own line and Retry: a modal box would
    // take the keys the user goes on typing.
    if (!message.isEmpty())
        showStatus(message, kStatusTimeoutMs);
}

// ---------------------------------------------------------------------------------------------
// Voice messages

void BaseEditor::micStart()
{
    if (isSending())
        return;
    m_recorder->micStart(contentTicketId());
    if (!m_recorder->isRecording()) {
        showStatus(tr("The microphone could not be started: %1.").arg(m_recorder->errorString()), kStatusTimeoutMs);
        return;
    }
    // The stream opens on a sound thread, in about 60 ms; sound is kept from then on.
    // The indicator shows at once.
    m_micHeld.start();
    m_recordingTimer.start();
    m_micLabel->setPixmap(m_recordingIndicator);
    m_indicatorShown = false;
    showStatus(tr("Release outside of the flashing indicator to cancel"), 0);
}

void BaseEditor::updateRecordingIndicator()
{
    m_micLabel->setPixmap(m_indicatorShown ? m_recordingIndicator : QPixmap());
    m_indicatorShown = !m_indicatorShown;
}

void BaseEditor::setMicLabel()
{
    m_recordingTimer.stop();
    m_micLabel->setText(QString(QChar(0xF130)));
    // The failure of a start stays readable; a recording's hint goes.
    if (!m_statusTimer.isActive())
        emit statusCleared();
}

void BaseEditor::micStop()
{
    setMicLabel();
    // A click, not a hold: "nothing was recorded" would blame the microphone.
    if (m_recorder->isRecording() && m_micHeld.isValid() && m_micHeld.elapsed() < kMinimumHoldMs) {
        m_recorder->micCancel();
        showStatus(tr("To record a voice message, press and hold the microphone while you speak."), kStatusTimeoutMs);
        return;
    }
    m_recorder->micStop();
}

void BaseEditor::micCancel()
{
    setMicLabel();
    m_recorder->micCancel();
}

void BaseEditor::micAudioConvertFinished(const QString& filename)
{
    qDebug() << "micAudioConvertFinished" << filename;
    m_pendingVoices.append({filename, m_recorder->takeOwner(filename)});
    deliverVoiceMessages();
}

void BaseEditor::scheduleVoiceDelivery()
{
    if (m_pendingVoices.isEmpty() || m_voiceDeliveryScheduled)
        return;
    m_voiceDeliveryScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_voiceDeliveryScheduled = false;
        deliverVoiceMessages();
    });
}

void BaseEditor::deliverVoiceMessages()
{
    const QList<PendingVoice> pending = m_pendingVoices;
    m_pendingVoices.clear();
    for (const PendingVoice& voice : pending) {
        if (voice.ticketId == -1 || voice.ticketId == contentTicketId()) {
            // Attached now, the send would clear it away with what it sent.
            if (isSending()) {
                m_pendingVoices.append(voice);
                continue;
            }
            m_attachments->add({voice.path}, true);
            continue;
        }
        // Another ticket's draft; its own send on its way would drop the draft on success.
        if (m_drafts.value(voice.ticketId).sendRequest) {
            m_pendingVoices.append(voice);
            continue;
        }
        if (m_attachments->addToDraft(voice.ticketId, voice.path, true)) {
            m_drafts[voice.ticketId];
            showStatus(tr("The voice message was added to the draft of the ticket it was recorded for."),
                       kStatusTimeoutMs);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Geometry

void BaseEditor::moveEvent(QMoveEvent* event)
{
    QFrame::moveEvent(event);
    emit resized(geometry());
}

void BaseEditor::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    emit resized(geometry());
    emit resizedwindow();
    if (m_heightAdjusted) {
        m_heightAdjusted = false;
        emit heightTextChanged();
    }
}

void BaseEditor::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    emit visibleChanged();
}

void BaseEditor::hideEvent(QHideEvent* event)
{
    QFrame::hideEvent(event);
    emit visibleChanged();
}

#include "moc_BaseEditor.cpp"
