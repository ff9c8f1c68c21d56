#pragma once

#include "CommentsFixture.h"

#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentsView.h"
#include "comments/ComposerPlace.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/User.h"
#include "widgets/UiMetrics.h"

#include <QPainter>
#include <QScrollBar>
#include <QWidget>

#include <memory>

// The composer as the tests set it: a plain widget and the state the delegate reads.
struct TestComposerPlace : ComposerPlace {
    QWidget* composer = nullptr;
    bool replyMode = false;
    bool atBottom = true;
    int reply = -1;
    QString typing;
    int told = -1;

    QWidget* widget() const override { return composer; }
    bool isReplyMode() const override { return replyMode; }
    bool isAtBottom() const override { return atBottom; }
    int replyRow() const override { return reply; }
    void setReplyRow(int row) override { told = row; }
    QString typingText() const override { return typing; }
    int frameHeight() const override { return composer ? composer->height() : 0; }
};

// A shown discussion list of a given size with its model, delegate, control bar and composer,
// as the main form builds it. The current user is user 1.
struct DiscussionFixture {
    static constexpr int kMe = 1;
    CommentsFixture data;
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CommentsView* view = new CommentsView(window.get());
    CommentItemCacheDelegate* delegate = new CommentItemCacheDelegate(view);
    QWidget* bar = new QWidget(view->viewport());
    QWidget* composer = new QWidget(view->viewport());
    TestComposerPlace place;

    explicit DiscussionFixture(const QSize& size = QSize(1000, 800))
    {
        Globals::instance().options()->user()->setId(kMe);
        window->resize(size);
        view->setGeometry(QRect(QPoint(0, 0), size));
        view->setFrameShape(QFrame::NoFrame);
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setMouseTracking(true);
        view->setStyleSheet(QStringLiteral("QListView { background-color: #eef0f2; }"));
        view->setModel(&data.model);
        view->setItemDelegate(delegate);
        delegate->setComposerPlace(&place);
        bar->setFixedSize(UiMetrics::discussionColumnWidth, UiMetrics::size(40));
        bar->setStyleSheet(QStringLiteral("background-color: #d8e4f0;"));
        bar->setAttribute(Qt::WA_StyledBackground);
        composer->setFixedSize(UiMetrics::discussionColumnWidth - 2 * UiMetrics::size(10), UiMetrics::size(100));
        composer->setStyleSheet(QStringLiteral("background-color: #f6f6f6;"));
        composer->setAttribute(Qt::WA_StyledBackground);
        place.composer = composer;
        Globals::instance().setCommentsControlBarWidget(bar);
        QObject::connect(&data.model, &QAbstractItemModel::dataChanged, delegate,
                         [this](const QModelIndex& topLeft) { delegate->invalidateRow(topLeft.row()); });
        QObject::connect(&data.model, &CommentsModel::parsingStarted, delegate, [this] {
            view->setUpdatesEnabled(false);
            delegate->resetCaches();
        });
        QObject::connect(&data.model, &CommentsModel::parsingFinished, view, [this] { view->setUpdatesEnabled(true); });
        window->show();
    }
    ~DiscussionFixture() { Globals::instance().setCommentsControlBarWidget(nullptr); }

    void load(const QJsonArray& comments)
    {
        data.load(comments);
        view->doItemsLayout();
        QCoreApplication::processEvents();
    }

    // A section of a pasted log, far taller than what Qt's list keeps of an item: 3,000 short
    // lines ("line 0" to "line 2999"), then `ending`; within what a comment shows whole.
    static QString longPaste(const QString& ending)
    {
        QString log = QStringLiteral("<div data-uid=\"log\">");
        for (int i = 0; i < 3000; ++i)
            log += QStringLiteral("line %1<br />").arg(i);
        return log + ending + QStringLiteral("</div>");
    }

    QModelIndex index(int row) const { return data.model.index(row); }
    QRect rowRect(int row) const { return view->visualRect(index(row)); }
    CommentRowGeometry geometry(int row) const
    {
        const CommentItem item = data.row(row);
        return CommentRowGeometry(rowRect(row), row, data.model.rowCount(), item.comment ? item.comment->depth() : 1);
    }
    // The list as the screen shows it (device pixel ratio 1), child widgets included.
    QImage shot() const
    {
        QCoreApplication::processEvents();
        return view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The list painted at another device pixel ratio, rows through the delegate as the view
    // paints them, then the child widgets.
    QImage paintAt(qreal dpr) const
    {
        const QSize size = view->viewport()->size();
        QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(QColor(0xeef0f2));
        QPainter p(&image);
        p.setFont(view->font());
        for (int row = 0; row < data.model.rowCount(); ++row) {
            const QRect rect = rowRect(row);
            if (!rect.intersects(view->viewport()->rect()))
                continue;
            delegate->paint(&p, view->rowOption(index(row)), index(row));
        }
        for (QWidget* child : view->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                child->render(&p, child->pos(), QRegion(), QWidget::DrawChildren);
        return image;
    }
    void scrollTo(int value)
    {
        view->verticalScrollBar()->setValue(value);
        QCoreApplication::processEvents();
    }
};
