#include "mainform/TicketCreator.h"

#include "api/PostTicketsAPI.h"
#include "api/TicketCategoryPostAPI.h"
#include "comments/CommentSendCheck.h"
#include "comments/CommentTextEdit.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/EntityCollection.h"
#include "entities/Project.h"
#include "entities/User.h"
#include "mainform/CustomCompliter.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketNameEditCompleter.h"
#include "shell/MainWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBoxIcon.h"
#include "widgets/ElidedLabel.h"
#include "widgets/EventFilter.h"
#include "widgets/FontelloButton.h"
#include "widgets/PixmapUtils.h"
#include "widgets/PriorityKeys.h"
#include "widgets/SyncButton.h"
#include "widgets/UiMetrics.h"

#include <QBoxLayout>
#include <QCompleter>
#include <QDebug>
#include <QFocusEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

namespace {

int unit(int k)
{
    return UiMetrics::size(k);
}

// Fixed colours of the form.
const QColor kNeutral(0x66, 0x65, 0x76);
const QColor kBugColor(0xc44512);
constexpr int kDefaultPriorityIndex = 4;

bool isOwner()
{
    return Globals::instance().options()->user()->isOwner();
}

int buttonSide()
{
    const int glyph = 2 * unit(33) / 3;
    return glyph * 64 / 40;
}

} // namespace

