#include "comments/CommentsModel.h"

#include "comments/CommentMarkup.h"
#include "comments/CommentReader.h"
#include "comments/DiscussionBudget.h"
#include "comments/LinkDetector.h"
#include "comments/SafeTextDocument.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/Comment.h"
#include "entities/CommentFile.h"
#include "entities/EntityCollection.h"
#include "gallery/DelayedPixmap.h"
#include "shell/MainWindow.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

namespace {

// Markup up to this size is laid out to tell whether it is a blank line or a rule; a layout of
// it takes well under a millisecond.
constexpr int kLayoutChars = 4096;

// Row keys of rows without a uid start with a character that no uid the service gives holds.
QString rowKeyOf(const Comment* comment, const QString& place)
{
    return QStringLiteral("\u0001%1/%2").arg(comment ? comment->id() : -1).arg(place);
}

CommentItem makeItem(Comment* comment, int type)
{
    CommentItem item(comment);
    item.type = type;
    return item;
}

// The row's links parsed before, by markup, up to kLinkCacheChars characters of it, so a
// rebuild finds nothing again.
QHash<QString, QHash<int, CommentItem::Hyperlink>>& linkCache()
{
    static QHash<QString, QHash<int, CommentItem::Hyperlink>> cache;
    return cache;
}

// The row's links into Globals::hyperlinks. Finding them reads the markup (tens of
// milliseconds for a row of a thousand links), so what was found is kept.
void parseLinks(const CommentItem& item)
{
    constexpr qint64 kLinkCacheChars = 8 * 1024 * 1024;
    static qint64 cachedChars = 0;
    auto& cache = linkCache();
    auto& links = Globals::instance().hyperlinks();
    const auto known = cache.constFind(item.html);
    if (known != cache.constEnd()) {
        links.insert(item.key(), known.value());
        return;
    }
    Globals::instance().parseHyperlinks(item);
    if (cachedChars + item.html.size() > kLinkCacheChars) {
        cache.clear();
        cachedChars = 0;
    }
    cache.insert(item.html, links.value(item.key()));
    cachedChars += item.html.size();
}

bool mayHoldLinks(const CommentItem& item)
{
    return ((item.type == CommentItem::HtmlRow && !item.html.isEmpty()) || item.hasCaption)
           && (item.html.contains(QLatin1String("<a ")) || item.html.contains(QLatin1String("<a>")));
}

// A text row's markup, or empty when it shows nothing (a blank line). Markup that surely shows
// something is kept without a layout; large markup that may not is kept as well (a layout of
// it would cost more than showing it).
QString visibleMarkup(const CommentSection& section)
{
    if (section.visible || section.html.size() > kLayoutChars)
        return section.html;
    return CommentMarkup::isBlank(section.html) ? QString() : section.html;
}

CommentFile* fileOf(Comment* comment, const CommentSection& section)
{
    if (section.fileId < 0)
        return nullptr;
    return qobject_cast<CommentFile*>(comment->files().byId(section.fileId));
}

CommentItem sectionItem(Comment* comment, const CommentSection& section, const QString& rowKey)
{
    CommentItem item(comment);
    item.rowKey = rowKey;
    item.dataUid = section.uid;
    switch (section.kind) {
    case CommentSection::Image:
    case CommentSection::Video:
        item.type = section.kind == CommentSection::Image ? CommentItem::ImageRow : CommentItem::VideoRow;
        item.file = fileOf(comment, section);
        if (section.captioned) {
            item.html = visibleMarkup(section);
            item.hasCaption = !item.html.isEmpty();
        }
        return item;
    case CommentSection::File:
        item.file = fileOf(comment, section);
        if (item.file && item.file->isAudio()) {
            item.type = CommentItem::AudioRow;
            return item;
        }
        item.file = nullptr;
        break;
    default:
        break;
    }
    item.type = CommentItem::HtmlRow;
    if (section.ruleLike && section.html.size() <= kLayoutChars && SafeTextDocument::plainText(section.html).isEmpty()) {
        item.type = CommentItem::RuleRow;
        return item;
    }
    item.html = visibleMarkup(section);
    return item;
}

void appendRow(QVector<CommentItem>& rows, CommentItem item)
{
    if (!rows.isEmpty() && rows.last().type == CommentItem::HtmlRow && item.type != CommentItem::HtmlRow)
        rows.last().lastInBlock = true;
    rows.append(std::move(item));
}

// Rows whose markup is the comment's own (not a fixed marker of ours).
bool showsCommentMarkup(const CommentItem& item)
{
    switch (item.type) {
    case CommentItem::HtmlRow:
    case CommentItem::NoticeRow:
        return !item.html.isEmpty();
    case CommentItem::ImageRow:
    case CommentItem::VideoRow:
        return item.hasCaption;
    default:
        return false;
    }
}

QString sizeText(qint64 chars)
{
    if (chars >= 1024 * 1024)
        return CommentsModel::tr("%1 MB").arg(QString::number(chars / (1024.0 * 1024.0), 'f', 1));
    return CommentsModel::tr("%1 KB").arg(std::max<qint64>(1, chars / 1024));
}

// Whether the rows show no more than the composer writes: kComposerChars characters (a line, a
// picture, a file one each) costing at most kComposerCost.
bool composerSized(const QVector<CommentItem>& rows)
{
    qint64 chars = 0;
    qint64 cost = 0;
    for (const CommentItem& item : rows) {
        if (item.type == CommentItem::EditedRow)
            continue;
        if (showsCommentMarkup(item))
            DiscussionBudget::measure(item.html, chars, cost, DiscussionBudget::kComposerChars,
                                      DiscussionBudget::kComposerCost);
        else
            ++chars;
        if (chars > DiscussionBudget::kComposerChars || cost > DiscussionBudget::kComposerCost)
            return false;
    }
    return true;
}

// The rows of a text row too long for one layout: one a piece.
QVector<CommentItem> piecesOf(const CommentItem& item)
{
    const QVector<DiscussionBudget::Fitted> pieces = DiscussionBudget::split(item.html, DiscussionBudget::kPieceCost);
    QVector<CommentItem> rows;
    rows.reserve(pieces.size());
    for (int i = 0; i < pieces.size(); ++i) {
        CommentItem piece = item;
        piece.html = pieces.at(i).markup;
        piece.cost = pieces.at(i).cost;
        piece.piece = i;
        piece.lastInBlock = item.lastInBlock && i == pieces.size() - 1;
        rows.append(piece);
    }
    return rows;
}

// Rows whose place in the comment's text counts (CommentsModel::textReach): not its header, the
// notice after it nor its edit marker.
bool holdsCommentText(const CommentItem& item, int commentId)
{
    return item.comment && item.comment->id() == commentId && item.type != CommentItem::HeaderRow
           && item.type != CommentItem::NoticeRow && item.type != CommentItem::EditedRow;
}

bool countsInReach(QChar c)
{
    return !c.isSpace() && c != QChar(0x200B);
}

// The plain text of what a row shows of its comment's text; empty for a row without text.
QString rowText(const CommentItem& item)
{
    return showsCommentMarkup(item) ? SafeTextDocument::plainText(item.html) : QString();
}

// What a row adds to the reach: a row without text counts one.
qint64 reachOf(const CommentItem& item, const QString& text)
{
    qint64 reach = item.type == CommentItem::HtmlRow ? 0 : 1;
    for (const QChar c : text)
        reach += countsInReach(c);
    return reach;
}

// The comment's rows, from the first, within `allowance` cost units (a comment the composer
// could have written takes what it needs): the row that reaches it shows its beginning, the
// rows after it go, and a notice says so, with the `shownChars` the whole comment shows;
// `truncated`: rows were left out already. Pictures
// `showPicture` refuses are left out, also said by the notice. A text row longer than one
// layout becomes pieces. The edit marker stays. Whether anything was left out goes to
// *limited; the cost of what stays is returned.
int fitRows(Comment* comment, qint64 shownChars, QVector<CommentItem>& rows, int allowance,
            const std::function<bool(const QString&)>& showPicture, bool* limited, bool truncated = false)
{
    if (!truncated && composerSized(rows))
        allowance = INT_MAX / 2;
    int used = 0;
    bool cut = false;
    int dropped = 0;
    QVector<CommentItem> kept;
    kept.reserve(rows.size() + 1);
    QVector<CommentItem> markers;
    for (CommentItem& item : rows) {
        if (item.type == CommentItem::EditedRow) {
            markers.append(item);
            continue;
        }
        if (cut)
            continue;
        int rowCost = DiscussionBudget::kRowCost;
        if (item.type == CommentItem::ImageRow || item.type == CommentItem::VideoRow)
            rowCost += DiscussionBudget::kPictureCost;
        if (used + rowCost > allowance) {
            cut = true;
            continue;
        }
        used += rowCost;
        if (showsCommentMarkup(item)) {
            // What the pieces of a long text add (their rows, the elements each opens again) is
            // kept free.
            const int room = allowance - used;
            const int reserve = item.type == CommentItem::HtmlRow
                                    ? room / DiscussionBudget::kPieceCost * 2 * DiscussionBudget::kRowCost
                                    : 0;
            const DiscussionBudget::Fitted fitted = DiscussionBudget::fit(item.html, room - reserve, showPicture);
            dropped += fitted.droppedPictures;
            if (fitted.cut && fitted.cost < 16 && item.type == CommentItem::HtmlRow) {
                // Not a word of it would show.
                cut = true;
                continue;
            }
            item.html = fitted.markup;
            item.cost = fitted.cost;
            used += fitted.cost;
            cut = cut || fitted.cut;
        }
        if (item.type == CommentItem::HtmlRow && item.cost > DiscussionBudget::kPieceCost) {
            const QVector<CommentItem> pieces = piecesOf(item);
            used -= item.cost;
            for (const CommentItem& piece : pieces)
                used += piece.cost;
            used += DiscussionBudget::kRowCost * (pieces.size() - 1);
            kept += pieces;
        } else {
            kept.append(item);
        }
    }
    cut = cut || truncated;
    *limited = cut || dropped > 0;
    if (*limited) {
        if (!kept.isEmpty())
            kept.last().lastInBlock = true;
        CommentItem notice(comment);
        notice.type = CommentItem::NoticeRow;
        notice.opensMore = cut;
        notice.html = cut ? CommentsModel::moreMarkup(CommentsModel::restNotice(shownChars))
                          : CommentsModel::noticeMarkup(CommentsModel::picturesNotice(dropped).toHtmlEscaped());
        notice.lastInBlock = true;
        notice.rowKey = rowKeyOf(comment, QStringLiteral("rest"));
        kept.append(notice);
        used += DiscussionBudget::kRowCost;
    }
    kept += markers;
    rows = kept;
    return used;
}

// The rows' links, while *budget (characters of markup to read) lasts: those of the other rows
// are found when the pointer comes to them (CommentsModel::ensureLinks). Null: all of them.
void parseRowLinks(const QVector<CommentItem>& rows, qint64* budget = nullptr)
{
    for (const CommentItem& item : rows) {
        if (!mayHoldLinks(item))
            continue;
        if (budget && !linkCache().contains(item.html)) {
            if (*budget <= 0)
                continue;
            *budget -= item.html.size();
        }
        parseLinks(item);
    }
}

} // namespace

