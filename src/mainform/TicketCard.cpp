#include "mainform/TicketCard.h"

#include "core/Utils.h"
#include "entities/Ticket.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QLayout>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

int size(int k) { return UiMetrics::size(k); }

const QColor kMarkColor(0xfe, 0xff, 0xb2);
const QColor kOutlineColor(0xce, 0xce, 0xce);
const QColor kPlaceholderColor(0xf4, 0xf4, 0xf4);
const QColor kStarOffColor(0xc8, 0xc9, 0xc9);
constexpr int kMaxDescriptionLines = 4;
constexpr int kMaxPriorityLevel = 8;

QLabel* textLabel(QWidget* parent, const char* name, const QString& text, Qt::TextFormat format = Qt::RichText)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(format);
    label->setText(text);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

QLabel* iconLabel(QWidget* parent, const char* name, const QPixmap& pixmap, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setPixmap(pixmap);
    label->setAlignment(alignment);
    label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    return label;
}

// The bug picture, scaled once per device pixel ratio for the whole run.
QPixmap bugMark(double ratio)
{
    static QHash<int, QPixmap> marks;
    const int key = qRound(ratio * 100);
    auto it = marks.find(key);
    if (it == marks.end()) {
        QPixmap source(QStringLiteral(":/assets/images/bug90degreeV1.png"));
        QPixmap scaled = source.isNull()
            ? QPixmap()
            : source.scaledToWidth(qRound(size(30) * ratio), Qt::SmoothTransformation);
        scaled.setDevicePixelRatio(ratio);
        it = marks.insert(key, scaled);
    }
    return it.value();
}

// Other people's text as one line no wider than `width` pixels in `font`, cut with an ellipsis;
// the direction controls the cut leaves open closed again.
QString fitted(const QString& text, const QFont& font, int width)
{
    return oneLine(QFontMetrics(font).elidedText(oneLine(text), Qt::ElideRight, width));
}