TicketCreator::TicketCreator(QWidget* parent)
    : BaseEditor(parent)
    , m_manageButton(new ClickableLabel())
    , m_projectLogo(new QLabel())
    , m_addTagButton(new ClickableLabel())
    , m_tagLabel(new TagLabel())
    , m_nameEdit(new TicketNameEditCompleter())
    , m_bugButton(new ClickableLabel())
    , m_priorityCombo(new ComboBoxIcon())
    , m_headerControls(new QWidget())
    , m_statusLabel(new QLabel())
{
    setObjectName(QStringLiteral("ticketCreator"));
    m_textEdit->setObjectName(QStringLiteral("ticketCreatorText"));
    m_nameEdit->setObjectName(QStringLiteral("ticketCreatorName"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusProxy(m_textEdit);
    const int side = buttonSide();
    QFont glyphFont = m_tagLabel->font();
    glyphFont.setFamily(QStringLiteral("Fontello"));
    for (ClickableLabel* button : {m_manageButton, m_addTagButton}) {
        button->setFont(glyphFont);
        button->setFixedSize(side, side);
        button->setFocusProxy(m_nameEdit);
        button->setTextColor(QColor(0x585858));
        button->setHoverTextColor(QColor(0x585858));
        button->setBackgroundColor(Qt::transparent);
    }
    m_addTagButton->setText(QString(QChar(0xE86F)));
    m_addTagButton->hide();
    m_manageButton->setEnabled(false);
    m_projectLogo->setFixedSize(side, side);
    m_bugButton->setFixedSize(side, side);
    m_bugButton->setAlignment(Qt::AlignCenter);
    m_bugButton->setBackgroundColor(Qt::transparent);
    setBugColor(kNeutral);
    QStringList priorities;
    for (int level = 8; level >= 1; --level)
        priorities.append(QStringLiteral(":/assets/images/priorities/%1.svg").arg(level));
    m_priorityCombo->setItems(priorities);
    m_priorityCombo->setFixedSize(2 * side, side);
    m_priorityCombo->setCurrentIndex(kDefaultPriorityIndex);
    m_nameEdit->setPlaceholderText(tr(" Subject (optional)"));
    m_nameEdit->setStyleSheet(QStringLiteral("padding-left: 0px; border-color: transparent;"));
    m_tagLabel->hide();

    m_headerControls->setObjectName(QStringLiteral("HeaderControlsWidget"));
    m_headerControls->setCursor(Qt::ArrowCursor);
    auto* header = new QHBoxLayout(m_headerControls);
    header->setContentsMargins(0, unit(5) - unit(1), unit(12), unit(5) - unit(1));
    header->addWidget(m_manageButton);
    header->addWidget(m_projectLogo);
    header->addWidget(m_addTagButton);
    header->addWidget(m_tagLabel);
    header->addWidget(m_nameEdit, 1);
    header->addWidget(m_bugButton);
    header->addWidget(m_priorityCombo);
    header->addSpacing(unit(30));

    // Description.
    QWidget* textBox = createTextBox(unit(32));
    textBox->layout()->setContentsMargins(unit(4), unit(12), unit(32), 0);
    connect(m_textEdit, &CommentTextEdit::backTabPressed, m_nameEdit, [this] { m_nameEdit->setFocus(Qt::BacktabFocusReason); });

    // Controls: voice message, attach, rule, sync, the status line and "Create".
    m_controlsWidget->setObjectName(QStringLiteral("TicketCreatorControlsWidget"));
    m_controlsWidget->setCursor(Qt::ArrowCursor);
    QHBoxLayout* controls = layOutControls(unit(32));
    m_statusLabel->setObjectName(QStringLiteral("ticketCreatorStatusLabel"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_statusLabel->setStyleSheet(QStringLiteral("color: #c44512;"));
    m_statusLabel->hide();
    controls->addWidget(m_statusLabel, 4);
    controls->addWidget(m_sendButton);
    auto* controlColumn = new QVBoxLayout();
    controlColumn->setSpacing(0);
    controlColumn->setContentsMargins(0, 0, 0, 0);
    controlColumn->addStretch(0);
    controlColumn->addWidget(m_controlsWidget);

    // Attachments (files that are no picture or video; those go into the text).
    m_attachmentsWidget->setObjectName(QStringLiteral("commentEditorAttachmentsWidget"));
    m_attachmentsLayout->setSpacing(0);
    m_attachmentsLayout->setContentsMargins(unit(6), 0, 0, 0);
    m_attachmentsWidget->hide();
    // A new ticket replies to nothing.
    for (QWidget* reply : std::initializer_list<QWidget*>{m_replyAuthorLabel, m_replyTextLabel, m_replyThumbnailLabel,
                                                          m_replyCloseButton, m_replyIconButton}) {
        reply->hide();
        reply->setEnabled(false);
    }
    m_replyTextLabel->setStyleSheet(QStringLiteral(".ElidedLabel { color: %1; }").arg(QStringLiteral("grey")));

    auto* frame = new QFrame();
    frame->setObjectName(QStringLiteral("commentEditorFrame"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_headerControls);
    auto* line = new QFrame();
    line->setFrameStyle(QFrame::Plain | QFrame::Box);
    line->setFixedHeight(qMin(unit(1), 1));
    line->setLineWidth(qMin(unit(1), 1));
    auto* lineRow = new QHBoxLayout();
    lineRow->setContentsMargins(unit(32), 0, unit(32), 0);
    lineRow->addWidget(line, 1);
    frameLayout->addLayout(lineRow);
    frameLayout->addWidget(m_attachmentsWidget);
    auto* editColumn = new QVBoxLayout();
    editColumn->setSpacing(0);
    editColumn->setContentsMargins(0, 0, 0, 0);
    editColumn->addWidget(textBox);
    editColumn->addLayout(controlColumn);
    frameLayout->addLayout(editColumn);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, unit(22), 0, unit(22));
    column->addWidget(frame);

    setUpControls([this] { onSend(); });
    m_attachButton->setSize(side);
    m_sendButton->setText(tr("Create"));
    connect(this, &BaseEditor::statusShowed, m_statusLabel, [this](const QString& text) {
        m_statusLabel->setText(text);
        m_statusLabel->show();
    });
    connect(this, &BaseEditor::statusCleared, m_statusLabel, [this] {
        m_statusLabel->clear();
        m_statusLabel->hide();
    });
    // A new edit or attachment makes the last refusal old news.
    connect(m_textEdit, &QTextEdit::textChanged, this, [this] {
        if (!m_statusLabel->isHidden() && !m_textEdit->isRewriting())
            clearStatus();
    });

    // The least text height: four lines.
    m_textEdit->setPlainText(QStringLiteral("j\nj\nj\nj\n"));
    m_textEdit->document()->setPageSize(QSizeF(-1, -1));
    m_minimumTextHeight = int(m_textEdit->document()->size().height());
    m_textEdit->setMinimumTextHeight(m_minimumTextHeight);
    m_textEdit->setMaximumTextHeight(maximumHeight());
    m_textEdit->clearAll();
    m_textEdit->setPlaceholder(QString(), QFont::StyleNormal, QColor(QStringLiteral("#bbbbbb")));
    connect(m_textEdit, &CommentTextEdit::heightChanged, this, &TicketCreator::onTextHeightChanged);

    setStyleSheet(
        QStringLiteral("TicketCreator { background-color: %3; border: 0px solid transparent; }\n"
                       "TicketCreator QFrame#commentEditorReplyFrame { background-color: white; }\n"
                       "TicketCreator QFrame#commentEditorFrame { background-color: white; border-radius: %4px; "
                       "border: %5px solid %6; }\n"
                       "TicketCreator QWidget#TicketCreatorControlsWidget { background-color: %7; "
                       "border-bottom-right-radius: %4; border-bottom-left-radius: %4 }\n"
                       "TicketCreator QWidget#commentEditorAttachmentsWidget { background-color: transparent; "
                       "border-top-right-radius: %4; border-top-left-radius: %4 }\n"
                       "TicketCreator QPushButton#sendTicketCommentButton { background: %8; color: white; "
                       "border-radius: %4px; border-width: 0px; border-color: transparent; padding-top: %2px; "
                       "padding-bottom: %2px; padding-left: %1px; padding-right: %1px; }")
            .arg(QString::number(unit(26)), QStringLiteral("0"), QStringLiteral("transparent"),
                 QString::number(unit(4) + unit(1)), QString::number(qMax(unit(1), 1)), QStringLiteral("#dbdbdb"),
                 QColor(0xfa, 0xfa, 0xfa).name(), QColor(0x38, 0x6a, 0xb3).name()));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor(0, 0, 0, 30));
    shadow->setBlurRadius(devicePixelRatioF() >= 2 ? 3 * unit(7) : unit(7));
    setGraphicsEffect(shadow);
    updateControlsState();
    onTextHeightChanged(m_minimumTextHeight);

    // The header row's behaviour.
    connect(m_nameEdit, &TicketNameEditCompleter::addtag, this, [this](bool hide) {
        if (!isOwner())
            return;
        m_newTagTyped = !hide;
        updateAddTagButton();
    });
    // The tag offers hang under the header row, whatever place the completer chose; while they
    // show, picking one is offered rather than making a tag.
    m_nameEdit->anchorPopup([this] {
        return m_headerControls->mapToGlobal(QPoint(0, m_headerControls->height()));
    });
    connect(m_nameEdit, &TicketNameEditCompleter::popupVisibleChanged, this, [this] {
        if (m_nameEdit->hasFocus())
            updateAddTagButton();
    });
    connect(m_manageButton, &ClickableLabel::clicked, this, [] {
        if (MainWindow* window = Globals::instance().mainWindow())
            emit window->manageCategory();
    });
    connect(m_addTagButton, &ClickableLabel::clicked, this, &TicketCreator::onAddTag);
    connect(m_nameEdit->gridCompleter(), QOverload<const QString&>::of(&QCompleter::activated), this,
            [this](const QString& text) {
                m_tagLabel->setText(text);
                m_tagLabel->show();
                m_nameEdit->setTagChosen(true);
                withdrawAddTag();
            });
    connect(m_tagLabel, &TagLabel::clicked, m_tagLabel, &QWidget::hide);
    m_tagLabel->installEventFilter(new EventFilter(this, QEvent::Hide, [this](QEvent*) {
        // Only the chip's own going: the form hiding (a discussion shows) keeps the tag.
        if (m_tagLabel->isHidden())
            m_nameEdit->setTagChosen(false);
        return false;
    }));
    auto offerManage = [this] {
        if (!isOwner())
            return;
        m_manageButton->setEnabled(true);
        m_manageButton->setText(QString(QChar(0xE828)));
    };
    m_nameEdit->installEventFilter(new EventFilter(this, QEvent::FocusIn, [offerManage](QEvent*) {
        offerManage();
        return false;
    }));
    connect(m_nameEdit, &TicketNameEditCompleter::allComplitition, this, offerManage);
    m_nameEdit->installEventFilter(new EventFilter(this, QEvent::FocusOut, [this](QEvent* event) {
        // The tag offers opening is no leaving: the field keeps the keyboard.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason)
            return false;
        m_manageButton->setText(QString());
        m_manageButton->setEnabled(false);
        withdrawAddTag();
        return false;
    }));
    connect(m_bugButton, &ClickableLabel::clicked, this, [this] {
        setBugColor(m_isBug ? kNeutral : kBugColor);
        m_isBug = !m_isBug;
    });

    // The priority keys of a discussion choose the new ticket's priority here too. The text
    // fields would take Alt+digit as the digit: the keys are the form's before they see them.
    auto* priorityKeys = new EventFilter(this, QEvent::KeyPress, [this](QEvent* event) {
        const int level = PriorityKeys::level(static_cast<QKeyEvent*>(event));
        if (level == 0)
            return false;
        // While a create is on its way the form takes no edits.
        if (!isSending()) {
            m_priorityCombo->selectRow(PriorityKeys::LevelCount - level);
            m_priorityCombo->setCurrentIndex(PriorityKeys::LevelCount - level);
        }
        return true;
    });
    for (QObject* watched : {static_cast<QObject*>(m_textEdit), static_cast<QObject*>(m_nameEdit), static_cast<QObject*>(this)})
        watched->installEventFilter(priorityKeys);
}

void TicketCreator::setVisible(bool visible)
{
    m_offered = visible;
    BaseEditor::setVisible(visible);
}

void TicketCreator::showStandalone()
{
    setVisible(true);
}

void TicketCreator::setBugColor(const QColor& color)
{
    const qreal ratio = devicePixelRatioF();
    const int glyph = 2 * unit(33) / 3;
    m_bugButton->setPixmap(PixmapUtils::rotatedAwesomeIcon(QLatin1Char('c'), QSize(glyph, glyph), color, 90, false, ratio));
}

void TicketCreator::setProject(int projectId)
{
    if (projectId != m_projectId)
        clearData();
    disconnect(m_logoConnection);
    m_projectId = projectId;
    Project* project = Globals::instance().project(projectId);
    if (!project) {
        m_projectLogo->hide();
        m_projectLogo->setEnabled(false);
        return;
    }
    m_projectLogo->setEnabled(true);
    m_projectLogo->show();
    auto updateLogo = [this, project] {
        const qreal ratio = devicePixelRatioF();
        const int side = qRound(buttonSide() * ratio);
        QPixmap logo = project->logo(QSize(side, side), false);
        logo.setDevicePixelRatio(ratio);
        m_projectLogo->setPixmap(logo);
    };
    updateLogo();
    m_logoConnection = connect(project, &EntityBase::dataUpdated, this, updateLogo);
}

void TicketCreator::updateAddTagButton()
{
    if (!isOwner())
        return;
    const bool offer = m_newTagTyped && !m_nameEdit->isTagChosen() && !m_nameEdit->isPopupVisible();
    m_projectLogo->setVisible(!offer);
    m_addTagButton->setVisible(offer);
}

void TicketCreator::withdrawAddTag()
{
    m_newTagTyped = false;
    m_projectLogo->show();
    m_addTagButton->hide();
}

void TicketCreator::setCategories(const QStringList& names, const QList<int>& ids)
{
    withdrawAddTag();
    // The ids count even when the names stay: another project's tags may bear the same names.
    m_categoryIds = ids;
    if (names == m_categoryNames)
        return;
    m_categoryNames = names;
    // The chip counts while the form is out of view too (the discussion page shows).
    if (m_tagLabel->isHidden() || !names.contains(m_tagLabel->text())) {
        m_tagLabel->setText(QString());
        m_tagLabel->hide();
    }
    m_nameEdit->setTags(names);
    m_manageButton->setText(QString());
    m_manageButton->setEnabled(false);
}

QTextEdit* TicketCreator::descriptionEdit() const
{
    return m_textEdit;
}

// The form grows with the text beyond four lines and with its attachments.
void TicketCreator::onTextHeightChanged(int height)
{
    m_attachmentsWidget->adjustSize();
    const int attachments = m_attachmentsWidget->isVisibleTo(this) ? m_attachmentsWidget->sizeHint().height() : 0;
    const int least = m_minimumTextHeight + unit(40) + 4 * unit(5) + unit(76) + buttonSide();
    m_heightAdjusted = true;
    setFixedHeight(std::max(least, least + attachments + std::max(height, m_minimumTextHeight) - m_minimumTextHeight));
}

void TicketCreator::clearData()
{
    // The content the look guarded is gone: a new ticket goes without it.
    m_unsettled.reset();
    if (m_check) {
        m_check->disconnect(this);
        m_check->deleteLater();
        m_check = nullptr;
    }
    clear();
    clearReplyComment();
    clearStatus();
    m_nameEdit->clear();
    m_textEdit->clearAll();
    setBugColor(kNeutral);
    m_isBug = false;
    m_priorityCombo->selectRow(kDefaultPriorityIndex);
    m_priorityCombo->setCurrentIndex(kDefaultPriorityIndex);
}

int TicketCreator::chosenCategoryId() const
{
    if (m_tagLabel->isHidden() || m_categoryNames.size() != m_categoryIds.size())
        return -1;
    const int index = m_categoryNames.indexOf(m_tagLabel->text());
    return index >= 0 ? m_categoryIds.at(index) : -1;
}

QString TicketCreator::composedHtml() const
{
    QString snippets;
    const QMap<int, AttachmentData> listed = attachments();
    for (const AttachmentData& record : listed)
        snippets += record.isVideo ? videoHtml(record) : record.isImage ? imageHtml(record) : fileHtml(record);
    if (m_textEdit->toPlainText().trimmed().isEmpty() && snippets.isEmpty())
        return {};
    QString html = m_textEdit->toCommentHtml();
    html.replace(QLatin1String("</body>"), snippets + QLatin1String("</body>"));
    html.replace(QLatin1String("<div><hr /></div>"), QLatin1String("<div contenteditable=\"false\"><hr /></div>"));
    return html;
}

void TicketCreator::onSend()
{
    m_textEdit->setFocus(Qt::OtherFocusReason);
    // One create at a time: a double click makes one ticket.
    if (isSending())
        return;
    // An attachment still uploading, or failed, would be left out of the ticket.
    if (isUploading()) {
        showStatus(hasFailedUploads() ? sendBlocker() : tr("Wait for the upload to finish."), kStatusTimeoutMs);
        return;
    }
    const QString html = composedHtml();
    if (html.isEmpty())
        return;
    // A ticket sent before, which the service may have made, is looked for before anything goes.
    if (m_unsettled) {
        checkUnsettled();
        return;
    }
    post(html);
}

void TicketCreator::post(const QString& html)
{
    // What a lost answer's check looks for.
    TicketCreateCheck::Sent sent;
    sent.projectId = m_projectId;
    sent.name = m_nameEdit->text();
    sent.html = html;
    sent.sentAt = QDateTime::currentDateTimeUtc();
    sent.madeBefore = m_made;
    if (User* user = Globals::instance().options()->user())
        sent.authorId = user->id();

    auto* api = new PostTicketsAPI();
    connect(api, &PostTicketsAPI::finished, this, [this, api] { onCreated(api); });
    connect(api, &BaseAPI::error, this, [this, api, sent] { onCreateFailed(api, sent); });
    // The form may go first: the request then ends on its own.
    connect(this, &QObject::destroyed, api, &QObject::deleteLater);
    m_syncButton->trackRequest(api);
    clearStatus();
    beginSend(api);
    enqueueApiRequest(api, m_projectId, sent.name, html, 29 - m_priorityCombo->currentIndex(), m_isBug,
                      chosenCategoryId());
}

void TicketCreator::onCreated(PostTicketsAPI* api)
{
    api->deleteLater();
    // A form reset meanwhile (another project) keeps what it holds now.
    if (endSend(api, true))
        clearCreated();
    if (api->createdTicketId() != -1) {
        m_made.insert(api->createdTicketId());
        emit goToTicket(api->createdTicketId());
    }
}

void TicketCreator::clearCreated()
{
    m_tagLabel->setText(QString());
    m_tagLabel->hide();
    clearData();
}

void TicketCreator::onCreateFailed(PostTicketsAPI* api, const TicketCreateCheck::Sent& sent)
{
    if (!TicketCreateCheck::isOutcomeUnknown(*api)) {
        api->deleteLater();
        endSend(api, false);
        // Everything stays, the tag and the attachments too, for the next try.
        showStatus(tr("The ticket was not created: %1.").arg(TicketCreateCheck::failureReason(*api)), 0);
        return;
    }
    // The service may have made it: the create stays on its way, and a second one waits, until
    // the project's tickets tell.
    qInfo().noquote() << "TicketCreator: the answer to a create in project" << sent.projectId << "was lost ("
                      << TicketCreateCheck::failureReason(*api) << "), reading the project's newest tickets";
    auto* check = new TicketCreateCheck(this);
    connect(check, &TicketCreateCheck::finished, this,
            [this, check, api, sent](TicketCreateCheck::Outcome outcome, const QJsonObject& ticket) {
                check->deleteLater();
                onCreateChecked(api, sent, outcome, ticket, check->readFailure());
            });
    m_syncButton->trackRequest(check->request());
    check->start(sent);
}

void TicketCreator::onCreateChecked(PostTicketsAPI* api, const TicketCreateCheck::Sent& sent,
                                    TicketCreateCheck::Outcome outcome, const QJsonObject& ticket,
                                    const QString& readFailure)
{
    api->deleteLater();
    const QString lost = TicketCreateCheck::failureReason(*api);
    // False when the form was reset meanwhile: what it holds now is another ticket's.
    const bool held = endSend(api, outcome == TicketCreateCheck::Outcome::Created);
    switch (outcome) {
    case TicketCreateCheck::Outcome::Created:
        if (held)
            clearCreated();
        takeCreated(ticket);
        return;
    case TicketCreateCheck::Outcome::NotCreated:
        if (!held)
            return;
        if (!TicketCreateCheck::mayStillArrive(*api)) {
            showStatus(tr("The ticket was not created: %1.").arg(lost), 0);
            return;
        }
        // A front may pass it on after this read: only a later read can tell.
        qInfo() << "TicketCreator: the ticket is not among the newest of project" << sent.projectId
                << "yet; the create may still reach the service, Create looks again first";
        m_unsettled = Unsettled{sent, lost};
        showStatus(tr("The ticket may have been created: %1, and the create may still reach the service. It is not "
                      "among the project's tickets yet; Create looks for it there before creating it again.")
                       .arg(lost),
                   0);
        return;
    case TicketCreateCheck::Outcome::Unknown:
        if (!held)
            return;
        m_unsettled = Unsettled{sent, lost};
        showStatus(tr("The ticket may have been created: %1. The project's tickets could not be read to tell: %2. "
                      "Create looks for it there before creating it again.")
                       .arg(lost, readFailure),
                   0);
        return;
    }
}

void TicketCreator::checkUnsettled()
{
    auto* check = new TicketCreateCheck(this);
    m_check = check;
    connect(check, &TicketCreateCheck::finished, this,
            [this, check](TicketCreateCheck::Outcome outcome, const QJsonObject& ticket) {
                check->deleteLater();
                onUnsettledChecked(outcome, ticket, check->readFailure());
            });
    clearStatus();
    m_syncButton->trackRequest(check->request());
    beginSend(check->request());
    check->start(m_unsettled->sent);
}

void TicketCreator::onUnsettledChecked(TicketCreateCheck::Outcome outcome, const QJsonObject& ticket,
                                       const QString& readFailure)
{
    // A reset of the form drops the check with what it waited to know.
    if (!m_unsettled || !m_check)
        return;
    endSend(m_check->request(), false);
    m_check = nullptr;
    const Unsettled unsettled = *m_unsettled;
    switch (outcome) {
    case TicketCreateCheck::Outcome::Created:
        m_unsettled.reset();
        if (holdsSent(unsettled.sent)) {
            clearCreated();
        } else {
            // Written since: the user's to create, or not.
            showStatus(tr("The ticket was created after all, and it opens. What the form holds now was not sent."), 0);
        }
        takeCreated(ticket);
        return;
    case TicketCreateCheck::Outcome::NotCreated:
        m_unsettled.reset();
        qInfo() << "TicketCreator: the ticket of the lost answer is not in project" << unsettled.sent.projectId
                << "; the create goes";
        onSend();
        return;
    case TicketCreateCheck::Outcome::Unknown:
        showStatus(tr("The ticket may have been created: %1. The project's tickets still could not be read to tell: "
                      "%2. Nothing was sent; Create looks for it there again.")
                       .arg(unsettled.lost, readFailure),
                   0);
        return;
    }
}

void TicketCreator::takeCreated(const QJsonObject& ticket)
{
    // Fixed: the service's key.
    const int id = ticket.value(QLatin1String("id")).toInt(-1);
    qInfo() << "TicketCreator: the ticket of the lost answer was created after all as" << id;
    m_made.insert(id);
    EntityCollection* tickets = Globals::instance().tickets();
    if (!tickets->byId(id))
        tickets->append(ticket);
    emit goToTicket(id);
}

bool TicketCreator::holdsSent(const TicketCreateCheck::Sent& sent) const
{
    const QString html = composedHtml();
    return m_projectId == sent.projectId && m_nameEdit->text() == sent.name && !html.isEmpty()
           && CommentSendCheck::sameComment(html, sent.html);
}

void TicketCreator::onAddTag()
{
    if (!isOwner())
        return;
    const QString text = m_nameEdit->text();
    if (m_projectId != -1 && !text.trimmed().isEmpty()) {
        auto* api = new TicketCategoryPostAPI(this);
        connect(api, &BaseAPI::error, api, &QObject::deleteLater);
        connect(api, &TicketCategoryPostAPI::finished, this, [this, api] {
            api->deleteLater();
            if (MainWindow* window = Globals::instance().mainWindow())
                emit window->updateCategory();
            if (!api->name().isEmpty()) {
                m_tagLabel->setText(api->name());
                m_tagLabel->show();
                m_nameEdit->setTagChosen(true);
            }
        });
        enqueueApiRequest(api, m_projectId, text, 0);
    }
    withdrawAddTag();
}

#include "moc_TicketCreator.cpp"