CommentsModel::CommentsModel(EntityCollection* comments, QObject* parent)
    : QAbstractListModel(parent)
    , m_comments(comments)
{
    connect(m_comments, &EntityCollection::beforeAllUpdated, this, [this] {
        emit parsingStarted();
        beginResetModel();
    });
    connect(m_comments, &EntityCollection::allUpdated, this, [this] {
        rebuild();
        endResetModel();
        emit parsingFinished();
    });
    connect(m_comments, &EntityCollection::entityUpdated, this, &CommentsModel::onEntityUpdated);
    connect(m_comments, &EntityCollection::appendNewDataEnd, this, &CommentsModel::invalidate);
    connect(m_comments, &EntityCollection::entityInserted, this, &CommentsModel::onEntityInserted);
    connect(&LinkDetector::instance(), &LinkDetector::linked, this, &CommentsModel::onLinked);
    connect(&CommentReader::instance(), &CommentReader::read, this, &CommentsModel::onRead);
}

int CommentsModel::rowCount(const QModelIndex&) const
{
    return m_rows.size();
}

QVariant CommentsModel::data(const QModelIndex& index, int role) const
{
    const int row = index.row();
    if (row < 0 || row >= m_rows.size())
        return QVariant();
    const CommentItem& item = m_rows.at(row);
    if (role == Qt::UserRole)
        return QVariant::fromValue(item);
    if (role == Qt::DisplayRole) {
        return QStringLiteral("comment item id: %1, parent comment: %2, dataUid: %3, type: %4, html: %5")
            .arg(row)
            .arg(item.comment ? item.comment->id() : -1)
            .arg(item.dataUid)
            .arg(item.type)
            .arg(item.html);
    }
    return QVariant();
}

