#include "comments/CommentItemCacheDelegate.h"

#include "comments/CommentMarkup.h"

#include "comments/CommentAudioLabel.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentVideoLabel.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "comments/ComposerPlace.h"
#include "comments/DiscussionBudget.h"
#include "comments/SafeTextDocument.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/Utils.h"
#include "entities/Comment.h"
#include "entities/CommentFile.h"
#include "entities/User.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>
#include <QtMath>

namespace {
int s(int k)
{
    return UiMetrics::size(k);
}

constexpr QChar kReplyGlyph(0xE848);
constexpr QChar kEmptyStarGlyph(0xE814);
constexpr QChar kFilledStarGlyph(0xE811);

QPen linePen(const QColor& color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

CommentItem itemAt(const QModelIndex& index)
{
    return index.data(Qt::UserRole).value<CommentItem>();
}

int depthOf(const CommentItem& item)
{
    return item.comment ? item.comment->depth() : 1;
}

int currentUserId()
{
    Options* options = Globals::instance().options();
    return options ? options->user()->id() : -1;
}

// The rich text layout every piece of row text uses; the pictures it starts downloading are
// noted in `downloads`.
void prepareDocument(SafeTextDocument& doc, const QString& html, int width, const QFont& font,
                     QSet<QString>* downloads)
{
    doc.setDownloadLog(downloads);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    doc.setDefaultTextOption(option);
    doc.setDefaultFont(font);
    doc.setDocumentMargin(0.1);
    doc.setTextWidth(width);
    doc.setHtml(html);
}

void drawDocument(QPainter* p, QTextDocument& doc, const QPointF& at, const QRectF& clip)
{
    p->save();
    p->translate(at);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = QApplication::palette();
    context.clip = clip.translated(-at);
    doc.documentLayout()->draw(p, context);
    p->restore();
}

// A widget that floats over the list, which the rows place; one a layout places is left alone.
bool isFloating(QWidget* widget)
{
    QWidget* parent = widget->parentWidget();
    return !(parent && parent->layout() && parent->layout()->indexOf(widget) >= 0);
}
} // namespace

// Everything one paint of a row works with.
struct RowContext {
    RowContext(const QStyleOptionViewItem& option, const QModelIndex& index, const CommentItem& item, int rowCount)
        : option(option), index(index), item(item), i(index.row()), n(rowCount),
          g(option.rect, index.row(), rowCount, depthOf(item)), fm(option.fontMetrics)
    {
    }
    const QStyleOptionViewItem& option;
    QModelIndex index;
    CommentItem item;
    int i;
    int n;
    CommentRowGeometry g;
    QFontMetrics fm;
    CommentsView* view = nullptr;
    qreal dpr = 1.0;
    bool selected = false;
    bool starred = false;
    bool read = true;
    // What of the row the list shows; a row taller than two screens is painted only there.
    QRect exposed;
    bool direct = false;
};

CommentItemCacheDelegate::CommentItemCacheDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_heightsByContent(4 * 1024 * 1024), m_documents(1024),
      m_measureTimer(new QTimer(this))
{
    m_rowPixmaps.setMaxCost(32 * 1024 * 1024);
    m_media.setDownloadLog(&m_downloads);
    m_measureTimer->setSingleShot(true);
    m_measureTimer->setInterval(0);
    connect(m_measureTimer, &QTimer::timeout, this, &CommentItemCacheDelegate::measureEstimatedRows);
    connect(PictureArrivals::instance(), &PictureArrivals::arrived, this, &CommentItemCacheDelegate::onPictureArrived);
    ImageDownloader* downloader = Globals::instance().imageDownloader();
    connect(downloader, &ImageDownloader::urlFinished, this, [this, downloader](const QString& url) {
        // Rows drawn while their picture was on its way show now that it will not come.
        if (m_downloads.contains(url) && downloader->recentlyFailed(url))
            onPictureArrived(url);
    });
}

CommentItemCacheDelegate::~CommentItemCacheDelegate() = default;

ComposerPlace* CommentItemCacheDelegate::composer() const
{
    return m_composer ? m_composer : ComposerPlace::standard();
}

CommentsView* CommentItemCacheDelegate::view() const
{
    return qobject_cast<CommentsView*>(parent());
}

QPixmap CommentItemCacheDelegate::rowPicture(int row) const
{
    QPixmap* picture = m_rowPixmaps.object(row);
    return picture ? *picture : QPixmap();
}

void CommentItemCacheDelegate::setPictureBudget(qint64 bytes)
{
    m_fixedBudget = bytes;
    if (bytes > 0)
        m_rowPixmaps.setMaxCost(int(qMin<qint64>(bytes, INT_MAX)));
}

void CommentItemCacheDelegate::updateBudget(const CommentsView* view, qreal dpr) const
{
    if (m_fixedBudget > 0)
        return;
    // Three screens of the column: the rows in view and those just scrolled past or ahead.
    const qint64 screen = qint64((UiMetrics::discussionColumnWidth + 2 * s(10)) * dpr)
                          * qint64(view->viewport()->height() * dpr) * 4;
    const qint64 budget = qBound<qint64>(8 * 1024 * 1024, 3 * screen, 256 * 1024 * 1024);
    if (budget != m_rowPixmaps.maxCost())
        m_rowPixmaps.setMaxCost(int(budget));
}

// ---- Stores --------------------------------------------------------------------------------

void CommentItemCacheDelegate::invalidateRow(int row)
{
    m_rowPixmaps.remove(row);
    // A row still to be measured is measured in its turn, the list keeping its place. Laid out
    // now (a read mark changes every row of its comment), it would move the rows on screen by
    // what its estimate was off.
    if (m_estimated.contains(row)) {
        m_measureTimer->start();
        if (CommentsView* view = this->view())
            view->viewport()->update();
        return;
    }
    m_rowHeights.remove(row);
    // A list lays its rows out again only when told a size may have changed.
    CommentsView* view = this->view();
    if (view && view->model() && row >= 0 && row < view->model()->rowCount())
        emit sizeHintChanged(view->model()->index(row, 0));
}

void CommentItemCacheDelegate::updateComposerSpace(int statusHeight)
{
    ComposerPlace* place = composer();
    QWidget* widget = place->widget();
    CommentsView* view = this->view();
    QAbstractItemModel* model = view ? view->model() : nullptr;
    const int rows = model ? model->rowCount() : 0;
    const int row = place->replyRow();
    ComposerSpace space;
    // Under a comment's row only: the first and the last rows are the bar's and the composer's.
    if (widget && place->isReplyMode() && !place->isAtBottom() && row > 0 && row < rows - 1) {
        space.row = row;
        space.height = widget->height() + qMax(0, statusHeight);
    }
    if (space.row == m_composerSpace.row && space.height == m_composerSpace.height)
        return;
    const int old = m_composerSpace.row;
    m_composerSpace = space;
    // Heights and pictures stay: they are the rows' own, which the room does not change. One
    // layout of the list covers the row left and the row taken.
    const int changed = space.row >= 0 ? space.row : old;
    if (model && changed >= 0 && changed < rows)
        emit sizeHintChanged(model->index(changed, 0));
}

QRect CommentItemCacheDelegate::ownRect(const QRect& visualRect, int row) const
{
    QRect own = visualRect;
    own.setHeight(qMax(0, visualRect.height() - composerSpace(row)));
    return own;
}

void CommentItemCacheDelegate::onPictureArrived(const QString& url)
{
    // Text measured before its picture came is measured again, wherever it is cached: its rows
    // keep their height until then, and the arrivals of a turn are measured together.
    for (const QString& key : m_heightKeysAwaiting.take(url))
        m_heightsByContent.remove(key);
    for (int row : m_rowsAwaiting.take(url)) {
        m_rowPixmaps.remove(row);
        if (m_rowHeights.contains(row))
            m_estimated.insert(row);
    }
    if (!m_estimated.isEmpty())
        m_measureTimer->start();
    if (CommentsView* view = this->view())
        view->viewport()->update();
}

void CommentItemCacheDelegate::resetCaches()
{
    m_rowsAwaiting.clear();
    m_rowHeights.clear();
    m_estimated.clear();
    m_measuredNewest = false;
    m_rowPixmaps.clear();
    m_scaleFactor = -1;
    // The rows are built again for the same discussion (a comment came): its downloads go on,
    // and its laid-out texts serve the rows that still show them.
    m_media.deleteAll();
}

void CommentItemCacheDelegate::deleteMediaWidgets()
{
    m_media.deleteAll();
    discussionLeft();
}

void CommentItemCacheDelegate::discussionLeft()
{
    cancelDownloads();
    m_documents.clear();
}

void CommentItemCacheDelegate::cancelDownloads()
{
    if (m_downloads.isEmpty())
        return;
    const QStringList urls(m_downloads.cbegin(), m_downloads.cend());
    m_downloads.clear();
    if (ImageDownloader* downloader = Globals::instance().imageDownloader())
        downloader->cancel(urls);
}

// ---- Measuring -----------------------------------------------------------------------------

bool CommentItemCacheDelegate::mediaSize(int maxWidth, const CommentItem& item, QSize& size) const
{
    if (!item.file)
        return false;
    const QSize image = item.file->fileImageSize();
    if (image.width() <= 0 || image.height() <= 0 || maxWidth <= 0)
        return false;
    const double aspect = double(image.width()) / image.height();
    // The setting is read from disk; it changes only with a restart.
    if (m_scaleFactor < 0)
        m_scaleFactor = Settings::storedScaleFactor();
    const float scale = m_scaleFactor / 100.0f;
    const int sw = int(image.width() * scale);
    const int sh = int(image.height() * scale);
    const int minSide = UiMetrics::minMediaSide;
    QSize box;
    if (sw > sh) {
        if (sw > maxWidth)
            box = QSize(maxWidth, int(maxWidth / aspect));
        else if (minSide > sw)
            box = QSize(minSide, minSide);
        else
            box = QSize(sw, sh);
    } else {
        if (sw > maxWidth)
            box = QSize(maxWidth, int(maxWidth / aspect));
        else
            box = QSize(qMax(sw, minSide), sh);
    }
    // A picture far taller than wide would otherwise make a row of any height.
    const int maxHeight = qMax(1, int(kMaxMediaHeight * scale));
    if (box.height() > maxHeight) {
        const int width = int(double(box.width()) * maxHeight / box.height());
        box = QSize(qBound(1, qMax(width, qMin(minSide, maxWidth)), maxWidth), maxHeight);
    }
    size = QSize(qMax(1, box.width()), qMax(1, box.height()));
    return true;
}

int CommentItemCacheDelegate::textHeight(const QString& html, int cost, int width, const QFont& font, int row,
                                         bool* estimated) const
{
    const QString key = QString::number(width) + QLatin1Char('/') + font.key() + QLatin1Char('/') + html;
    const auto awaitFor = [&](const QStringList& urls) {
        for (const QString& url : urls) {
            m_heightKeysAwaiting[url].insert(key);
            m_rowsAwaiting[url].insert(row);
        }
    };
    if (int* known = m_heightsByContent.object(key)) {
        for (auto it = m_heightKeysAwaiting.cbegin(); it != m_heightKeysAwaiting.cend(); ++it) {
            if (it->contains(key))
                m_rowsAwaiting[it.key()].insert(row);
        }
        return *known;
    }
    if (estimated && !m_exactOnly && cost > kAlwaysMeasuredCost && m_turnCost + cost > kTurnCost) {
        *estimated = true;
        const QFontMetrics metrics(font);
        return DiscussionBudget::estimateHeight(html, width, metrics.lineSpacing(), metrics.averageCharWidth());
    }
    spend(cost);
    SafeTextDocument doc;
    // A list not shown (its discussion left, or not shown yet) fetches nothing; its rows wait
    // for their pictures, which come once they are painted.
    const CommentsView* view = this->view();
    doc.setFetching(view && view->isVisible());
    prepareDocument(doc, html, width, font, &m_downloads);
    const int height = int(doc.size().height());
    m_heightsByContent.insert(key, new int(height), key.size() + 16);
    awaitFor(doc.missingPictures());
    return height;
}

void CommentItemCacheDelegate::spend(int cost) const
{
    m_turnCost += cost;
    m_measuredCost += cost;
    m_busiestTurn = qMax(m_busiestTurn, m_turnCost);
    if (!m_turnEndQueued) {
        m_turnEndQueued = true;
        // The turn ends when the event loop comes back.
        QTimer::singleShot(0, this, [this] {
            m_turnEndQueued = false;
            m_turnCost = 0;
        });
    }
}

void CommentItemCacheDelegate::resumeMeasuring()
{
    if (!m_estimated.isEmpty())
        m_measureTimer->start();
}

int CommentItemCacheDelegate::lineTop(const QModelIndex& index, int position)
{
    CommentsView* view = this->view();
    if (!view || !index.isValid() || !index.model())
        return 0;
    const int row = index.row();
    const QStyleOptionViewItem option = view->baseOption();
    if (m_estimated.remove(row)) {
        m_rowHeights.remove(row);
        m_rowPixmaps.remove(row);
        m_exactOnly = true;
        sizeHint(option, index);
        m_exactOnly = false;
    }
    const CommentItem item = itemAt(index);
    if (item.type != CommentItem::HtmlRow || item.html.isEmpty())
        return 0;
    const QRect rect = view->visualRect(index);
    const CommentRowGeometry g(rect, row, index.model()->rowCount(), depthOf(item));
    SafeTextDocument own;
    SafeTextDocument* doc = rowDocument(row, item.html, g.contentRect.width(), option.font, own);
    const QTextBlock block = doc->findBlock(qBound(0, position, doc->characterCount() - 1));
    if (!block.isValid() || !block.layout())
        return g.contentRect.top() - rect.top();
    const QTextLine line = block.layout()->lineForTextPosition(position - block.position());
    const qreal top = doc->documentLayout()->blockBoundingRect(block).top() + (line.isValid() ? line.y() : 0);
    return g.contentRect.top() - rect.top() + int(top);
}

void CommentItemCacheDelegate::measureNewestFirst(const QStyleOptionViewItem& option,
                                                  const QAbstractItemModel* model) const
{
    m_measuredNewest = true;
    for (int row = model->rowCount() - 1; row >= 0; --row) {
        if (!m_rowHeights.contains(row))
            sizeHint(option, model->index(row, 0));
    }
}

void CommentItemCacheDelegate::measureEstimatedRows()
{
    m_turnCost = 0;
    CommentsView* view = this->view();
    QAbstractItemModel* model = view ? view->model() : nullptr;
    // A list not shown measures nothing (its pictures would be asked for again); it goes on when
    // shown.
    if (!model || m_estimated.isEmpty() || !view->isVisible())
        return;
    const int n = model->rowCount();
    // The rows on screen first, then the nearest to them.
    const QRect vp = view->viewport()->rect();
    const QModelIndex top = view->indexAt(QPoint(vp.center().x(), vp.top()));
    const QModelIndex bottom = view->indexAt(QPoint(vp.center().x(), vp.bottom()));
    const int first = top.isValid() ? top.row() : 0;
    const int last = bottom.isValid() ? bottom.row() : n - 1;
    QList<int> rows(m_estimated.cbegin(), m_estimated.cend());
    const auto distance = [first, last](int row) { return row < first ? first - row : row > last ? row - last : 0; };
    std::sort(rows.begin(), rows.end(), [&](int a, int b) {
        return distance(a) != distance(b) ? distance(a) < distance(b) : a > b;
    });
    const QStyleOptionViewItem option = view->baseOption();
    bool changed = false;
    int measured = 0;
    m_exactOnly = true;
    for (int row : qAsConst(rows)) {
        if (row >= n) {
            m_estimated.remove(row);
            continue;
        }
        const QModelIndex index = model->index(row, 0);
        if (measured > 0 && m_turnCost + itemAt(index).cost > kTurnCost)
            break;
        m_estimated.remove(row);
        const int before = m_rowHeights.value(row, -1);
        m_rowHeights.remove(row);
        sizeHint(option, index);
        if (m_rowHeights.value(row, -1) != before) {
            changed = true;
            m_rowPixmaps.remove(row);
        }
        ++measured;
    }
    m_exactOnly = false;
    if (changed)
        view->layoutRowsKeepingPlace();
    if (!m_estimated.isEmpty())
        m_measureTimer->start();
}

QSize CommentItemCacheDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || !index.model())
        return QSize(UiMetrics::discussionColumnWidth, 0);
    if (!m_measuredNewest && !m_exactOnly)
        measureNewestFirst(option, index.model());
    const CommentItem item = itemAt(index);
    const int i = index.row();
    const int n = index.model()->rowCount();
    // Text and media are measured at the width they are drawn at: laid out narrower, a long text
    // wraps into more lines than it shows and leaves a blank band under it.
    const int w = CommentRowGeometry::contentWidthFor(depthOf(item));
    int h = 0;
    bool estimated = false;
    switch (item.type) {
    case CommentItem::HeaderRow:
        h = s(10) + UiMetrics::avatarSize.height();
        break;
    case CommentItem::NoticeRow:
    case CommentItem::HtmlRow:
    case CommentItem::EditedRow: {
        if (item.type == CommentItem::NoticeRow)
            h = s(10);
        auto it = m_rowHeights.constFind(i);
        if (it != m_rowHeights.constEnd()) {
            h += *it;
        } else {
            const int t = textHeight(item.html, item.cost, w, option.font, i, &estimated);
            m_rowHeights.insert(i, t);
            h += t;
        }
        break;
    }
    case CommentItem::ImageRow:
    case CommentItem::VideoRow: {
        auto it = m_rowHeights.constFind(i);
        QSize box;
        if (it != m_rowHeights.constEnd()) {
            h += *it;
        } else if (mediaSize(w, item, box)) {
            h += box.height();
            if (item.hasCaption) {
                // The caption is drawn size(20) in from the left and size(10) from the right.
                const int captionWidth = (item.type == CommentItem::ImageRow ? w : box.width()) - s(30);
                h += textHeight(item.html, item.cost, qMax(1, captionWidth), option.font, i, &estimated) + s(20);
            }
            m_rowHeights.insert(i, h);
        }
        break;
    }
    case CommentItem::AudioRow:
        h += m_media.audioHeight();
        break;
    case CommentItem::LastRow: {
        ComposerPlace* place = composer();
        if (!place->isReplyMode() || place->isAtBottom()) {
            QWidget* widget = place->widget();
            h += widget ? widget->height() : 0;
        } else {
            h += s(180);
        }
        break;
    }
    case CommentItem::FirstRow:
        if (i == 0) {
            QWidget* bar = Globals::instance().commentsControlBarWidget();
            h += bar ? bar->height() : 0;
        }
        break;
    case CommentItem::RuleRow:
        h = s(12);
        break;
    default:
        break;
    }
    if (i == 1 || i == n - 1)
        h += s(30);
    if (i == n - 2)
        h += s(20);
    if (h != 0 && (item.type != CommentItem::HtmlRow || item.lastInBlock))
        h += s(10);
    h += composerSpace(i);
    if (estimated) {
        m_estimated.insert(i);
        m_measureTimer->start();
    }
    return QSize(UiMetrics::discussionColumnWidth, h);
}

