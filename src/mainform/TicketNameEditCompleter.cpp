#include "mainform/TicketNameEditCompleter.h"

#include "core/Globals.h"
#include "mainform/CustomCompliter.h"
#include "mainform/ListProxyModel.h"
#include "platform/PlatformHelpers.h"
#include "shell/MainWindow.h"
#include "widgets/EventFilter.h"
#include "widgets/PaintEventFilter.h"
#include "widgets/TicketCategoryComboBoxDelegate.h"
#include "widgets/TicketCategoryTableView.h"
#include "widgets/UiMetrics.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStringListModel>
#include <QTimer>

namespace {
// Rows of the popup grid.
constexpr int kGridRows = 5;
// A typed tag name this short never counts as a new one.
constexpr int kShortestNewTag = 2;
} // namespace

TicketNameEditCompleter::TicketNameEditCompleter(QWidget* parent)
    : QLineEdit(parent)
    , m_tagNames(new QStringListModel(this))
    , m_tagCompleter(new QCompleter(m_tagNames, this))
    , m_limitTimer(new QTimer(this))
{
    setMaxLength(kNameLimit);
    m_limitTimer->setSingleShot(true);
    m_limitTimer->setInterval(kLimitNoticeMs);
    connect(m_limitTimer, &QTimer::timeout, this, &TicketNameEditCompleter::hideLimitNotice);
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_length = int(text.size());
        // Room made again for the user's own typing: the notice has nothing more to say.
        if (text.size() < maxLength())
            hideLimitNotice();
    });
    m_tagCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    connect(this, &QLineEdit::textEdited, this, &TicketNameEditCompleter::onTextEdited);
    initCompleter();
}

TicketNameEditCompleter::~TicketNameEditCompleter()
{
    // The completer made the popup a window of its own; it goes with the field. Taking the
    // completer away deletes it (the field is its parent).
    QPointer<TicketCategoryTableView> popup = m_popup;
    // Hiding the popup now tells no one: the owner may be half gone.
    disconnect(this, &TicketNameEditCompleter::popupVisibleChanged, nullptr, nullptr);
    m_popupPlace = nullptr;
    setCompleter(nullptr);
    m_gridCompleter = nullptr;
    delete popup.data();
    delete m_limitNotice.data();
}