Qt::ItemFlags CommentsModel::flags(const QModelIndex&) const
{
    return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void CommentsModel::updateLastRow()
{
    if (m_rows.isEmpty())
        return;
    const QModelIndex last = index(m_rows.size() - 1);
    emit dataChanged(last, last);
}

QString CommentsModel::noticeMarkup(const QString& text)
{
    return QStringLiteral("<div style='color:green;font-style: italic;'>%1</div>").arg(text);
}

QString CommentsModel::editedMarkup()
{
    return QStringLiteral("<div style='color:gray;'>edited</div>");
}

void CommentsModel::rebuild()
{
    m_rows.clear();
    m_spans.clear();
    m_awaitingLinks.clear();
    m_linkedLater.clear();
    m_awaitingRead.clear();
    m_readKeptNext.clear();
    m_budget = Budget();
    const std::vector<EntityBase*>& list = m_comments->list();
    if (list.empty())
        return;
    LinkDetector& detector = LinkDetector::instance();

    struct Built {
        Comment* comment = nullptr;
        // Read once: the text is made anew from the comment's JSON at every call.
        qint64 textChars = 0;
        // What the reader sees of it.
        qint64 shownChars = 0;
        bool header = false;
        QVector<CommentItem> rows;
        // Rows were left out of `rows` already.
        bool truncated = false;
        int allowance = 0;
        bool limited = false;
    };
    std::vector<Built> built;
    built.reserve(list.size());
    const Comment* previous = nullptr;
    for (EntityBase* entity : list) {
        auto* comment = qobject_cast<Comment*>(entity);
        if (!comment)
            continue;
        Built b;
        b.comment = comment;
        b.header = needsHeader(previous, comment);
        const QString text = comment->text();
        b.textChars = text.size();
        QString linked = text;
        if (comment->isActive() && text.size() <= kMaxLinkedChars) {
            if (const std::optional<QString> known = detector.known(text)) {
                linked = *known;
            } else {
                m_awaitingLinks.insert(text, comment);
                detector.request(text);
            }
        }
        b.rows = rowsOf(comment, linked, &b.truncated, &b.shownChars);
        built.push_back(std::move(b));
        previous = comment;
    }
    // The newest comments, which the discussion opens at, take the budget first.
    qint64 linkChars = kBuildLinkChars;
    for (auto it = built.rbegin(); it != built.rend(); ++it) {
        // What the reader opened of it beyond its share takes nothing from the other comments'.
        const int share = m_budget.allowance();
        it->allowance = allowanceOf(it->comment, share);
        const int used = fitRows(it->comment, it->shownChars, it->rows, it->allowance, m_budget.pictureFilter(),
                                 &it->limited, it->truncated);
        m_budget.spend(std::min(used, share));
        parseRowLinks(it->rows, &linkChars);
        // Said once: every new comment builds the rows again.
        if (it->limited && !m_toldLimited.contains(it->comment->id())) {
            m_toldLimited.insert(it->comment->id());
            qInfo() << "CommentsModel: comment" << it->comment->id() << "of" << it->textChars
                    << "characters is shown in part, within" << it->allowance << "of the discussion's layout budget";
        }
    }

    CommentItem first = makeItem(qobject_cast<Comment*>(list.front()), CommentItem::FirstRow);
    first.rowKey = rowKeyOf(nullptr, QStringLiteral("first"));
    m_rows.append(first);
    for (const Built& b : built) {
        if (b.header) {
            CommentItem header = makeItem(b.comment, CommentItem::HeaderRow);
            header.rowKey = rowKeyOf(b.comment, QStringLiteral("header"));
            m_rows.append(header);
        }
        m_spans.insert(b.comment, Span{m_rows.size(), b.rows.size(), b.allowance, b.limited});
        m_rows += b.rows;
    }
    CommentItem last = makeItem(qobject_cast<Comment*>(list.back()), CommentItem::LastRow);
    last.rowKey = rowKeyOf(nullptr, QStringLiteral("last"));
    m_rows.append(last);
    m_readArrived.clear();
    m_readKept = std::exchange(m_readKeptNext, {});
}

bool CommentsModel::needsHeader(const Comment* previous, const Comment* comment)
{
    return !previous || comment->idUser() != previous->idUser() || comment->depth() != previous->depth();
}

void CommentsModel::onEntityInserted(int row)
{
    const std::vector<EntityBase*>& list = m_comments->list();
    auto* comment = row >= 0 && row < int(list.size()) ? qobject_cast<Comment*>(list[size_t(row)]) : nullptr;
    const auto commentAt = [&list](int i) {
        return i >= 0 && i < int(list.size()) ? qobject_cast<Comment*>(list[size_t(i)]) : nullptr;
    };
    Comment* previous = commentAt(row - 1);
    Comment* next = commentAt(row + 1);
    const auto nextSpan = next ? m_spans.constFind(next) : m_spans.constEnd();
    // The first comment, a list without rows, a neighbour without rows of its own, or a next
    // comment whose header would go: the whole list is built again.
    if (!comment || !previous || m_rows.size() < 2 || !m_spans.contains(previous)
        || (next && nextSpan == m_spans.constEnd())
        || (next && needsHeader(previous, next) && !needsHeader(comment, next))) {
        emit parsingStarted();
        beginResetModel();
        rebuild();
        endResetModel();
        emit parsingFinished();
        return;
    }

    QVector<CommentItem> rows;
    if (needsHeader(previous, comment)) {
        CommentItem header = makeItem(comment, CommentItem::HeaderRow);
        header.rowKey = rowKeyOf(comment, QStringLiteral("header"));
        rows.append(header);
    }
    const QString text = comment->text();
    QString linked = text;
    if (comment->isActive() && text.size() <= kMaxLinkedChars) {
        if (const std::optional<QString> known = LinkDetector::instance().known(text))
            linked = *known;
        else
            m_awaitingLinks.insert(text, comment);
    }
    bool truncated = false;
    qint64 shown = 0;
    QVector<CommentItem> own = rowsOf(comment, linked, &truncated, &shown);
    // A read text is kept like those of the rest of the discussion.
    for (auto it = m_readKeptNext.cbegin(); it != m_readKeptNext.cend(); ++it)
        m_readKept.insert(it.key(), it.value());
    m_readKeptNext.clear();
    // Within what the discussion may still lay out. A comment that would show only in part has
    // the whole list built again instead, so that the newest comments take the budget first.
    const int allowance = allowanceOf(comment, m_budget.allowance());
    bool limited = false;
    Budget trial = m_budget;
    const int used = fitRows(comment, shown, own, allowance, trial.pictureFilter(), &limited, truncated);
    if (limited) {
        m_awaitingLinks.remove(text, comment);
        emit parsingStarted();
        beginResetModel();
        rebuild();
        endResetModel();
        emit parsingFinished();
        return;
    }
    m_budget.pictures = trial.pictures;
    m_budget.spend(used);
    qint64 linkChars = kBuildLinkChars;
    parseRowLinks(own, &linkChars);
    const Span span{0, int(own.size()), allowance, false};
    const int ownFirst = rows.size();
    rows += own;
    // The next comment keeps its rows; it takes a header when this one's author or depth differs.
    if (next && !needsHeader(previous, next) && needsHeader(comment, next)) {
        CommentItem header = makeItem(next, CommentItem::HeaderRow);
        header.rowKey = rowKeyOf(next, QStringLiteral("header"));
        rows.append(header);
    }
    // Before the next comment's header (or first row when it has none), else before the last row.
    int at = m_rows.size() - 1;
    if (next)
        at = nextSpan->first - (needsHeader(previous, next) ? 1 : 0);

    beginInsertRows(QModelIndex(), at, at + rows.size() - 1);
    for (auto it = m_spans.begin(); it != m_spans.end(); ++it) {
        if (it->first >= at)
            it->first += rows.size();
    }
    m_spans.insert(comment, Span{at + ownFirst, span.count, span.allowance, span.limited});
    m_rows.insert(at, rows.size(), CommentItem());
    std::copy(rows.cbegin(), rows.cend(), m_rows.begin() + at);
    endInsertRows();
    if (m_awaitingLinks.contains(text, comment))
        LinkDetector::instance().request(text);

    // The last row stands for the last comment.
    if (!next) {
        CommentItem& last = m_rows.last();
        last.comment = comment;
        const QModelIndex index = this->index(m_rows.size() - 1);
        emit dataChanged(index, index);
    }
}

int CommentsModel::Budget::allowance() const
{
    if (left < DiscussionBudget::kBeginningCost)
        return DiscussionBudget::kBeginningCost;
    return int(std::min<qint64>(DiscussionBudget::kCommentCost, left));
}

void CommentsModel::Budget::spend(int cost)
{
    left = std::max<qint64>(0, left - cost);
}

std::function<bool(const QString&)> CommentsModel::Budget::pictureFilter()
{
    return [this](const QString& src) {
        if (pictures.contains(src))
            return true;
        if (pictures.size() >= DiscussionBudget::kDiscussionPictures)
            return false;
        pictures.insert(src);
        return true;
    };
}

QVector<CommentItem> CommentsModel::commentRows(Comment* comment, const QString& linkedText)
{
    const QString text = comment->isActive() ? linkedText : tr("Comment deleted");
    if (comment->isActive() && text.size() > CommentMarkup::kMaxCommentChars)
        return commentRows(comment, text, ParsedComment());
    return commentRows(comment, text, CommentReader::instance().readNow(text));
}

QVector<CommentItem> CommentsModel::commentRows(Comment* comment, const QString& text, const ParsedComment& parsed)
{
    bool truncated = false;
    QVector<CommentItem> rows = unfittedRows(comment, text, parsed, kMaxRowsRead, &truncated);
    bool limited = false;
    fitRows(comment, parsed.shownChars, rows, DiscussionBudget::kCommentCost, {}, &limited, truncated);
    parseRowLinks(rows);
    return rows;
}

QVector<CommentItem> CommentsModel::unfittedRows(Comment* comment, const QString& text, const ParsedComment& parsed,
                                                 int maxRows, bool* truncated)
{
    QVector<CommentItem> rows;
    const bool active = comment->isActive();
    const auto notice = [&](const QString& markup) {
        CommentItem item(comment);
        item.type = CommentItem::NoticeRow;
        item.html = noticeMarkup(markup);
        item.lastInBlock = true;
        item.rowKey = rowKeyOf(comment, QStringLiteral("0"));
        rows.append(item);
        return rows;
    };
    if (active && text.size() > CommentMarkup::kMaxCommentChars && parsed.sections.isEmpty() && parsed.content.isEmpty()) {
        qWarning() << "CommentsModel: comment" << comment->id() << "of" << text.size()
                   << "characters is too large to show at once";
        notice(QString());
        rows.last().html = moreMarkup(CommentMarkup::tooLargeNotice(text.size()));
        rows.last().opensMore = true;
        return rows;
    }
    if (parsed.flattened)
        qInfo() << "CommentsModel: the markup of comment" << comment->id() << "is shown as text";

    if (!parsed.hasSections) {
        // A comment without sections is one row of its whole text.
        if (comment->type() == Comment::kTypeSystem || !active)
            return notice(parsed.content);
        CommentItem item(comment);
        item.type = CommentItem::HtmlRow;
        item.html = parsed.content;
        item.lastInBlock = true;
        item.rowKey = rowKeyOf(comment, QStringLiteral("0"));
        rows.append(item);
        return rows;
    }

    for (const CommentSection& section : parsed.sections) {
        if (rows.size() >= maxRows) {
            if (truncated)
                *truncated = true;
            break;
        }
        const QString rowKey = rowKeyOf(comment, QString::number(rows.size()));
        if (section.kind != CommentSection::Between) {
            appendRow(rows, sectionItem(comment, section, rowKey));
            continue;
        }
        CommentItem item(comment);
        item.type = CommentItem::HtmlRow;
        item.rowKey = rowKey;
        item.html = visibleMarkup(section);
        if (item.html.isEmpty())
            continue;
        appendRow(rows, item);
    }
    if (comment->isEdited()) {
        CommentItem edited(comment);
        edited.type = CommentItem::EditedRow;
        edited.html = editedMarkup();
        edited.rowKey = rowKeyOf(comment, QStringLiteral("edited"));
        rows.append(edited);
    }
    if (!rows.isEmpty())
        rows.last().lastInBlock = true;
    return rows;
}

QVector<CommentItem> CommentsModel::rowsOf(Comment* comment, const QString& linkedText, bool* truncated,
                                           qint64* shownChars)
{
    const QString text = comment->isActive() ? linkedText : tr("Comment deleted");
    // The markup's size stands in until the text is read: no part of it shows meanwhile.
    *shownChars = text.size();
    // Read only once the reader asks for it.
    if (comment->isActive() && text.size() > CommentMarkup::kMaxCommentChars && !m_morePages.contains(comment->id()))
        return unfittedRows(comment, text, ParsedComment());
    // Rows beyond what the comment may show are not made: a text of a section a line makes
    // hundreds of thousands.
    const qint64 shown = qint64(m_morePages.value(comment->id()) + 1) * DiscussionBudget::kCommentCost;
    const int maxRows = int(std::max<qint64>(kMaxRowsRead, shown / DiscussionBudget::kRowCost + 2));
    CommentReader& reader = CommentReader::instance();
    std::optional<ParsedComment> parsed;
    if (text.size() <= CommentReader::kReadNowChars) {
        parsed = reader.readNow(text);
        *shownChars = parsed->shownChars;
        return unfittedRows(comment, text, *parsed, maxRows, truncated);
    }
    // Kept by comment, then compared: a look-up by text hashes all of it, a millisecond a
    // megabyte.
    const auto kept = m_readKept.constFind(comment->id());
    if (kept != m_readKept.constEnd() && kept->first == text) {
        parsed = kept->second;
    } else {
        const auto arrived = m_readArrived.constFind(text);
        parsed = arrived != m_readArrived.constEnd() ? std::optional<ParsedComment>(arrived.value()) : reader.known(text);
    }
    if (parsed) {
        m_readKeptNext.insert(comment->id(), {text, *parsed});
        *shownChars = parsed->shownChars;
        return unfittedRows(comment, text, *parsed, maxRows, truncated);
    }
    // Read on the worker; a notice holds its place until then.
    m_awaitingRead.insert(text, comment);
    reader.request(text);
    CommentItem item(comment);
    item.type = CommentItem::NoticeRow;
    item.html = noticeMarkup(readingNotice().toHtmlEscaped());
    item.lastInBlock = true;
    item.rowKey = rowKeyOf(comment, QStringLiteral("0"));
    return {item};
}

qint64 CommentsModel::textReach(int commentId, int endRow) const
{
    qint64 reach = 0;
    QString last;
    for (int row = 0; row < std::min<int>(endRow, m_rows.size()); ++row) {
        const CommentItem& item = m_rows.at(row);
        if (!holdsCommentText(item, commentId))
            continue;
        last = rowText(item);
        reach += reachOf(item, last);
    }
    // A row cut short ends with an ellipsis, which the text goes on from.
    const int end = int(std::find_if(last.crbegin(), last.crend(), countsInReach).base() - last.cbegin());
    if (end > 0 && last.at(end - 1) == QChar(0x2026))
        --reach;
    return reach;
}

CommentsModel::TextPlace CommentsModel::textPlace(int commentId, qint64 reach) const
{
    qint64 before = 0;
    for (int row = 0; row < m_rows.size(); ++row) {
        const CommentItem& item = m_rows.at(row);
        if (!holdsCommentText(item, commentId))
            continue;
        if (before >= reach)
            return {row, 0};
        const QString text = rowText(item);
        const qint64 through = before + reachOf(item, text);
        if (through > reach) {
            if (item.type != CommentItem::HtmlRow)
                return {row, 0};
            // The first character past the reach.
            for (int i = 0; i < text.size(); ++i) {
                if (countsInReach(text.at(i)) && before++ == reach)
                    return {row, i};
            }
            return {row, 0};
        }
        before = through;
    }
    return {};
}

bool CommentsModel::ensureLinks(const CommentItem& item)
{
    auto& links = Globals::instance().hyperlinks();
    if (!links.contains(item.key()) && mayHoldLinks(item))
        parseLinks(item);
    return links.contains(item.key());
}

QString CommentsModel::restNotice(qint64 chars)
{
    return tr("The rest of this comment is not shown yet (%1 in all).").arg(sizeText(chars));
}

QString CommentsModel::moreText()
{
    return tr("Show more");
}

QString CommentsModel::moreMarkup(const QString& text)
{
    return noticeMarkup(text.toHtmlEscaped() + QStringLiteral("<br />") + moreText().toHtmlEscaped());
}

void CommentsModel::showMore(const Comment* comment)
{
    if (!comment)
        return;
    // A comment too large to be read at once shows its beginning first.
    const bool unread = !m_morePages.contains(comment->id()) && comment->isActive()
                        && comment->text().size() > CommentMarkup::kMaxCommentChars;
    const int pages = unread ? m_morePages[comment->id()] : ++m_morePages[comment->id()];
    qInfo() << "CommentsModel: the reader opens part" << pages + 1 << "of comment" << comment->id();
    m_moreAsked = true;
    m_moreOpening = comment->id();
    scheduleRebuild();
}

int CommentsModel::morePages(const Comment* comment) const
{
    return comment ? m_morePages.value(comment->id()) : 0;
}

int CommentsModel::allowanceOf(const Comment* comment, int share) const
{
    const qint64 pages = m_morePages.value(comment->id());
    return int(std::min<qint64>(INT_MAX / 2, share + pages * DiscussionBudget::kCommentCost));
}

QString CommentsModel::picturesNotice(int count)
{
    return tr("This comment has more pictures than are shown (%1 left out).").arg(count);
}

QString CommentsModel::readingNotice()
{
    return tr("Reading a long comment…");
}

void CommentsModel::onRead(const QString& html)
{
    if (!m_awaitingRead.contains(html))
        return;
    m_awaitingRead.remove(html);
    // Kept here until the rebuild takes it, whatever the reader's cache drops meanwhile.
    if (std::optional<ParsedComment> parsed = CommentReader::instance().known(html))
        m_readArrived.insert(html, *parsed);
    scheduleRebuild();
}

void CommentsModel::scheduleRebuild()
{
    if (m_applyQueued)
        return;
    m_applyQueued = true;
    QTimer::singleShot(0, this, &CommentsModel::applyLinkedComments);
}

void CommentsModel::onEntityUpdated(int row)
{
    if (row < 0 || row >= m_comments->count())
        return;
    const EntityBase* entity = m_comments->at(row);
    for (int i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).comment == entity)
            emit dataChanged(index(i), index(i));
    }
}