QPixmap thumbnailPixmap(const Ticket& ticket, const QSize& box, double ratio)
{
    const QSize thumbSize(qRound(ticket.thumbSize().width() / ratio),
                          qRound(ticket.thumbSize().height() / ratio));
    const QSize picture = TicketCard::thumbnailPictureSize(thumbSize, box);
    QImage image(QSize(qRound(box.width() * ratio), qRound(box.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        const QRect target = PixmapUtils::centredRect(QRect(QPoint(0, 0), box), picture);
        const QPixmap thumb = ticket.thumbPixmap();
        if (thumb.isNull()) {
            painter.fillRect(target, kPlaceholderColor);
        } else {
            // Scaled to the target itself: its size already keeps the aspect ratio, and scaling
            // again could leave a pixel of black beside a picture that must cover the box.
            QPixmap scaled = thumb.scaled(target.size() * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            scaled.setDevicePixelRatio(ratio);
            painter.drawPixmap(target.topLeft(), scaled);
        }
    }
    return PixmapUtils::roundedPixmap(QPixmap::fromImage(image), box, size(1) + size(4), Qt::transparent,
                                      true, ratio);
}

} // namespace

int TicketCard::contentWidth() { return UiMetrics::ticketsContentWidth; }

int TicketCard::imageWidth() { return contentWidth() + size(100); }

int TicketCard::verticalMargin() { return size(8); }

TicketCard::Measures TicketCard::measure()
{
    Measures measures;
    QLabel description;
    description.setText(descriptionHtml(QStringLiteral("A\nA\nA\nA"), QString(), -1));
    description.setWordWrap(true);
    description.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description.setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    measures.descriptionBlockHeight = description.sizeHint().height();

    QLabel time(QStringLiteral("88:88:88"));
    time.setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    measures.timeTextWidth = time.sizeHint().width();
    measures.timeTextHeight = time.sizeHint().height();
    return measures;
}

QString TicketCard::descriptionHtml(const QString& text, const QString& searchText, int characterLimit)
{
    static const QRegularExpression digitsOnly(QStringLiteral("^\\s*\\d+\\s*$"));
    const bool lines = searchText.simplified().isEmpty() || digitsOnly.match(searchText).hasMatch();
    // Four lines show no more than this, however long the description: the label lays out all
    // it is given.
    const int shown = kMaxDescriptionLines * kOneLineChars;
    QString html = (lines ? text.trimmed().left(shown) : text.trimmed()).toHtmlEscaped();
    if (lines) {
        html.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
        html.replace(QLatin1Char('\n'), QLatin1String("<br>"));
        html.replace(QLatin1Char('\r'), QLatin1String("<br>"));
        int from = 1;
        int found = -1;
        for (int breaks = 0; breaks < kMaxDescriptionLines; ++breaks) {
            found = html.indexOf(QLatin1String("<br>"), from);
            if (found < 0)
                break;
            from = found + 1;
        }
        if (found >= 0)
            html.truncate(found);
    } else {
        html = highlightMatches(html.simplified(), searchText, kMarkColor, characterLimit > 0 ? characterLimit : shown);
    }
    return QStringLiteral("<html><head/><body>\n"
                          "<p style=\"line-height:%1\">\n"
                          "<span>%2</span>\n"
                          "</p>\n"
                          "</body></html>")
        .arg(QStringLiteral("1.1"), html);
}

int TicketCard::descriptionCharacterLimit(const QString& description, int availableWidth)
{
    if (description.isEmpty())
        return -1;
    // Measured on a sample at most as long as four lines show: laying out a text of a hundred
    // thousand characters takes longer than a frame.
    const QString sample = description.left(kMaxDescriptionLines * kOneLineChars);
    const qint64 textWidth =
        qint64(QFontMetrics(QApplication::font()).horizontalAdvance(sample)) * description.size() / sample.size();
    if (textWidth <= 0 || availableWidth <= 0)
        return -1;
    const qint64 limit = qint64(description.size()) * availableWidth * kMaxDescriptionLines / textWidth;
    return int(std::min<qint64>(std::max<qint64>(limit, 1), INT_MAX));
}

QSize TicketCard::thumbnailPictureSize(const QSize& thumbSize, const QSize& box)
{
    QSize picture = thumbSize;
    if (picture.width() > box.width() || picture.height() > box.height()) {
        const QSize fitted = picture.scaled(box, Qt::KeepAspectRatio);
        // A near fit would leave thin black bars: covering the box looks better.
        const bool nearWidth = fitted.width() != box.width()
            && std::abs(fitted.width() - box.width()) < box.width() / 10.0;
        const bool nearHeight = fitted.height() != box.height()
            && std::abs(fitted.height() - box.height()) < box.height() / 10.0;
        picture = (nearWidth || nearHeight) ? picture.scaled(box, Qt::KeepAspectRatioByExpanding) : fitted;
    }
    return picture;
}

QByteArray TicketCard::contentKey(const Ticket& ticket, const QString& searchText)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const auto text = [&hash](const QString& value) {
        const int size = value.size();
        hash.addData(reinterpret_cast<const char*>(&size), sizeof size);
        hash.addData(reinterpret_cast<const char*>(value.utf16()), size * int(sizeof(char16_t)));
    };
    const auto number = [&hash](qint64 value) { hash.addData(reinterpret_cast<const char*>(&value), sizeof value); };
    // Everything layOut and render read of the ticket.
    number(ticket.number());
    text(ticket.tag1());
    text(ticket.name());
    number(ticket.priorityLevel());
    text(ticket.thumbUrl());
    number(ticket.thumbSize().width());
    number(ticket.thumbSize().height());
    number(qint64(ticket.thumbPixmap().cacheKey()));
    text(ticket.description());
    number(ticket.dtaCreate().toMSecsSinceEpoch());
    // The date shows its year outside the current one.
    number(QDate::currentDate().year());
    text(ticket.authorName());
    text(ticket.assigneeName());
    number(ticket.idAssignedUser() >= 0);
    number(ticket.spentTime());
    number(ticket.unreadEvents());
    number(ticket.isBug());
    number(ticket.isStarred());
    text(searchText);
    return hash.result();
}

int TicketCard::drawnPriorityLevel(const Ticket& ticket)
{
    const int level = ticket.priorityLevel();
    if (level < 1 || level > kMaxPriorityLevel) {
        qWarning().noquote() << QStringLiteral("something is off with ticket %1 priority... %2")
                                    .arg(ticket.number())
                                    .arg(level);
        return level < 1 ? 1 : kMaxPriorityLevel;
    }
    return level;
}

// The labels of a card, made once and filled anew for every ticket; what a ticket does not need
// is hidden, and hidden widgets take no room in the layouts.
struct TicketCard::Parts {
    QWidget content;
    QVBoxLayout* column = nullptr;
    QHBoxLayout* bottomLine = nullptr;
    QLabel* number = nullptr;
    QLabel* tag = nullptr;
    QLabel* separator = nullptr;
    QLabel* name = nullptr;
    QLabel* priority = nullptr;
    QLabel* thumbnail = nullptr;
    QLabel* description = nullptr;
    QLabel* date = nullptr;
    QLabel* toolIcon = nullptr;
    QLabel* assignee = nullptr;
    QSpacerItem* spentSpacing = nullptr;
    QLabel* clockIcon = nullptr;
    QLabel* spent = nullptr;
};

TicketCard::TicketCard(const Measures& measures)
    : m_measures(measures)
    , m(std::make_unique<Parts>())
{
    QWidget* content = &m->content;
    m->column = new QVBoxLayout(content);
    m->column->setContentsMargins(0, 0, 0, 0);
    m->column->setSpacing(0);

    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(size(6));
    m->number = textLabel(content, "number", QString());
    m->tag = textLabel(content, "tag", QString());
    m->separator = textLabel(content, "separator", QStringLiteral(">"), Qt::PlainText);
    setTextColor(m->separator, UiPalette::ticketRowMutedColor);
    m->name = textLabel(content, "name", QString());
    title->addWidget(m->number);
    title->addWidget(m->tag);
    title->addWidget(m->separator);
    title->addWidget(m->name);
    title->addStretch();
    auto* priorityColumn = new QVBoxLayout;
    priorityColumn->setContentsMargins(0, 0, 0, 0);
    priorityColumn->addSpacing(UiMetrics::scalePercent == 125 ? size(2) : size(2) - 1);
    m->priority = iconLabel(content, "priority", QPixmap(), Qt::AlignLeft | Qt::AlignBottom);
    m->priority->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    priorityColumn->addWidget(m->priority);
    title->addLayout(priorityColumn);
    title->addSpacing(size(3));

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(size(25));
    const int D = m_measures.descriptionBlockHeight;
    m->thumbnail = new QLabel(content);
    m->thumbnail->setObjectName(QStringLiteral("thumbnail"));
    m->thumbnail->setAlignment(Qt::AlignCenter);
    m->thumbnail->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m->thumbnail->setFixedSize(16 * D / 9, D);
    middle->addWidget(m->thumbnail);
    m->description = new QLabel(content);
    m->description->setObjectName(QStringLiteral("description"));
    m->description->setTextFormat(Qt::RichText);
    m->description->setWordWrap(true);
    m->description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m->description->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    m->description->setMaximumHeight(D);
    middle->addWidget(m->description);

    m->bottomLine = new QHBoxLayout;
    m->bottomLine->setObjectName(QStringLiteral("bottomLine"));
    m->bottomLine->setContentsMargins(0, 0, 0, 0);
    m->bottomLine->setSpacing(size(10));
    m->date = textLabel(content, "date", QString());
    setTextColor(m->date, UiPalette::ticketRowMutedColor);
    m->bottomLine->addWidget(m->date);
    m->bottomLine->addStretch();
    const QSize smallIcon(size(12), size(12));
    m->toolIcon = iconLabel(content, "toolIcon", QPixmap(), Qt::AlignHCenter | Qt::AlignBottom);
    m->bottomLine->addWidget(m->toolIcon);
    m->assignee = textLabel(content, "assignee", QString(), Qt::PlainText);
    setTextColor(m->assignee, UiPalette::ticketRowAccentColor);
    m->bottomLine->addWidget(m->assignee);
    m->spentSpacing = new QSpacerItem(size(40), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m->bottomLine->addItem(m->spentSpacing);
    m->clockIcon = iconLabel(content, "clockIcon", QPixmap(), Qt::AlignBottom);
    m->bottomLine->addWidget(m->clockIcon);
    m->spent = textLabel(content, "spent", QString(), Qt::PlainText);
    setTextColor(m->spent, UiPalette::ticketRowAccentColor);
    m->spent->setMinimumWidth(m_measures.timeTextWidth);
    m->bottomLine->addWidget(m->spent);

    m->column->addSpacing(size(15));
    m->column->addLayout(title);
    m->column->addSpacing(size(15));
    // Room the row has beyond the labels' needs goes below the description, not above the title.
    m->column->addLayout(middle, 1);
    m->column->addSpacing(size(15));
    m->column->addLayout(m->bottomLine);
    m->column->addSpacing(size(15));
    m->content.ensurePolished();
}

TicketCard::~TicketCard() = default;

QWidget* TicketCard::layOut(const Ticket& ticket, const Look& look)
{
    const int W = contentWidth();
    const int D = m_measures.descriptionBlockHeight;
    const double ratio = look.devicePixelRatio > 0 ? look.devicePixelRatio : 1.0;
    const bool searching = !look.searchText.isEmpty();
    auto mark = [&](const QString& html) {
        return searching ? highlightMatches(html, look.searchText, kMarkColor, -1) : html;
    };
    m->content.setFixedSize(W - 2 * size(20), look.rowHeight - 2 * verticalMargin());

    // Names and titles come from other people: one line each, cut to the room they have, so
    // the card keeps its shape.
    const int column = W - 2 * size(20);
    QFont bold = m->name->font();
    bold.setBold(true);
    const QString tag = fitted(ticket.tag1(), bold, column / 2);
    const QString name = oneLine(ticket.name());
    const QString point = (tag.isEmpty() && name.isEmpty()) ? QString() : QStringLiteral(".");
    m->number->setText(mark(QStringLiteral("<b>%1%2</b>").arg(ticket.number()).arg(point)));
    m->tag->setText(QStringLiteral("<b>%1</b>").arg(tag.toHtmlEscaped()));
    m->tag->setVisible(!tag.isEmpty());
    m->separator->setVisible(!tag.isEmpty() && !name.isEmpty());
    m->priority->setPixmap(
        PixmapUtils::svgIcon(QStringLiteral(":/assets/images/priorities/%1.svg").arg(drawnPriorityLevel(ticket)),
                             QSize(-1, size(12)), false, ratio));
    int nameRoom = column - m->number->sizeHint().width() - m->priority->sizeHint().width() - 2 * size(6) - size(3);
    if (!tag.isEmpty())
        nameRoom -= m->tag->sizeHint().width() + m->separator->sizeHint().width() + 2 * size(6);
    const QString shownName = fitted(name, bold, std::max(nameRoom, size(40)));
    m->name->setText(mark(QStringLiteral("<b>%1</b>").arg(shownName.toHtmlEscaped())));
    m->name->setVisible(!name.isEmpty());

    int thumbnailWidth = 0;
    const bool hasThumbnail = !ticket.thumbUrl().isEmpty();
    if (hasThumbnail) {
        const QSize box(16 * D / 9, D);
        thumbnailWidth = box.width() + size(25);
        m->thumbnail->setPixmap(thumbnailPixmap(ticket, box, ratio));
    }
    m->thumbnail->setVisible(hasThumbnail);
    const QString descriptionText = ticket.description();
    const int limit = descriptionCharacterLimit(descriptionText, W - 2 * size(20) - thumbnailWidth);
    m->description->setText(descriptionHtml(descriptionText, look.searchText, limit));

    QFont italic = m->date->font();
    italic.setItalic(true);
    const QString author = fitted(ticket.authorName(), italic, column / 3);
    m->date->setText(QStringLiteral("<i>%1 by %2</i>")
                         .arg(formatShortDate(ticket.dtaCreate().toLocalTime()), author.toHtmlEscaped()));
    const QSize smallIcon(size(12), size(12));
    const QString assignee = fitted(ticket.assigneeName(), m->assignee->font(), column / 4);
    const bool hasAssignee = !assignee.isEmpty();
    if (hasAssignee) {
        m->toolIcon->setPixmap(PixmapUtils::svgIcon(QStringLiteral(":/assets/images/tool.svg"), smallIcon, false, ratio));
        m->assignee->setText(assignee);
    }
    m->toolIcon->setVisible(hasAssignee);
    m->assignee->setVisible(hasAssignee);
    const bool hasSpentTime = ticket.spentTime() > 0;
    if (hasSpentTime) {
        m->clockIcon->setPixmap(PixmapUtils::svgIcon(QStringLiteral(":/assets/images/clock-circular-outline.svg"),
                                                     smallIcon, false, ratio));
        m->spent->setText(formatHms(unsigned(ticket.spentTime())));
    }
    m->spentSpacing->changeSize(hasSpentTime ? size(40) : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m->clockIcon->setVisible(hasSpentTime);
    m->spent->setVisible(hasSpentTime);

    m->column->invalidate();
    m->column->activate();
    return &m->content;
}

int TicketCard::bottomLineHeight() const
{
    return m->bottomLine->sizeHint().height();
}

QPixmap TicketCard::render(const Ticket& ticket, const Look& look, int* bottomLineHeight)
{
    const int W = contentWidth();
    const double ratio = look.devicePixelRatio > 0 ? look.devicePixelRatio : 1.0;
    const int imageW = imageWidth();
    const int K = (imageW - 1) / 2 - (W - 1) / 2;
    const int top = verticalMargin();
    const int cardHeight = look.rowHeight - 2 * top;

    QImage image(QSize(qRound(imageW * ratio), qRound(look.rowHeight * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRect card(K, top, W, cardHeight);
    const int radius = size(4) - size(1);
    painter.setPen(QPen(kOutlineColor, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(card, radius, radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(look.fill);
    painter.drawRoundedRect(card, radius, radius);

    if (ticket.idAssignedUser() >= 0) {
        const int barWidth = size(3) + 1;
        painter.setPen(UiPalette::ticketRowAccentColor);
        painter.setBrush(UiPalette::ticketRowAccentColor);
        painter.drawRoundedRect(QRect(K + size(4), top + size(3), barWidth, cardHeight - 2 * size(3)),
                                barWidth / 2, barWidth / 2);
    }

    layOut(ticket, look)->render(&painter, QPoint(K + size(20), top), QRegion(), QWidget::DrawChildren);
    if (bottomLineHeight)
        *bottomLineHeight = this->bottomLineHeight();
    if (ticket.unreadEvents() > 0) {
        const QRect badge(K, top, size(24), size(18));
        painter.setPen(UiPalette::badgeColor);
        painter.setBrush(UiPalette::badgeColor);
        painter.drawRoundedRect(badge, size(4), size(4));
        QFont font(QStringLiteral("Helvetica"));
        font.setPixelSize(size(11));
        font.setWeight(87);
        painter.setFont(font);
        painter.setPen(UiPalette::badgeTextColor);
        painter.drawText(badge, Qt::AlignCenter, QString::number(ticket.unreadEvents()));
    }

    if (ticket.isBug()) {
        const QPixmap bug = bugMark(ratio);
        const int bugWidth = qRound(bug.width() / ratio);
        painter.drawPixmap(QPoint(K + W - bugWidth, top), bug);
    }

    QFont starFont(QStringLiteral("Fontello"));
    starFont.setStyleStrategy(QFont::PreferAntialias);
    starFont.setPixelSize(size(20));
    painter.setFont(starFont);
    painter.setPen(ticket.isStarred() ? UiPalette::badgeColor : kStarOffColor);
    const QChar star(ticket.isStarred() ? 0xE811 : 0xE814);
    const QFontMetrics starMetrics(starFont);
    const QRect starBox(QPoint(K + W - 1 + size(10), top + size(3)),
                        QSize(starMetrics.horizontalAdvance(star), starMetrics.height()));
    painter.drawText(starBox, Qt::AlignLeft | Qt::AlignVCenter, QString(star));
    painter.end();

    // Moved, not copied: one buffer per card instead of two.
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}