void TicketNameEditCompleter::initCompleter()
{
    auto* popup = new TicketCategoryTableView(this);
    m_popup = popup;
    m_gridCompleter = new CustomCompliter(this);
    m_gridModel = new ListProxyModel(kGridRows, this);
    m_gridModel->setSourceModel(m_tagCompleter->completionModel());

    m_gridCompleter->setModel(m_gridModel);
    m_gridCompleter->setMaxVisibleItems(kGridRows);
    m_gridCompleter->setPopup(popup);
    m_gridCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    setCompleter(m_gridCompleter);
    m_gridCompleter->setPopup(popup);
    // Before the owner hears of the pick, and whichever comes first of it and the field's own
    // taking of the name: the picked name is known for what it is.
    connect(m_gridCompleter, QOverload<const QString&>::of(&QCompleter::activated), this,
            [this](const QString& name) { m_picked = name; });
    m_gridCompleter->setWrapAround(false);

    auto* delegate = new TicketCategoryComboBoxDelegate(m_gridCompleter);
    delegate->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    delegate->setHoverSelected(true);
    popup->setItemDelegate(delegate);

    QFont font = popup->font();
    font.setPixelSize(int(UiMetrics::size(41) / 2.2));
    popup->setFont(font);

    popup->horizontalHeader()->hide();
    popup->verticalHeader()->hide();
    popup->horizontalHeader()->setStretchLastSection(false);
    popup->verticalHeader()->setStretchLastSection(false);
    popup->setAutoScroll(false);
    popup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    // Without a compositing manager the rounded corners would show black: they stay white.
    popup->setAttribute(Qt::WA_TranslucentBackground, hasTranslucentWindows());
    QPalette palette = popup->palette();
    palette.setColor(QPalette::Window, Qt::white);
    popup->setPalette(palette);
    // Every cell has the delegate's size.
    const QSize cell = delegate->sizeHint(QStyleOptionViewItem(), QModelIndex());
    popup->horizontalHeader()->setMinimumSectionSize(1);
    popup->verticalHeader()->setMinimumSectionSize(1);
    popup->horizontalHeader()->setDefaultSectionSize(cell.width());
    popup->verticalHeader()->setDefaultSectionSize(cell.height());

    // The popup's own frame is a white rounded rectangle; the cells paint over it.
    popup->installEventFilter(new PaintEventFilter(popup, [popup](QPaintEvent*) {
        QPainter painter(popup);
        // An opaque window has no background behind the rounded corners: they would stay black.
        if (!popup->testAttribute(Qt::WA_TranslucentBackground))
            painter.fillRect(popup->rect(), Qt::white);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(0xdedede));
        painter.setBrush(Qt::white);
        const qreal inset = UiMetrics::size(1) + 0.5;
        const QRectF frame(inset, inset, popup->width() - UiMetrics::size(2), popup->height() - UiMetrics::size(2));
        painter.drawRoundedRect(frame, UiMetrics::size(3), UiMetrics::size(3));
        return true;
    }));
    popup->setStyleSheet(QStringLiteral("\n        QTableView {\n        color: black;\n        background: "
                                        "transparent;\n        }\n\n        QAbstractScrollArea {\n        "
                                        "border-radius: %1px;\n        padding: 1px;\n        border: 1px solid "
                                        "#dddddd;\n        background-color: transparent;\n        }\n        ")
                             .arg(UiMetrics::size(3)));

    // Where the owner wants the popup, and as wide as its columns.
    popup->installEventFilter(new EventFilter(popup, QEvent::Move, [this, popup](QEvent*) {
        if (!m_popupPlace)
            return false;
        const QPoint place = m_popupPlace();
        if (popup->pos() != place)
            popup->move(place);
        return true;
    }));
    popup->installEventFilter(new EventFilter(popup, QEvent::Show, [this, popup](QEvent*) {
        popup->resizeColumnsToContents();
        popup->resizeRowsToContents();
        const int columns = popup->model() ? popup->model()->columnCount() : 0;
        popup->setFixedWidth(qMin(columns, int(TicketCategoryTableView::MaxColumns))
                             * TicketCategoryComboBoxDelegate::cellWidth());
        emit popupVisibleChanged(true);
        return false;
    }));
    popup->installEventFilter(new EventFilter(popup, QEvent::Hide, [this](QEvent*) {
        emit popupVisibleChanged(false);
        return false;
    }));

    // Closing the main window takes the popup away with it.
    if (MainWindow* window = Globals::instance().mainWindow()) {
        window->installEventFilter(new EventFilter(this, QEvent::Close, [this](QEvent*) {
            if (m_popup)
                m_popup->hide();
            return false;
        }));
    }
}

void TicketNameEditCompleter::setTags(const QStringList& names)
{
    m_tagNames->setStringList(names);
}

QStringList TicketNameEditCompleter::tags() const
{
    return m_tagNames->stringList();
}

int TicketNameEditCompleter::roomFor(const QString& saved)
{
    // The service took the saved name: a name of its length, and one more character typed while
    // editing it, is no longer than what it stores.
    return saved.size() > kNameLimit ? int(saved.size()) + 1 : int(kNameLimit);
}

void TicketNameEditCompleter::setSavedText(const QString& text)
{
    hideNotice();
    m_savedText = text;
    // A line edit cuts what it is given to its maximum length: the room follows the name, and
    // shrinks only once the longer text it held is gone.
    const int room = roomFor(text);
    if (room >= maxLength()) {
        setMaxLength(room);
        setText(text);
    } else {
        setText(text);
        setMaxLength(room);
    }
    setCursorPosition(0);
}