void CommentsModel::onLinked(const QString& html, const QString& result)
{
    const QList<Comment*> comments = m_awaitingLinks.values(html);
    m_awaitingLinks.remove(html);
    if (result == html)
        return;
    for (Comment* comment : comments) {
        const auto span = m_spans.constFind(comment);
        if (span == m_spans.constEnd())
            continue;
        bool truncated = false;
        qint64 shown = 0;
        QVector<CommentItem> rows = rowsOf(comment, result, &truncated, &shown);
        bool limited = false;
        if (!span->limited)
            fitRows(comment, shown, rows, span->allowance, m_budget.pictureFilter(), &limited, truncated);
        // Rows held within the budget are built again with the rest of the discussion's.
        if (span->limited || limited || rows.size() != span->count || m_awaitingRead.contains(result)) {
            m_linkedLater.insert(comment, result);
            scheduleRebuild();
            continue;
        }
        qint64 linkChars = kBuildLinkChars;
        parseRowLinks(rows, &linkChars);
        for (int i = 0; i < rows.size(); ++i) {
            m_rows[span->first + i] = rows.at(i);
            // One row at a time: the main form drops the delegate's picture of the first row of
            // each change only.
            emit dataChanged(index(span->first + i), index(span->first + i));
        }
    }
}

void CommentsModel::applyLinkedComments()
{
    m_applyQueued = false;
    if (m_linkedLater.isEmpty() && m_readArrived.isEmpty() && !std::exchange(m_moreAsked, false))
        return;
    // The linked and read texts are cached now: building again takes them.
    emit parsingStarted();
    beginResetModel();
    rebuild();
    endResetModel();
    emit parsingFinished();
    m_moreOpening = -1;
}

