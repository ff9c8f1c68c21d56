#include "mainform/TicketCreator.h"

#include "api/PostTicketsAPI.h"
#include "api/SocketIO.h"
#include "api/TicketCategoryPostAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/Project.h"
#include "entities/User.h"
#include "mainform/CustomCompliter.h"
#include "mainform/TagLabel.h"
#include "mainform/TicketNameEditCompleter.h"
#include "shell/MainWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ComboBoxIcon.h"
#include "widgets/EventFilter.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QBoxLayout>
#include <QCompleter>
#include <QDebug>
#include <QFrame>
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
    , m_description(new QTextEdit())
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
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
    m_nameEdit->setMaxLength(64);
    m_nameEdit->setStyleSheet(QStringLiteral("padding-left: 0px; border-color: transparent;"));
    m_tagLabel->hide();
    m_description->setAcceptRichText(false);
    m_description->setFrameShape(QFrame::NoFrame);
    m_description->setMinimumHeight(unit(80));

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

    auto* frame = new QFrame();
    frame->setObjectName(QStringLiteral("commentEditorFrame"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->addWidget(m_headerControls);
    auto* line = new QFrame();
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(qMin(unit(1), 1));
    frameLayout->addWidget(line);
    frameLayout->addWidget(m_description, 1);
    // The base lays nothing out: the frame, then the send button at the right. Until the
    // description is the composer's own text, the base's other controls stay hidden.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child != sendButton())
            child->hide();
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(frame, 1);
    column->addWidget(sendButton(), 0, Qt::AlignRight);
    setStyleSheet(QStringLiteral("TicketCreator QFrame#commentEditorFrame { background-color: white; "
                                 "border-radius: %1px; border: %2px solid #dbdbdb; }")
                      .arg(unit(4) + unit(1))
                      .arg(qMax(unit(1), 1)));
    QPushButton* send = sendButton();
    send->setObjectName(QStringLiteral("sendTicketCommentButton"));
    send->setText(tr("Create"));
    send->setMinimumSize(unit(100), unit(40));
    send->setCursor(Qt::PointingHandCursor);
    send->setEnabled(true);
    connect(send, &QPushButton::clicked, this, &TicketCreator::onSend);
    connect(m_description, &QTextEdit::textChanged, this, [this] { emit resizedwindow(); });

    // The header row's behaviour.
    connect(m_nameEdit, &TicketNameEditCompleter::addtag, this, [this](bool hide) {
        if (!isOwner())
            return;
        m_projectLogo->setVisible(hide);
        m_addTagButton->setVisible(!hide);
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
            });
    connect(m_tagLabel, &TagLabel::clicked, m_tagLabel, &QWidget::hide);
    m_tagLabel->installEventFilter(new EventFilter(this, QEvent::Hide, [this](QEvent*) {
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
    m_nameEdit->installEventFilter(new EventFilter(this, QEvent::FocusOut, [this](QEvent*) {
        m_manageButton->setText(QString());
        m_manageButton->setEnabled(false);
        m_projectLogo->show();
        m_addTagButton->hide();
        return false;
    }));
    connect(m_bugButton, &ClickableLabel::clicked, this, [this] {
        setBugColor(m_isBug ? kNeutral : kBugColor);
        m_isBug = !m_isBug;
    });
}

void TicketCreator::setVisible(bool visible)
{
    m_offered = visible;
    BaseEditor::setVisible(m_standalone && visible);
}

void TicketCreator::showStandalone()
{
    m_standalone = true;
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

void TicketCreator::setCategories(const QStringList& names, const QList<int>& ids)
{
    m_projectLogo->show();
    m_addTagButton->hide();
    if (names == m_categoryNames)
        return;
    m_categoryNames = names;
    m_categoryIds = ids;
    if (!(m_tagLabel->isVisible() && names.contains(m_tagLabel->text()))) {
        m_tagLabel->setText(QString());
        m_tagLabel->hide();
    }
    m_nameEdit->setTags(names);
    m_manageButton->setText(QString());
    m_manageButton->setEnabled(false);
}

void TicketCreator::clearData()
{
    clear();
    clearReplyComment();
    m_nameEdit->clear();
    m_description->clear();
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

void TicketCreator::onSend()
{
    m_description->setFocus();
    // One create at a time: a double click makes one ticket.
    if (m_creating)
        return;
    SocketIO* socket = Globals::instance().socket();
    if (!socket || !socket->isConnected()) {
        emit statusShowed(tr("No connection to the server. The ticket is not created."));
        return;
    }
    // An attachment still uploading would be left out of the ticket.
    if (isUploading()) {
        emit statusShowed(tr("Wait for the upload to finish."));
        return;
    }
    const QString plain = m_description->toPlainText();
    if (plain.trimmed().isEmpty())
        return;
    QString html = QStringLiteral("<div>%1</div>").arg(plain.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br />")));
    html.replace(QStringLiteral("<div><hr /></div>"), QStringLiteral("<div contenteditable=\"false\"><hr /></div>"));

    auto* api = new PostTicketsAPI();
    connect(api, &PostTicketsAPI::finished, this, [this, api] { onCreated(api); });
    connect(api, &BaseAPI::error, this, [this, api] { onCreateFailed(api); });
    // The form may go first: the request then ends on its own.
    connect(this, &QObject::destroyed, api, &QObject::deleteLater);
    m_creating = true;
    sendButton()->setEnabled(false);
    enqueueApiRequest(api, m_projectId, m_nameEdit->text(), html, 29 - m_priorityCombo->currentIndex(), m_isBug,
                      chosenCategoryId());
}

void TicketCreator::onCreated(PostTicketsAPI* api)
{
    api->deleteLater();
    m_creating = false;
    sendButton()->setEnabled(true);
    m_tagLabel->setText(QString());
    m_tagLabel->hide();
    clearData();
    emit statusCleared();
    if (api->createdTicketId() != -1)
        emit goToTicket(api->createdTicketId());
}

void TicketCreator::onCreateFailed(PostTicketsAPI* api)
{
    api->deleteLater();
    m_creating = false;
    sendButton()->setEnabled(true);
    // Everything stays, the tag too, for the next try.
    emit statusShowed(tr("Network connection failed. Try again later."));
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
    m_projectLogo->show();
    m_addTagButton->hide();
}

#include "moc_TicketCreator.cpp"
