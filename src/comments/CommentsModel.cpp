#include "comments/CommentsModel.h"

#include "comments/CommentMarkup.h"
#include "comments/LinkDetector.h"
#include "comments/SafeTextDocument.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/Comment.h"
#include "entities/CommentFile.h"
#include "entities/EntityCollection.h"
#include "gallery/DelayedPixmap.h"
#include "kits/QGumboDocument.h"
#include "shell/MainWindow.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QGuiApplication>
#include <QTimer>

namespace {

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

// The element's class attribute is exactly `name`, or some element at or under it carries it.
bool hasClass(const QString& name, const QGumboNode& node)
{
    return node.attribute(QStringLiteral("class")) == name || !node.elementsByClassName(name).isEmpty();
}

// The comment's file named by "data-id" of the first element of class `name`.
CommentFile* findCommentFile(Comment* comment, const QString& name, const QGumboNode& node)
{
    const QList<QGumboNode> elements = node.elementsByClassName(name);
    if (elements.isEmpty())
        return nullptr;
    const int id = elements.first().attribute(QStringLiteral("data-id")).toInt();
    return qobject_cast<CommentFile*>(comment->files().byId(id));
}

// Markup of the written nodes, or empty when it shows nothing (a blank line).
QString visibleMarkup(const QList<QGumboNode>& nodes)
{
    const QString markup = CommentMarkup::write(nodes);
    if (CommentMarkup::hasVisibleContent(nodes))
        return markup;
    return CommentMarkup::isBlank(markup) ? QString() : markup;
}

// A media section's caption: the caption elements' markup, dropped when it shows nothing.
void readCaption(CommentItem& item, const QGumboNode& section, const QString& captionClass)
{
    const QList<QGumboNode> captions = section.elementsByClassName(captionClass);
    if (captions.isEmpty())
        return;
    item.hasCaption = true;
    // A caption whose end tag is missing shows what the parser recovered of it.
    item.html = visibleMarkup(captions);
    if (item.html.isEmpty())
        item.hasCaption = false;
    else
        Globals::instance().parseHyperlinks(item);
}

CommentItem sectionItem(Comment* comment, const QGumboNode& div, const QString& rowKey)
{
    CommentItem item(comment);
    item.rowKey = rowKey;
    item.dataUid = div.attribute(QStringLiteral("data-uid"));
    const QString outer = div.outerHtml();
    if (hasClass(QStringLiteral("bu-image-wrapper"), div)) {
        item.type = CommentItem::ImageRow;
    } else if (hasClass(QStringLiteral("bu-video-wrapper"), div)) {
        item.type = CommentItem::VideoRow;
    } else if (hasClass(QStringLiteral("bu-file"), div)) {
        CommentFile* file = findCommentFile(comment, QStringLiteral("bu-file"), div);
        item.type = file && file->isAudio() ? CommentItem::AudioRow : CommentItem::HtmlRow;
    } else {
        item.type = CommentItem::HtmlRow;
    }
    if (!div.attribute(QStringLiteral("contenteditable")).isEmpty() && outer.contains(QLatin1String("<hr />"))
        && SafeTextDocument::plainText(CommentMarkup::write(div)).isEmpty())
        item.type = CommentItem::RuleRow;

    switch (item.type) {
    case CommentItem::HtmlRow:
        // A section whose end tag is missing shows what the parser recovered of it.
        item.html = visibleMarkup({div});
        if (!item.html.isEmpty())
            Globals::instance().parseHyperlinks(item);
        break;
    case CommentItem::ImageRow:
        item.file = findCommentFile(comment, QStringLiteral("bu-image"), div);
        readCaption(item, div, QStringLiteral("bu-image-comment"));
        break;
    case CommentItem::VideoRow:
        item.file = findCommentFile(comment, QStringLiteral("bu-video"), div);
        readCaption(item, div, QStringLiteral("bu-video-comment"));
        break;
    case CommentItem::AudioRow:
        item.file = findCommentFile(comment, QStringLiteral("bu-file"), div);
        break;
    default:
        break;
    }
    return item;
}

void appendRow(QVector<CommentItem>& rows, CommentItem item)
{
    if (!rows.isEmpty() && rows.last().type == CommentItem::HtmlRow && item.type != CommentItem::HtmlRow)
        rows.last().lastInBlock = true;
    rows.append(std::move(item));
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
    connect(&LinkDetector::instance(), &LinkDetector::linked, this, &CommentsModel::onLinked);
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
    const std::vector<EntityBase*>& list = m_comments->list();
    if (list.empty())
        return;
    LinkDetector& detector = LinkDetector::instance();

    CommentItem first = makeItem(qobject_cast<Comment*>(list.front()), CommentItem::FirstRow);
    first.rowKey = rowKeyOf(nullptr, QStringLiteral("first"));
    m_rows.append(first);
    const Comment* previous = nullptr;
    for (EntityBase* entity : list) {
        auto* comment = qobject_cast<Comment*>(entity);
        if (!comment)
            continue;
        if (!previous || comment->idUser() != previous->idUser() || comment->depth() != previous->depth()) {
            CommentItem header = makeItem(comment, CommentItem::HeaderRow);
            header.rowKey = rowKeyOf(comment, QStringLiteral("header"));
            m_rows.append(header);
        }
        const QString text = comment->text();
        QString linked = text;
        if (comment->isActive() && text.size() <= CommentMarkup::kMaxCommentChars) {
            if (const std::optional<QString> known = detector.known(text)) {
                linked = *known;
            } else {
                m_awaitingLinks.insert(text, comment);
                detector.request(text);
            }
        }
        const QVector<CommentItem> rows = commentRows(comment, linked);
        m_spans.insert(comment, Span{m_rows.size(), rows.size()});
        m_rows += rows;
        previous = comment;
    }
    CommentItem last = makeItem(qobject_cast<Comment*>(list.back()), CommentItem::LastRow);
    last.rowKey = rowKeyOf(nullptr, QStringLiteral("last"));
    m_rows.append(last);
}

QVector<CommentItem> CommentsModel::commentRows(Comment* comment, const QString& linkedText)
{
    QVector<CommentItem> rows;
    const bool active = comment->isActive();
    if (active && linkedText.size() > CommentMarkup::kMaxCommentChars) {
        qWarning() << "CommentsModel: comment" << comment->id() << "of" << linkedText.size()
                   << "characters is too large to show";
        CommentItem item(comment);
        item.type = CommentItem::NoticeRow;
        item.html = noticeMarkup(CommentMarkup::tooLargeNotice(linkedText.size()).toHtmlEscaped());
        item.lastInBlock = true;
        item.rowKey = rowKeyOf(comment, QStringLiteral("0"));
        rows.append(item);
        return rows;
    }
    const QString text = active ? linkedText : tr("Comment deleted");
    const QGumboDocument document = QGumboDocument::parse(text);
    if (document.isFlattened())
        qInfo() << "CommentsModel: the markup of comment" << comment->id() << "is shown as text";
    const QList<QGumboNode> bodies = document.rootNode().elementsByTagName(QStringLiteral("body"));
    const QList<QGumboNode> content = bodies.isEmpty() ? QList<QGumboNode>() : bodies.first().childNodes();

    bool hasSections = false;
    for (const QGumboNode& node : content) {
        if (node.isElement() && node.tag() == QLatin1String("div")) {
            hasSections = true;
            break;
        }
    }

    if (!hasSections) {
        // A comment without sections is one row of its whole text.
        CommentItem item(comment);
        item.type = CommentItem::HtmlRow;
        item.html = CommentMarkup::write(content);
        if (comment->type() == Comment::kTypeSystem || !active) {
            item.type = CommentItem::NoticeRow;
            item.html = noticeMarkup(item.html);
        }
        item.lastInBlock = true;
        item.rowKey = rowKeyOf(comment, QStringLiteral("0"));
        // Its links open like those of any text row.
        if (item.type == CommentItem::HtmlRow)
            Globals::instance().parseHyperlinks(item);
        rows.append(item);
        return rows;
    }

    // Content between the sections (text written before a picture, other clients'
    // paragraphs) makes text rows of its own, in order; white space between sections none.
    QList<QGumboNode> between;
    const auto flushBetween = [&] {
        if (between.isEmpty())
            return;
        CommentItem item(comment);
        item.type = CommentItem::HtmlRow;
        item.rowKey = rowKeyOf(comment, QString::number(rows.size()));
        item.html = visibleMarkup(between);
        between.clear();
        if (item.html.isEmpty())
            return;
        Globals::instance().parseHyperlinks(item);
        appendRow(rows, item);
    };
    for (const QGumboNode& node : content) {
        if (!(node.isElement() && node.tag() == QLatin1String("div"))) {
            between.append(node);
            continue;
        }
        flushBetween();
        appendRow(rows, sectionItem(comment, node, rowKeyOf(comment, QString::number(rows.size()))));
    }
    flushBetween();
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
        const QVector<CommentItem> rows = commentRows(comment, result);
        if (rows.size() != span->count) {
            m_linkedLater.insert(comment, result);
            if (!m_applyQueued) {
                m_applyQueued = true;
                QTimer::singleShot(0, this, &CommentsModel::applyLinkedComments);
            }
            continue;
        }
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
    if (m_linkedLater.isEmpty())
        return;
    // The linked texts are cached now: building again takes them.
    emit parsingStarted();
    beginResetModel();
    rebuild();
    endResetModel();
    emit parsingFinished();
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