QString CommentsModel::timeAgoText(const Comment* comment)
{
    return timeAgoText(comment, QDateTime::currentDateTimeUtc());
}

QString CommentsModel::timeAgoText(const Comment* comment, const QDateTime& nowUtc)
{
    const qint64 secs = comment->dtaCreate().secsTo(nowUtc) + Globals::instance().options()->serverTimeDifference();
    if (secs >= 86400 && secs <= 172799)
        return tr("1 day");
    if (secs >= 172800)
        return tr("%1 days").arg(secs / 86400);
    if (secs < 60)
        return secs <= 0 ? tr("just now") : tr("%1 sec").arg(secs);
    if (secs < 3600)
        return tr("%1 min").arg(secs / 60);
    return tr("%1 hr").arg(secs / 3600);
}

DelayedPixmap* CommentsModel::createFileThumbnail(QObject* parent, CommentFile* file)
{
    if (!file)
        return nullptr;
    auto* thumb = new DelayedPixmap(parent);
    const QWidget* window = Globals::instance().mainWindow();
    const double ratio = window ? window->devicePixelRatioF() : qApp->devicePixelRatio();
    const int side = UiMetrics::size(56);
    const int radius = UiMetrics::size(3);
    const QSize box(side, side);
    QPointer<CommentFile> source(file);
    QPointer<DelayedPixmap> target(thumb);
    connect(file, &EntityBase::dataUpdated, parent, [target, source, box, radius, ratio] {
        if (source && target)
            target->setPixmap(PixmapUtils::roundedPreview(source->previewPixmap(), box, box, radius,
                                                         PixmapUtils::AllCorners, ratio, Qt::white, false));
    });
    QPixmap picture = file->previewPixmap();
    bool noCache = false;
    if (picture.isNull()) {
        picture = QPixmap(file->mediumImageSize().isValid() && !file->mediumImageSize().isEmpty()
                              ? file->mediumImageSize()
                              : box);
        picture.fill(Qt::white);
        noCache = true;
    }
    thumb->setPixmap(PixmapUtils::roundedPreview(picture, box, box, radius, PixmapUtils::AllCorners, ratio,
                                                 Qt::white, noCache));
    return thumb;
}

#include "moc_CommentsModel.cpp"