void TicketNameEditCompleter::updateSavedText(const QString& text)
{
    m_savedText = text;
    if (roomFor(text) > maxLength())
        setMaxLength(roomFor(text));
}

void TicketNameEditCompleter::restoreSavedText()
{
    showWhole(m_savedText);
    setCursorPosition(0);
}

void TicketNameEditCompleter::showTyped(const QString& text, int cursor)
{
    showWhole(text);
    setCursorPosition(cursor);
}

void TicketNameEditCompleter::showWhole(const QString& text)
{
    if (text.size() > maxLength())
        setMaxLength(int(text.size()));
    setText(text);
}

QLabel* TicketNameEditCompleter::limitNotice() const
{
    return m_limitNotice && m_limitNotice->isVisible() && !m_standing ? m_limitNotice.data() : nullptr;
}

QLabel* TicketNameEditCompleter::notice() const
{
    return m_limitNotice && m_limitNotice->isVisible() && m_standing ? m_limitNotice.data() : nullptr;
}

void TicketNameEditCompleter::setNoticeHost(QWidget* host)
{
    m_noticeHost = host;
}

void TicketNameEditCompleter::followField()
{
    if (m_limitNotice && m_limitNotice->isVisible())
        placeNotice();
}

QLabel* TicketNameEditCompleter::noticeLabel()
{
    QWidget* host = m_noticeHost && m_noticeHost->isAncestorOf(this) ? m_noticeHost.data() : window();
    if (host == this)
        return nullptr;
    if (!m_limitNotice || m_limitNotice->parentWidget() != host) {
        delete m_limitNotice.data();
        m_limitNotice = new QLabel(host);
        m_limitNotice->setObjectName(QStringLiteral("nameLimitNotice"));
        m_limitNotice->setTextFormat(Qt::PlainText);
        m_limitNotice->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_limitNotice->setStyleSheet(QStringLiteral("QLabel#nameLimitNotice { background-color: #494949; color: white; "
                                                    "border-radius: %1px; padding: %2px %3px; }")
                                         .arg(UiMetrics::size(3))
                                         .arg(UiMetrics::size(4))
                                         .arg(UiMetrics::size(8)));
    }
    return m_limitNotice;
}

void TicketNameEditCompleter::placeNotice()
{
    QLabel* label = m_limitNotice;
    QWidget* host = label->parentWidget();
    // One line when it fits beside the field's left end, else lines as wide as the field.
    label->setWordWrap(false);
    label->setMinimumSize(0, 0);
    label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    label->adjustSize();
    const int widest = qMax(UiMetrics::size(120), qMin(width(), host->width()));
    if (label->width() > widest) {
        label->setWordWrap(true);
        label->setFixedWidth(widest);
        label->setFixedHeight(label->heightForWidth(widest));
    }
    // Under the field's left end, inside the host: a field scrolled out of it leaves the notice
    // at the host's edge, still in sight.
    QPoint at = mapTo(host, QPoint(0, height() + UiMetrics::size(2)));
    at.setX(qBound(0, at.x(), qMax(0, host->width() - label->width())));
    at.setY(qBound(0, at.y(), qMax(0, host->height() - label->height())));
    label->move(at);
    label->show();
    label->raise();
}

void TicketNameEditCompleter::sayLimitReached()
{
    QLabel* label = noticeLabel();
    if (!label)
        return;
    m_standing = false;
    label->setText(tr("The name is at its limit of %1 characters.").arg(maxLength()));
    placeNotice();
    m_limitTimer->start();
    emit limitReached();
}

void TicketNameEditCompleter::hideLimitNotice()
{
    m_limitTimer->stop();
    if (m_limitNotice && !m_standing)
        m_limitNotice->hide();
}

void TicketNameEditCompleter::sayNotice(const QString& text)
{
    QLabel* label = noticeLabel();
    if (!label)
        return;
    m_limitTimer->stop();
    m_standing = true;
    label->setText(text);
    placeNotice();
}