// ---- Painting: frame -----------------------------------------------------------------------

void CommentItemCacheDelegate::paint(QPainter* painter, const QStyleOptionViewItem& rowOption,
                                     const QModelIndex& index) const
{
    CommentsView* view = this->view();
    if (!view || !index.isValid() || !index.model())
        return;
    // The room under a replied row is the composer's: the row paints in its own rectangle.
    QStyleOptionViewItem option(rowOption);
    option.rect = ownRect(rowOption.rect, index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    RowContext c(option, index, itemAt(index), index.model()->rowCount());
    c.view = view;
    c.dpr = painter->device()->devicePixelRatioF();
    updateBudget(view, c.dpr);
    CommentItem prev;
    if (c.i > 1)
        prev = itemAt(index.sibling(c.i - 1, index.column()));
    bool newAuthor = true;
    if (c.i > 1 && prev.comment)
        newAuthor = !c.item.comment || prev.comment->idUser() != c.item.comment->idUser();
    c.selected = (view->isSelecting() || view->isSelectionFinished()) && view->selectionStart() != view->selectionEnd()
                 && view->firstSelectedRow() <= c.i && c.i <= view->lastSelectedRow();
    c.starred = c.item.comment && c.item.comment->isSectionStarred(c.item.dataUid);
    c.read = !c.item.comment || c.item.comment->isRead();
    c.exposed = option.rect.intersected(view->viewport()->rect());
    c.direct = option.rect.height() > 2 * qMax(1, view->viewport()->height());
    const int type = c.item.type;

    painter->setPen(Qt::white);
    painter->setBrush(Qt::transparent);
    if (c.i != 1) {
        if (!c.read && type != CommentItem::LastRow && type != CommentItem::FirstRow)
            painter->fillRect(option.rect, QColor(0x69a2ef));
        if (c.starred)
            painter->fillRect(option.rect, Qt::yellow);
    }

    paintContent(c, painter);

    const int depth = c.g.depth;
    if (c.i != c.n - 1 && depth > 1) {
        painter->save();
        painter->setPen(linePen(Qt::lightGray, s(1)));
        for (int j = 1; j <= depth - 1; ++j) {
            const qreal x = c.g.contentRect.left() - (s(25) * j + 0.5);
            painter->drawLine(QPointF(x, c.g.contentRect.top()), QPointF(x, c.g.contentRect.bottom()));
        }
        painter->restore();
    }

    if (type != CommentItem::FirstRow && (newAuthor || prev.comment != c.item.comment) && c.item.comment) {
        const int d = c.i == 1 ? s(30) : 0;
        const QRect area(QPoint(c.g.columnRect.left(), c.g.columnRect.top() + d),
                         QPoint(c.g.columnRect.right(), c.g.columnRect.bottom() + d));
        drawReadTicks(option.fontMetrics, c.item, painter, area);
    }

    if (!view->isWheelScrolling())
        paintHoverTools(c, painter);
    placeComposer(c, painter);
    painter->restore();
}

void CommentItemCacheDelegate::paintCard(const RowContext& c, QPainter* p, const QRect& within) const
{
    const bool noCard = c.i == 0;
    if (noCard)
        return;
    const bool topCap = c.i == 1;
    const bool bottomCap = c.i == c.n - 1;
    const int r = s(1) + s(3);
    const QRect& col = c.g.columnRect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(Qt::white);
    QPainterPath path;
    int top = col.top() - s(10);
    int bottom = col.bottom() + s(10);
    bool separator = false;
    if (bottomCap) {
        ComposerPlace* place = composer();
        int extra = 0;
        if (!place->isReplyMode() || place->isAtBottom()) {
            const int base = UiMetrics::basePixelSize;
            extra = place->frameHeight() + (base >= 18 ? -1 : base == 17 ? -2 : -4);
            separator = true;
        }
        // Whole pixels across, as the middle rows, so the card's edges run straight on.
        const qreal left = col.left();
        const qreal right = col.right() + 1;
        const qreal yt = col.top() - 0.5;
        const qreal yb = col.top() + extra - 1 - 0.5;
        path.moveTo(left, yt);
        path.lineTo(left, yb + r);
        path.quadTo(left, yb + 2 * r, left + r, yb + 2 * r);
        path.lineTo(right - r, yb + 2 * r);
        path.quadTo(right, yb + 2 * r, right, yb + r);
        path.lineTo(right, yt);
        path.closeSubpath();
        top = col.top() - s(10);
        bottom = int(yb + 2 * r);
    } else if (topCap) {
        const qreal left = col.left();
        const qreal right = col.right() + 1;
        const qreal yt = col.top() + s(10) + 0.5;
        const qreal yb = col.bottom() + s(2) + s(10) + 0.5;
        path.moveTo(left, yb);
        path.lineTo(left, yt + r);
        path.quadTo(left, yt, left + r, yt);
        path.lineTo(right - r, yt);
        path.quadTo(right, yt, right, yt + r);
        path.lineTo(right, yb);
        path.closeSubpath();
        top = col.top() + s(10);
    } else {
        path.addRect(QRectF(QPointF(col.left(), col.top() - s(10)), QPointF(col.right() + 1, col.bottom() + s(10) + 1)));
    }
    m_shadow.paint(p, col.left(), col.width(), top, bottom, topCap && !bottomCap, bottomCap, r, c.dpr, within);
    p->drawPath(path);
    if (separator) {
        p->setPen(QPen(QColor(0xdedede), 0));
        const qreal y = col.top() + s(10) - 0.5;
        p->drawLine(QPointF(col.left() + s(40) + 0.5, y), QPointF(col.right() - s(40) + 0.5, y));
    }
    const int type = c.item.type;
    if (!topCap && !c.read && type != CommentItem::LastRow && type != CommentItem::FirstRow)
        p->fillRect(col, QColor(0xe1edfd));
    if (c.starred) {
        p->fillRect(col, QColor(0xfafad2));
        QFont font = c.option.font;
        font.setFamily(QStringLiteral("Fontello"));
        font.setPixelSize(s(15));
        p->setFont(font);
        p->setPen(QColor(0xc44512));
        p->drawText(c.g.starButtonRect(c.fm), Qt::AlignCenter, QString(kFilledStarGlyph));
    }
    p->restore();
}

void CommentItemCacheDelegate::drawReadTicks(const QFontMetrics& fm, const CommentItem& item, QPainter* painter,
                                             const QRect& area) const
{
    painter->save();
    QFont font = painter->font();
    font.setPixelSize(s(10));
    painter->setFont(font);
    const QString text = CommentsModel::timeAgoText(item.comment);
    const int tickWidth = s(17);
    painter->setPen(Qt::gray);
    const int lineHeight = item.type == CommentItem::HeaderRow ? UiMetrics::avatarSize.height() : fm.height();
    const QRect b = painter->fontMetrics().boundingRect(text);
    const int right = area.right() - s(30);
    const int x = right - (b.right() - b.left()) - tickWidth - s(5);
    painter->drawText(QRectF(x, area.top(), right - x + 1, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
    if (item.comment->idUser() == currentUserId()) {
        const QString icon = item.comment->seenByCount() > 0 ? QStringLiteral(":/assets/images/double-tick.svg")
                                                             : QStringLiteral(":/assets/images/tick.svg");
        const int tickHeight = tickWidth * 138 / 229;
        const qreal dpr = painter->device()->devicePixelRatioF();
        const QPixmap tick = PixmapUtils::svgIcon(icon, QSize(tickWidth, tickHeight), false, dpr);
        painter->drawPixmap(QRectF(right - tickWidth + 1, area.top() + (lineHeight - tickHeight) / 2, tickWidth,
                                   tickHeight),
                            tick, QRectF(QPointF(0, 0), QSizeF(tick.size())));
    }
    painter->restore();
}

void CommentItemCacheDelegate::paintHoverTools(const RowContext& c, QPainter* painter) const
{
    const int type = c.item.type;
    if (m_hoveredIndex.row() != c.i || !m_hoveredIndex.isValid() || !c.item.comment)
        return;
    if (c.item.comment->idUser() == currentUserId())
        return;
    if (type == CommentItem::HtmlRow && c.item.html.isEmpty())
        return;
    if (type == CommentItem::HeaderRow || type == CommentItem::NoticeRow || type == CommentItem::LastRow
        || type == CommentItem::FirstRow || type == CommentItem::EditedRow)
        return;
    const QRect& content = c.g.contentRect;
    painter->save();
    const int side = c.option.fontMetrics.height() + s(10);
    painter->setPen(linePen(QColor(0x69a2ef), s(2)));
    const qreal x = content.left() - (s(25) / 2 + s(8) + (s(2) % 2 ? 0.5 : 0.0));
    const int span = content.bottom() - content.top();
    const qreal y1 = side > span ? content.top() - (side - span) : content.top();
    painter->drawLine(QPointF(x, y1), QPointF(x, content.bottom()));

    const QRect reply = c.g.replyButtonRect(c.option.fontMetrics);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_replyHovered ? QColor(0xe0e0e0) : QColor(0xececec));
    painter->drawRoundedRect(reply, s(3), s(3));
    QFont font = painter->font();
    font.setFamily(QStringLiteral("Fontello"));
    font.setPixelSize(s(20));
    painter->setFont(font);
    painter->setPen(QColor(Qt::black));
    painter->drawText(reply, Qt::AlignCenter, QString(kReplyGlyph));

    if (!composer()->isReplyMode())
        composer()->setReplyRow(c.i);

    font.setPixelSize(s(15));
    painter->setFont(font);
    const QRect star = c.g.starButtonRect(c.option.fontMetrics);
    if (!c.starred || m_starHovered) {
        if (m_starHovered) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(QColor(0xe9e9e9));
            painter->drawEllipse(star);
            painter->setPen(QColor(0xc44512));
        } else {
            painter->setPen(Qt::gray);
        }
        painter->drawText(star, Qt::AlignCenter, QString(c.starred ? kFilledStarGlyph : kEmptyStarGlyph));
    }
    painter->restore();
}

void CommentItemCacheDelegate::placeComposer(const RowContext& c, QPainter* painter) const
{
    ComposerPlace* place = composer();
    const QString typing = place->typingText();
    if (c.i == c.n - 2 && !typing.isEmpty()) {
        painter->save();
        QFont font = painter->font();
        font.setPixelSize(s(12));
        font.setItalic(true);
        painter->setFont(font);
        painter->setPen(Qt::darkGray);
        // A long name is cut in its middle, so the notice ends in "typing..." inside the column.
        const int x = c.g.columnRect.left() + s(50);
        const QString shown = painter->fontMetrics().elidedText(typing, Qt::ElideMiddle,
                                                                std::max(s(40), c.g.columnRect.right() - s(50) - x));
        painter->drawText(QPoint(x, c.g.columnRect.bottom() - s(2)), shown);
        painter->restore();
    }
    QWidget* widget = place->widget();
    if (!widget || !isFloating(widget))
        return;
    QWidget* viewport = c.view->viewport();
    const QRect vp = viewport->rect();
    const QRect w = widget->geometry();
    const int x = (vp.left() + vp.right()) / 2 - (w.right() - w.left()) / 2;
    int y = 0;
    if (!place->isReplyMode() || place->isAtBottom()) {
        if (c.item.type != CommentItem::LastRow || c.i != c.n - 1)
            return;
        y = c.g.columnRect.top() + s(10);
    } else {
        // The top of the room kept under the replied row.
        const int row = place->replyRow();
        y = ownRect(c.view->visualRect(c.index.model()->index(row, 0)), row).bottom() + 1;
    }
    QPoint target(x, y);
    if (widget->parentWidget() && widget->parentWidget() != viewport)
        target = widget->parentWidget()->mapFromGlobal(viewport->mapToGlobal(target));
    if (widget->pos() != target)
        widget->move(target);
}

// ---- Painting: content ---------------------------------------------------------------------

void CommentItemCacheDelegate::paintRowPicture(const RowContext& c, QPainter* painter,
                                               const std::function<bool(QPainter*, const QRect&)>& content) const
{
    const QRect& target = c.g.pixmapRect;
    if (c.direct) {
        // Too tall to keep: card and content straight onto the list, only where exposed.
        const QRect within = target.intersected(c.exposed);
        if (within.isEmpty())
            return;
        painter->save();
        painter->setClipRect(within, Qt::IntersectClip);
        paintCard(c, painter, within);
        content(painter, within);
        painter->restore();
        return;
    }
    if (QPixmap* stored = m_rowPixmaps.object(c.i)) {
        // Kept for another screen's pixel ratio: made again.
        if (qFuzzyCompare(stored->devicePixelRatioF(), c.dpr)) {
            painter->drawPixmap(target.topLeft(), *stored);
            return;
        }
        m_rowPixmaps.remove(c.i);
    }
    auto* picture = new QPixmap(qRound(target.width() * c.dpr), qRound(target.height() * c.dpr));
    picture->setDevicePixelRatio(c.dpr);
    picture->fill(Qt::transparent);
    bool complete = true;
    {
        QPainter p(picture);
        p.setRenderHints(painter->renderHints());
        p.setFont(painter->font());
        p.setBrush(painter->brush());
        p.translate(-target.left(), -target.top());
        paintCard(c, &p, target);
        complete = content(&p, target);
    }
    painter->drawPixmap(target.topLeft(), *picture);
    const qint64 bytes = qint64(picture->width()) * picture->height() * 4;
    if (complete && bytes <= m_rowPixmaps.maxCost())
        m_rowPixmaps.insert(c.i, picture, int(bytes));
    else
        delete picture;
}

bool CommentItemCacheDelegate::paintRichText(QPainter* p, const QString& html, const QPoint& at, int width,
                                             int height, const QFont& font, const QRect& within, int row,
                                             int shownRow) const
{
    if (width <= 0 || height <= 0)
        return false;
    QRectF clip = QRectF(at, QSizeF(width, height)).intersected(within);
    SafeTextDocument own;
    SafeTextDocument* doc = rowDocument(row, html, width, font, own);
    drawDocument(p, *doc, at, clip);
    // Drawn without pictures still on their way: the row is drawn again, and measured again,
    // when each arrives. A picture whose size was known may be asked for only now, by the
    // drawing.
    const QStringList missing = doc->missingPictures();
    for (const QString& url : missing)
        m_rowsAwaiting[url].insert(shownRow);
    return missing.isEmpty();
}

SafeTextDocument* CommentItemCacheDelegate::rowDocument(int row, const QString& html, int width, const QFont& font,
                                                        SafeTextDocument& own) const
{
    SafeTextDocument* kept = row >= 0 ? m_documents.object(html) : nullptr;
    if (kept && kept->textWidth() == width && kept->defaultFont() == font)
        return kept;
    if (row < 0) {
        prepareDocument(own, html, width, font, &m_downloads);
        return &own;
    }
    auto* doc = new SafeTextDocument;
    prepareDocument(*doc, html, width, font, &m_downloads);
    // Counted in KB of markup; one too large for the budget is not kept (QCache deletes it).
    const int cost = 1 + html.size() / 1024;
    if (cost > m_documents.maxCost()) {
        prepareDocument(own, html, width, font, &m_downloads);
        delete doc;
        return &own;
    }
    m_documents.insert(html, doc, cost);
    return doc;
}

void CommentItemCacheDelegate::paintContent(const RowContext& c, QPainter* painter) const
{
    const QRect& content = c.g.contentRect;
    const CommentItem& item = c.item;
    // One line of the row's text, unwrapped, cut at the right edge.
    auto paintPlainRow = [&](const QFont& font, const QColor& colour) {
        paintRowPicture(c, painter, [&](QPainter* p, const QRect&) {
            p->setFont(font);
            p->setPen(colour);
            p->drawText(QRect(QPoint(content.left(), content.top() + s(10)), content.bottomRight()), 0,
                        SafeTextDocument::plainText(item.html));
            return true;
        });
    };
    switch (item.type) {
    case CommentItem::HeaderRow:
        paintRowPicture(c, painter, [&](QPainter* p, const QRect&) {
            const QSize a(qRound(UiMetrics::avatarSize.width() * c.dpr), qRound(UiMetrics::avatarSize.height() * c.dpr));
            QPixmap avatar;
            if (item.comment && !item.comment->avatarPixmap().isNull())
                avatar = PixmapUtils::roundLogo(item.comment->avatarPixmap(), a, false);
            else
                avatar = PixmapUtils::nameLogo(item.comment ? item.comment->authorName() : QString(), Qt::white,
                                               QColor(0xed874f), a, false, false, 0, QStringLiteral("Sans Serif"));
            avatar.setDevicePixelRatio(c.dpr);
            p->drawPixmap(content.left(), content.top() + s(10), avatar);
            const int x = content.left() + int(avatar.width() / c.dpr) + s(10);
            // Other people's names: one line beside the avatar, clear of the age on the right.
            const QString name = item.comment ? p->fontMetrics().elidedText(oneLine(item.comment->authorName()),
                                                                            Qt::ElideRight,
                                                                            std::max(s(40), content.right() - s(130) - x))
                                              : QString();
            const QRect b = p->fontMetrics().boundingRect(QRect(0, 0, 100, 100), 0, name);
            p->setPen(QColor(0x1660a1));
            p->drawText(QRectF(x, content.top() + s(10) - s(2), b.right() - b.left() + 1,
                               UiMetrics::avatarSize.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, name);
            return true;
        });
        break;
    case CommentItem::HtmlRow:
        paintRowPicture(c, painter, [&](QPainter* p, const QRect& within) {
            return paintRichText(p, item.html, content.topLeft(), content.width(), content.height(), painter->font(),
                                 within, c.i, c.i);
        });
        if (c.selected)
            paintSelection(c.view, painter, item, c.i, content);
        break;
    case CommentItem::ImageRow:
        paintImage(c, painter);
        break;
    case CommentItem::VideoRow:
        paintVideo(c, painter);
        break;
    case CommentItem::AudioRow:
        paintAudio(c, painter);
        break;
    case CommentItem::NoticeRow: {
        QFont font = painter->font();
        font.setItalic(true);
        font.setPixelSize(qMax(1, QFontInfo(painter->font()).pixelSize() * 7 / 8));
        if (!item.opensMore) {
            paintPlainRow(font, Qt::darkGreen);
            break;
        }
        // The notice, and under it what a click on it does, drawn as a link.
        paintRowPicture(c, painter, [&](QPainter* p, const QRect&) {
            const QString text = SafeTextDocument::plainText(item.html);
            const int split = text.lastIndexOf(QLatin1Char('\n'));
            const QRect area(QPoint(content.left(), content.top() + s(10)), content.bottomRight());
            p->setFont(font);
            p->setPen(Qt::darkGreen);
            p->drawText(area, 0, text.left(split));
            QFont action = font;
            action.setItalic(false);
            action.setUnderline(true);
            p->setFont(action);
            p->setPen(QColor(0x1660a1));
            p->drawText(area.adjusted(0, QFontMetrics(font).lineSpacing(), 0, 0), 0, text.mid(split + 1));
            return true;
        });
        break;
    }
    case CommentItem::RuleRow:
        paintRowPicture(c, painter, [&](QPainter* p, const QRect&) {
            p->setPen(Qt::lightGray);
            const int m = (content.top() + content.bottom()) / 2;
            p->drawLine(content.left(), m, content.right(), m);
            return true;
        });
        break;
    case CommentItem::EditedRow: {
        QFont font = painter->font();
        font.setPixelSize(s(10));
        paintPlainRow(font, Qt::gray);
        break;
    }
    case CommentItem::FirstRow:
        if (QWidget* bar = Globals::instance().commentsControlBarWidget()) {
            if (c.i == 0 && isFloating(bar)) {
                QWidget* viewport = c.view->viewport();
                const QRect vp = viewport->rect();
                const QRect b = bar->geometry();
                QPoint target((vp.left() + vp.right()) / 2 - (b.right() - b.left()) / 2, c.g.columnRect.top() + s(10));
                if (bar->parentWidget() && bar->parentWidget() != viewport)
                    target = bar->parentWidget()->mapFromGlobal(viewport->mapToGlobal(target));
                if (bar->pos() != target)
                    bar->move(target);
            }
        }
        break;
    case CommentItem::LastRow:
        paintLastRow(c, painter);
        break;
    default:
        break;
    }
}

void CommentItemCacheDelegate::paintLastRow(const RowContext& c, QPainter* painter) const
{
    if (QPixmap* stored = m_rowPixmaps.object(c.i)) {
        if (qRound(stored->height() / stored->devicePixelRatio()) == c.option.rect.height()
            && qFuzzyCompare(stored->devicePixelRatio(), c.dpr)) {
            painter->drawPixmap(c.g.pixmapRect.topLeft(), *stored);
            return;
        }
        m_rowPixmaps.remove(c.i);
    }
    paintRowPicture(c, painter, [](QPainter*, const QRect&) { return true; });
}

void CommentItemCacheDelegate::paintImage(const RowContext& c, QPainter* painter) const
{
    const CommentItem& item = c.item;
    const QRect& content = c.g.contentRect;
    QSize box;
    if (!item.file || !mediaSize(c.g.contentRect.width(), item, box))
        return;
    const int r = s(1) + s(3);
    const int corners = item.hasCaption ? 3 : 15;
    auto captionSelection = [&] {
        if (!c.selected || !item.hasCaption || !item.file)
            return;
        const int p = qRound(item.file->previewPixmap().height() / qMax(1.0, item.file->previewPixmap().devicePixelRatioF()));
        paintSelection(c.view, painter, item, c.i,
                       QRect(QPoint(content.left() + s(20), content.top() + p - 1 + s(10)),
                             QPoint(content.right() - s(10), content.bottom() - s(15))));
    };
    QPixmap* stored = c.direct ? nullptr : m_rowPixmaps.object(c.i);
    if (stored && qFuzzyCompare(stored->devicePixelRatioF(), c.dpr)) {
        painter->drawPixmap(c.g.pixmapRect.topLeft(), *stored);
        captionSelection();
        return;
    }
    QPixmap source = item.file->previewPixmap();
    ImageDownloader* downloader = Globals::instance().imageDownloader();
    const QString url = item.file->mediumUrl();
    // A picture that failed or was refused is not asked for again at each paint: the box stands
    // empty, as while the picture waits, so the reader sees that a picture is there.
    if (source.isNull() && downloader && !downloader->isQueued(url) && !downloader->recentlyFailed(url)) {
        QPointer<CommentFile> file(item.file);
        auto rounded = [box, corners](const QPixmap& picture) {
            return PixmapUtils::roundedPreview(picture, box, box, s(3), corners, 1.0, Qt::black);
        };
        // Decoded at the size shown, never whole.
        const QPixmap result = downloader->getFitted(url, box, [file, rounded](const QPixmap& picture) {
            if (file && !picture.isNull())
                file->setPreviewPixmap(rounded(picture));
        });
        if (result.isNull())
            m_downloads.insert(url);
        if (result.isNull() && !downloader->recentlyFailed(url)) {
            // Not downloaded yet: the card only; the preview's arrival invalidates the row, as
            // does a failure.
            const QRect within = c.g.pixmapRect.intersected(c.exposed);
            painter->save();
            painter->setClipRect(within, Qt::IntersectClip);
            paintCard(c, painter, within);
            painter->restore();
            return;
        }
        if (!result.isNull()) {
            item.file->setPreviewPixmap(rounded(result));
            source = result;
        }
    }
    const QPixmap rounded = source.isNull() ? QPixmap() : PixmapUtils::roundedPreview(source, box, box, s(3), corners, 1.0, Qt::black);
    const bool haveSource = !source.isNull();
    // Until the preview exists the row is drawn from nothing and not kept.
    const int roundedHeight = haveSource ? qRound(rounded.height() / rounded.devicePixelRatioF()) : box.height();
    const int roundedWidth = haveSource ? qRound(rounded.width() / rounded.devicePixelRatioF()) : box.width();
    paintRowPicture(c, painter, [&](QPainter* p, const QRect& within) {
        QPainterPath clip;
        const QRectF clipRect(content.left() + s(1), content.top() + s(1),
                              (content.right() - s(1)) - (content.left() + s(1)) + 1,
                              (content.bottom() - s(15) - s(1)) - (content.top() + s(1)) + 1);
        clip.addRoundedRect(clipRect, r, r);
        p->save();
        p->setClipPath(clip, Qt::IntersectClip);
        p->fillRect(QRect(QPoint(content.left(), content.top()), QPoint(content.right(), content.top() + roundedHeight - 1)),
                    QColor(SafeTextDocument::kEmptyPictureColor));
        if (haveSource) {
            const int x = (content.left() + content.right()) / 2 - (roundedWidth - 1) / 2;
            p->drawPixmap(QRect(x, content.top(), roundedWidth, roundedHeight), rounded);
        }
        bool complete = haveSource;
        if (item.hasCaption) {
            p->fillRect(QRect(QPoint(content.left(), content.top() + roundedHeight - 1),
                              QPoint(content.right(), content.bottom() - s(15))),
                        QColor(0xfbfbfb));
            const QPoint at(content.left() + s(20), content.top() + roundedHeight - 1 + s(10));
            const int width = content.right() - (at.x() + s(10)) + 1;
            const int height = (content.bottom() - s(15)) - at.y() + 1;
            if (!paintRichText(p, item.html, at, width, height, painter->font(), within, -1, c.i))
                complete = false;
        }
        p->setPen(linePen(QColor(0xdedede), 2));
        p->setBrush(Qt::NoBrush);
        p->drawPath(clip);
        p->restore();
        return complete;
    });
    captionSelection();
}

void CommentItemCacheDelegate::paintVideo(const RowContext& c, QPainter* painter) const
{
    const CommentItem& item = c.item;
    const QRect& content = c.g.contentRect;
    QSize box;
    if (!item.file || !mediaSize(c.g.contentRect.width(), item, box)) {
        const QRect within = c.g.pixmapRect.intersected(c.exposed);
        painter->save();
        painter->setClipRect(within, Qt::IntersectClip);
        paintCard(c, painter, within);
        painter->restore();
        return;
    }
    const int r = s(1) + s(3);
    const int corners = item.hasCaption ? 3 : 15;
    bool created = false;
    CommentVideoLabel* label = m_media.videoFor(item, c.view->viewport(), box, r, corners, c.dpr, &created);
    // The row's picture was made without its player.
    if (created)
        m_rowPixmaps.remove(c.i);
    const int x1 = (content.left() + content.right()) / 2 - (box.width() - 1) / 2;
    const int x2 = x1 + box.width() - 1;
    const int y1 = content.top();
    const int y2 = content.top() + box.height() - 2;
    const QRect geometry(QPoint(x1 + s(1), y1 + s(1)), QPoint(x2 + s(1), y2 + s(1)));
    if (label->geometry() != geometry)
        label->setGeometry(geometry);
    paintRowPicture(c, painter, [&](QPainter* p, const QRect& within) {
        QPainterPath clip;
        if (!item.hasCaption) {
            clip.addRoundedRect(QRectF(x1 + s(1), y1 + s(1), box.width() - 2 * s(1), box.height() - 1), r, r);
        } else {
            clip.addRoundedRect(QRectF(x1 + s(1), y1 + s(1), box.width() - 2 * s(1),
                                       (content.bottom() - s(15) + 1) - (y1 + 2 * s(1))),
                                r, r);
        }
        p->save();
        p->setClipPath(clip, Qt::IntersectClip);
        bool complete = true;
        if (item.hasCaption) {
            p->fillRect(QRect(QPoint(x1, y2), QPoint(x2, content.bottom() - s(15))), QColor(0xfbfbfb));
            complete = paintRichText(p, item.html, QPoint(x1 + s(20), y2 + s(10)), x2 - (x1 + s(20) + s(10)) + 1,
                                     (content.bottom() - s(15)) - (y2 + s(10)) + 1, painter->font(), within, -1, c.i);
        }
        p->setPen(linePen(QColor(0xdedede), 2));
        p->setBrush(Qt::NoBrush);
        p->drawPath(clip);
        p->restore();
        return complete;
    });
    if (item.hasCaption && c.selected)
        paintSelection(c.view, painter, item, c.i,
                       QRect(QPoint(x1 + s(20), y2 + s(10)), QPoint(x2 - s(10), content.bottom() - s(15))));
}

void CommentItemCacheDelegate::paintAudio(const RowContext& c, QPainter* painter) const
{
    QWidget* label = m_media.audioFor(c.item, c.view->viewport());
    const QRect geometry(c.g.contentRect.topLeft(), label->sizeHint());
    if (label->geometry() != geometry)
        label->setGeometry(geometry);
    paintRowPicture(c, painter, [](QPainter*, const QRect&) { return true; });
}

void CommentItemCacheDelegate::paintSelection(CommentsView* view, QPainter* painter, const CommentItem& item, int row,
                                              const QRect& area) const
{
    if (area.width() <= 0 || area.height() <= 0)
        return;
    const QPoint origin(area.left(), area.top() + view->verticalScrollBar()->value());
    // A text row's own laid-out text; a caption's is laid out here.
    SafeTextDocument own;
    const bool textRow = item.type == CommentItem::HtmlRow;
    const SafeTextDocument& doc = *rowDocument(textRow ? row : -1, item.html, area.width(), painter->font(), own);
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    const int a = layout->hitTest(QPointF(view->selectionStart() - origin), Qt::FuzzyHit);
    const int b = layout->hitTest(QPointF(view->selectionEnd() - origin), Qt::FuzzyHit);
    bool* painted = nullptr;
    QStringList* parts = nullptr;
    view->selectionParts(painted, parts);
    while (parts->size() <= row)
        parts->append(QString());
    if (a == b || a < 0 || b < 0) {
        (*parts)[row].clear();
        return;
    }
    QTextCursor cursor(const_cast<SafeTextDocument*>(&doc));
    cursor.setPosition(qMin(a, b));
    if (!cursor.atStart() && row > 0) {
        for (int j = 0; j < row; ++j)
            (*parts)[j].clear();
    }
    cursor.movePosition(QTextCursor::StartOfWord, QTextCursor::MoveAnchor);
    cursor.setPosition(qMax(a, b), QTextCursor::KeepAnchor);
    cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    if (!cursor.atEnd()) {
        for (int j = row; j < parts->size(); ++j)
            (*parts)[j].clear();
    }
    *painted = true;
    // The breaks put into long words are no part of the text.
    (*parts)[row] = cursor.selection().toPlainText().remove(QChar(0x200B)) + QLatin1Char('\n');

    // The selected runs of each line, #f0f0f0 XOR-ed onto the row: white turns near-black and
    // dark text light. Drawn from the layout as it is, so the text is not laid out again.
    const int from = cursor.selectionStart();
    const int to = cursor.selectionEnd();
    const QRectF visible = QRectF(area).intersected(painter->hasClipping() ? painter->clipBoundingRect()
                                                                            : QRectF(view->viewport()->rect()));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    for (QTextBlock block = doc.findBlock(from); block.isValid() && block.position() <= to; block = block.next()) {
        const QRectF bounds = layout->blockBoundingRect(block).translated(area.topLeft());
        if (bounds.top() > visible.bottom())
            break;
        if (bounds.bottom() < visible.top())
            continue;
        const QTextLayout* text = block.layout();
        for (int n = 0; n < text->lineCount(); ++n) {
            const QTextLine line = text->lineAt(n);
            const int lineStart = block.position() + line.textStart();
            const int lineEnd = lineStart + line.textLength();
            const int start = qMax(from, lineStart);
            const int end = qMin(to, lineEnd);
            if (start >= end)
                continue;
            const qreal x1 = line.cursorToX(start - block.position());
            const qreal x2 = line.cursorToX(end - block.position());
            // Whole pixels that meet without overlapping: a pixel XOR-ed twice would show.
            const int top = qRound(bounds.y() + line.y());
            const int bottom = qRound(bounds.y() + line.y() + line.height());
            const int left = qRound(bounds.x() + qMin(x1, x2));
            const int right = qRound(bounds.x() + qMax(x1, x2));
            if (right > left && bottom > top)
                painter->fillRect(QRect(left, top, right - left, bottom - top), QColor(0xf0f0f0));
        }
    }
    painter->restore();
}

// ---- Interaction ---------------------------------------------------------------------------

bool CommentItemCacheDelegate::isOpenableLink(const QString& url)
{
    return CommentMarkup::isOpenableLink(url);
}

bool CommentItemCacheDelegate::openLink(const QString& url)
{
    const QString target = CommentMarkup::openableUrl(url);
    if (target.isEmpty()) {
        qInfo() << "CommentItemCacheDelegate: a link of scheme" << QUrl(url).scheme() << "is not opened";
        return false;
    }
    return QDesktopServices::openUrl(QUrl(target, QUrl::StrictMode));
}

bool CommentItemCacheDelegate::linkHitTest(const CommentItem& item, const QRect& area, const QPoint& p,
                                           const QFont& font, bool activate, int row)
{
    const auto& all = Globals::instance().hyperlinks();
    auto found = all.constFind(item.key());
    if (found == all.constEnd() || found->isEmpty() || area.width() <= 0 || area.height() <= 0)
        return false;
    const QPointF point = QPointF(p - area.topLeft());
    if (point.x() < 0 || point.y() < 0 || point.x() >= area.width() || point.y() >= area.height())
        return false;
    SafeTextDocument own;
    const SafeTextDocument& doc = *rowDocument(row, item.html, area.width(), font, own);
    auto* layout = doc.documentLayout();
    // Only links that may cover the character under the pointer are looked for: a row may hold
    // a thousand of them.
    const int under = layout->hitTest(point, Qt::FuzzyHit);
    for (auto it = found->constBegin(); it != found->constEnd(); ++it) {
        const CommentItem::Hyperlink& link = it.value();
        if (link.text.isEmpty())
            continue;
        // A key may be off by a character where a link follows a block's end.
        if (under >= 0 && (it.key() > under + 2 || it.key() + link.text.size() + 2 < under))
            continue;
        // A key found by the one reading of a long row may be a character off.
        const QTextCursor hit = doc.find(link.text, qMax(0, it.key() - 2));
        if (hit.isNull())
            continue;
        const int start = hit.selectionStart();
        const int end = hit.selectionEnd();
        // The pieces of the link on each line it covers.
        bool on = false;
        for (QTextBlock block = doc.findBlock(start); block.isValid() && block.position() <= end && !on;
             block = block.next()) {
            const QRectF bounds = layout->blockBoundingRect(block);
            QTextLayout* text = block.layout();
            for (int n = 0; n < text->lineCount() && !on; ++n) {
                const QTextLine line = text->lineAt(n);
                const int lineStart = block.position() + line.textStart();
                const int lineEnd = lineStart + line.textLength();
                const int from = qMax(start, lineStart);
                const int to = qMin(end, lineEnd);
                if (from >= to)
                    continue;
                const qreal x1 = line.cursorToX(from - block.position());
                const qreal x2 = line.cursorToX(to - block.position());
                const QRectF piece(bounds.x() + x1, bounds.y() + line.y(), x2 - x1, line.height());
                on = piece.width() > 0 && piece.contains(point);
            }
        }
        if (on) {
            const QString target = CommentMarkup::openableUrl(link.url);
            if (!activate)
                m_hoveredLink = target.isEmpty() ? link.url : target;
            else if (!target.isEmpty())
                emit commentHyperlinkActivated(target);
            else
                qInfo() << "CommentItemCacheDelegate: a link of scheme" << QUrl(link.url).scheme() << "is not opened";
            return true;
        }
    }
    return false;
}

bool CommentItemCacheDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                           const QStyleOptionViewItem& rowOption, const QModelIndex& index)
{
    CommentsView* view = this->view();
    if (!view || !event)
        return false;
    if (view->isWheelScrolling()) {
        m_hoveredIndex = QModelIndex();
        m_hoveredLink.clear();
        m_moreHovered = false;
        return false;
    }
    const int type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseMove)
        return true;
    const CommentItem item = itemAt(index);
    const int i = index.row();
    const int n = model ? model->rowCount() : 0;
    // The room under a replied row is the composer's: nothing of the row is there.
    QStyleOptionViewItem option(rowOption);
    option.rect = ownRect(rowOption.rect, i);
    const CommentRowGeometry g(option.rect, i, n, depthOf(item));
    const int author = item.comment ? item.comment->idUser() : -1;
    const int me = currentUserId();
    const int oldHover = m_hoveredIndex.isValid() ? m_hoveredIndex.row() : -1;
    const QPoint p = static_cast<QMouseEvent*>(event)->localPos().toPoint();
    const QRect& content = g.contentRect;
    const bool toolsRow = item.comment && author != me && item.type != CommentItem::HeaderRow
                          && item.type != CommentItem::NoticeRow && item.type != CommentItem::LastRow
                          && item.type != CommentItem::FirstRow && item.type != CommentItem::EditedRow
                          && !(item.type == CommentItem::HtmlRow && item.html.isEmpty());
    auto imageCaption = [&]() {
        QSize box;
        if (!mediaSize(g.contentRect.width(), item, box))
            return QRect();
        return QRect(QPoint(content.left() + s(20), content.top() + box.height() - 1 + s(10)),
                     QPoint(content.right() - s(10), content.bottom() - s(15)));
    };
    auto videoCaption = [&](QWidget* widget) {
        const QRect w = widget->geometry();
        return QRect(QPoint(w.left() + s(20), w.bottom() + s(10)), QPoint(w.right() - s(10), content.bottom() - s(15)));
    };
    const bool hasLinks = CommentsModel::ensureLinks(item);

    // The notice of a comment shown in part opens more of it.
    const bool onMore = item.type == CommentItem::NoticeRow && item.opensMore && content.contains(p);

    if (type == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return true;
        if (onMore) {
            // Later: the rows are built again, which the view must not meet inside its own event.
            QPointer<CommentsModel> comments(qobject_cast<CommentsModel*>(model));
            QPointer<Comment> comment(item.comment);
            QTimer::singleShot(0, this, [comments, comment] {
                if (comments && comment)
                    comments->showMore(comment);
            });
        }
        // The first and last rows are the control bar's and the composer's places.
        if (item.comment && !item.comment->isRead() && option.rect.contains(p) && item.type != CommentItem::FirstRow
            && item.type != CommentItem::LastRow)
            emit commentRead(item);
        if (m_contentHovered)
            emit commentItemContentActivate(item);
        if (toolsRow && i == oldHover) {
            if (g.replyButtonRect(option.fontMetrics).contains(p)) {
                emit commentReply(item);
                return true;
            }
            if (g.starButtonRect(option.fontMetrics).contains(p)) {
                emit commentStar(item);
                return true;
            }
        }
        if (hasLinks) {
            if (item.type == CommentItem::HtmlRow) {
                m_linkHovered |= linkHitTest(item, content, p, option.font, true, i);
            } else if (item.type == CommentItem::ImageRow && item.hasCaption) {
                const QRect area = imageCaption();
                if (!area.isNull())
                    m_linkHovered |= linkHitTest(item, area, p, option.font, true);
            } else if (item.type == CommentItem::VideoRow && item.hasCaption) {
                if (auto* widget = m_media.video(item))
                    m_linkHovered |= linkHitTest(item, videoCaption(widget), p, option.font, true);
            }
        }
        return true;
    }

    // A move.
    if (!index.isValid() || !model || i != oldHover) {
        m_hoveredIndex = index;
        view->viewport()->update();
    }
    m_replyHovered = m_starHovered = m_contentHovered = m_linkHovered = false;
    m_hoveredLink.clear();
    m_moreHovered = index.isValid() && onMore;
    if (!index.isValid() || i != oldHover || item.type == CommentItem::HeaderRow || item.type == CommentItem::NoticeRow
        || item.type == CommentItem::EditedRow || (item.type == CommentItem::HtmlRow && item.html.isEmpty()))
        return true;
    if (toolsRow) {
        m_replyHovered = g.replyButtonRect(option.fontMetrics).contains(p);
        m_starHovered = g.starButtonRect(option.fontMetrics).contains(p);
        view->viewport()->update();
    }
    if (item.type == CommentItem::VideoRow) {
        auto* widget = m_media.video(item);
        if (!widget)
            return true;
        if (item.hasCaption && hasLinks)
            m_linkHovered |= linkHitTest(item, videoCaption(widget), p, option.font, false);
        m_contentHovered = widget->geometry().contains(p);
    } else if (item.type == CommentItem::ImageRow) {
        QSize box;
        if (!item.file || !mediaSize(g.contentRect.width(), item, box))
            return true;
        if (item.hasCaption && hasLinks)
            m_linkHovered |= linkHitTest(item, imageCaption(), p, option.font, false);
        const int cx = (content.left() + content.right()) / 2;
        m_contentHovered = QRect(cx - box.width() / 2, content.top(), box.width(), box.height()).contains(p);
    } else if (item.type == CommentItem::HtmlRow && hasLinks) {
        m_linkHovered |= linkHitTest(item, content, p, option.font, false, i);
    }
    return true;
}

#include "moc_CommentItemCacheDelegate.cpp"