void TicketNameEditCompleter::hideNotice()
{
    m_limitTimer->stop();
    m_standing = false;
    if (m_limitNotice)
        m_limitNotice->hide();
}

bool TicketNameEditCompleter::isTextChanged() const
{
    // A picked tag's name is no name typed for the ticket.
    if (!m_picked.isEmpty() && text() == m_picked)
        return false;
    return text().compare(m_savedText, Qt::CaseInsensitive) != 0;
}

TicketCategoryTableView* TicketNameEditCompleter::popupView() const
{
    return m_popup;
}

void TicketNameEditCompleter::anchorPopup(std::function<QPoint()> place)
{
    m_popupPlace = std::move(place);
}

bool TicketNameEditCompleter::isPopupVisible() const
{
    return m_popup && m_popup->isVisible();
}

void TicketNameEditCompleter::markTagChosen(bool chosen)
{
    m_tagChosen = chosen;
    m_gridCompleter->setTagChosen(chosen);
}

void TicketNameEditCompleter::holdAsTagName()
{
    m_picked = text();
}

void TicketNameEditCompleter::setTagChosen(bool chosen)
{
    markTagChosen(chosen);
    if (!chosen)
        return;
    // Only the picked name goes: the ticket's name shown meanwhile (the tag's reply came
    // quickly and the ticket was entered again) stays.
    const QString picked = m_picked.isEmpty() ? text() : m_picked;
    QTimer::singleShot(50, this, [this, picked] {
        if (text() == picked)
            clear();
        if (m_picked == picked)
            m_picked.clear();
    });
}

void TicketNameEditCompleter::announceTag(const QString& prefix)
{
    if (prefix.size() < kShortestNewTag) {
        emit addtag(true);
        return;
    }
    emit addtag(m_tagCompleter->currentCompletion().compare(prefix, Qt::CaseInsensitive) == 0);
}

void TicketNameEditCompleter::onTextEdited(const QString& text)
{
    m_picked.clear();
    // The user acted on what the notice asked.
    if (m_standing)
        hideNotice();
    // textEdited comes before textChanged: m_length is still the length before the edit.
    if (text.size() >= maxLength() && text.size() > m_length)
        sayLimitReached();
    if (m_tagChosen)
        return;
    const QString prefix = text.simplified();
    m_tagCompleter->setCompletionPrefix(prefix);
    announceTag(prefix);
}

void TicketNameEditCompleter::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !isReadOnly()) {
        if (text().isEmpty()) {
            m_tagCompleter->setCompletionPrefix(QString());
            m_gridCompleter->setCompletionPrefix(QString());
            m_gridCompleter->complete(QRect());
            emit allComplitition();
        } else if (!m_tagChosen) {
            announceTag(text().simplified());
        }
    }
    QLineEdit::mousePressEvent(event);
}

void TicketNameEditCompleter::keyPressEvent(QKeyEvent* event)
{
    // A key that would type into a full field does nothing in a line edit: it is said.
    const QString before = text();
    const bool full = !isReadOnly() && before.size() >= maxLength() && !hasSelectedText();
    QLineEdit::keyPressEvent(event);
    const QString typed = event->text();
    const bool typing = !typed.isEmpty() && typed.at(0).isPrint();
    if (full && text() == before && (typing || event->matches(QKeySequence::Paste)))
        sayLimitReached();
}

void TicketNameEditCompleter::focusOutEvent(QFocusEvent* event)
{
    hideLimitNotice();
    QLineEdit::focusOutEvent(event);
    // Left for good (not for the offers' popup, nor another window for a while): the name is read
    // from its start again.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        setCursorPosition(0);
}

void TicketNameEditCompleter::hideEvent(QHideEvent* event)
{
    hideNotice();
    QLineEdit::hideEvent(event);
}

#include "moc_TicketNameEditCompleter.cpp"
