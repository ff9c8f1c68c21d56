#include "DiscussionDriver.h"
#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/CommentsAPI.h"
#include "api/TicketsAPI.h"
#include "comments/CommentEditor.h"
#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentTextEdit.h"
#include "comments/CommentVideoLabel.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "entities/Ticket.h"
#include "gallery/DisplayImage.h"
#include "gallery/DisplayVideo.h"
#include "gallery/VideoPlayerControls.h"
#include "kits/AVPlayer.h"
#include "kits/WidgetRenderer.h"
#include "mainform/MainForm.h"
#include "mainform/TicketCreator.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/TicketsModel.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/CustomQListView.h"
#include "widgets/DropProperty.h"
#include "widgets/FontelloButton.h"
#include "widgets/HoveringListView.h"

#include <QClipboard>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QUrlQuery>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

using QtAV::AVPlayer;
using tovi::test::waitFor;
using Type = CommentItem::Type;

namespace {

// The showcase ticket of the demo data ("Discussion showcase", project "Mobile app") and the
// comments the walk uses: Mira's read comment with four sections and the user's own picture and
// video.
constexpr int kProject = 12;
constexpr int kShowcase = 104;
constexpr int kMiraRead = 901;
constexpr int kPictures = 902;
constexpr int kVideos = 903;
// The two tickets that once shared number 2: the Website relaunch's "contact form sends twice"
// and the Support desk's "Invoice totals round wrongly".
constexpr int kWebsite = 11;
constexpr int kContactForm = 102;
constexpr int kDesk = 14;
constexpr int kInvoice = 1402;

} // namespace

// A day's reading of a ticket's discussion on a real display with openbox, against the local
// service, with input only from the synthetic devices: the showcase ticket opened from its
// list, scrolled with the wheel, a reply begun (the composer under its row), a section starred,
// a comment marked read by a click, a picture opened full screen, a video played in its row and
// full screen, text selected across rows and copied (CLIPBOARD and PRIMARY), and a comment
// posted that then shows at the end. Then the road of a new user: the two tickets that once
// shared a number each open with their own discussion, a reply shows under its comment at once,
// a created ticket opens with its header and description, and a change of priority or star
// leaves the reader where they were. Every step leaves a picture in the build folder.
class TestDiscussionWalk : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    DiscussionDriver m_driver{m_harness};
    // Written by Mira from her client before the walk: unread.
    int m_miraUnread = -1;

    MainForm* form() { return m_harness.mainForm(); }
    CommentsView* view() { return m_driver.view(); }
    CommentItemCacheDelegate* delegate() { return m_driver.delegate(); }
    CommentEditor* editor() { return form()->commentEditor(); }
    QWidget* viewport() { return view()->viewport(); }
    bool shot(QWidget* widget, const QString& name) { return WindowHarness::shot(widget, "discussionwalk-" + name); }
    bool shot(const QString& name) { return shot(m_harness.window(), name); }

    Comment* comment(int id) { return qobject_cast<Comment*>(form()->comments()->byId(id)); }
    CommentRowGeometry geometry(int row)
    {
        const CommentItem item = form()->commentsModel()->index(row).data(Qt::UserRole).value<CommentItem>();
        return CommentRowGeometry(m_driver.rowRect(row), row, form()->commentsModel()->rowCount(),
                                  item.comment ? item.comment->depth() : 1);
    }
    QFontMetrics rowFontMetrics(int row)
    {
        return view()->rowOption(form()->commentsModel()->index(row)).fontMetrics;
    }
    int requestCount(const QString& path) { return m_service.requests(path).size(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    QSet<int> commentIssues()
    {
        QSet<int> issues;
        for (int i = 0; i < form()->comments()->count(); ++i)
            issues.insert(static_cast<Comment*>(form()->comments()->at(i))->idIssue());
        return issues;
    }
    // The ticket's number as the service has it.
    int serviceNumber(int projectId, int ticketId)
    {
        QUrlQuery query;
        query.addQueryItem("per-page", "1000");
        query.addQueryItem("filters[id_project]", QString::number(projectId));
        for (const QJsonValue& issue : m_service.api("GET", "/issues", {}, query).object().value("issues").toArray()) {
            if (issue.toObject().value("id").toInt() == ticketId)
                return issue.toObject().value("number").toInt();
        }
        return -1;
    }
    // The number typed into the list's search field: that ticket's discussion opens. `why` says
    // which step did not come.
    bool searchNumber(int number, int ticketId, QString* why = nullptr)
    {
        const auto fail = [&](const QString& step) {
            if (why) {
                QWidget* focus = QApplication::focusWidget();
                *why = QStringLiteral("%1; page %2, ticket %3, search mode %4, field \"%5\" visible %6, focus %7, "
                                      "tickets busy %8, comments busy %9")
                           .arg(step, ui().ticketsStackedWidget->currentWidget()->objectName())
                           .arg(form()->currentTicketId())
                           .arg(form()->keywordSearchMode())
                           .arg(ui().keywordLineEdit->text())
                           .arg(ui().keywordLineEdit->isVisible())
                           .arg(focus ? focus->metaObject()->className() : "none")
                           .arg(form()->ticketsApi()->isBusy())
                           .arg(form()->commentsApi()->isBusy());
            }
            return false;
        };
        if (!m_driver.toList(why))
            return false;
        QWidget* label = ui().keywordSearchLabel;
        const auto layoutText = [this] {
            QString text;
            for (const char* name : {"taskbarContainerWidget", "ticketsStackedWidget", "ticketsListView", "hintWidget",
                                     "controlBarWidget", "messageLabel", "keywordSearchLabel"}) {
                QWidget* w = form()->findChild<QWidget*>(QLatin1String(name));
                if (!w)
                    continue;
                text += QStringLiteral(" %1 %2 y%3 h%4 w%5;").arg(w->objectName()).arg(w->isVisible())
                            .arg(w->mapTo(w->window(), QPoint()).y()).arg(w->height()).arg(w->width());
            }
            return text + QStringLiteral(" message \"%1\"").arg(ui().messageLabel->text());
        };
        // The search button rides on the list, as its third row, above the tickets: the list
        // places it when it paints, after the rows above (the new ticket's form) took their
        // height. Aimed before that, the click went to the ticket under where it had been.
        QListView* list = ui().ticketsListView;
        QWidget* bar = ui().controlBarWidget;
        if (!waitFor([this, list, bar] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                return !form()->ticketsApi()->isBusy() && form()->ticketsApi()->queuedCalls() == 0
                       && list->model()->rowCount() > 2 && bar->y() == list->visualRect(list->model()->index(2, 0)).top();
            }))
            return fail(QStringLiteral("the search button never stood in its row of the list"));
        const QString before = layoutText();
        const QPoint aimed = label->mapToGlobal(label->rect().center());
        if (form()->keywordSearchMode() == 0)
            m_driver.click(label);
        // Clicks and keys come back through the X server in a busy machine's own time.
        QLineEdit* field = ui().keywordLineEdit;
        if (!waitFor([field] { return field->isVisible() && field->hasFocus(); }, 30000)) {
            QWidget* under = QApplication::widgetAt(aimed);
            const QPoint now = label->mapToGlobal(label->rect().center());
            return fail(QStringLiteral("the search field never had the keyboard (the label aimed at %1,%2, now at %3,%4, "
                                       "under the aim %5/%6)")
                            .arg(aimed.x()).arg(aimed.y()).arg(now.x()).arg(now.y())
                            .arg(under ? under->metaObject()->className() : "none", under ? under->objectName() : QString())
                        + QStringLiteral(" layout then:%1; now:%2").arg(before, layoutText()));
        }
        m_driver.input().chord({Evdev::LeftCtrl, Evdev::A});
        m_driver.input().type(QString::number(number));
        m_driver.input().sync();
        if (!waitFor([field, number] { return field->text() == QString::number(number); }, 30000))
            return fail(QStringLiteral("the number never showed in the field"));
        m_driver.input().chord({Evdev::Enter});
        m_driver.input().sync();
        return m_driver.settled(ticketId) || fail(QStringLiteral("ticket %1 never settled").arg(ticketId));
    }
    // The pointer rests on a point of the row (in view), seen by the delegate.
    bool hoverRow(int row, const QPoint& point)
    {
        if (!viewport()->rect().contains(m_driver.rowRect(row)))
            return false;
        m_driver.hover(viewport(), m_driver.rowRect(row).center());
        m_driver.hover(viewport(), point);
        return waitFor([this, row] { return delegate()->hoveredIndex().row() == row; }, 5000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_driver.isOpen());
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
        QVERIFY(m_harness.reset(true));
        QJsonDocument reply;
        QCOMPARE(m_service.apiCall("POST", QStringLiteral("/comments/create?id_issue=%1").arg(kShowcase),
                                   QJsonDocument(QJsonObject{{"text", "<div>Could you look at the new layout?</div>"}}),
                                   m_service.tokenFor(2), &reply),
                 200);
        m_miraUnread = reply.object().value("comment").toObject().value("id").toInt();
        QVERIFY(m_miraUnread > 0);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return m_harness.window()->isActiveWindow(); }));
    }

    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase() { m_harness.stop(); }

    void openShowcase()
    {
        QVERIFY(m_driver.openProject(kProject, kShowcase));
        QVERIFY(m_driver.openTicket(kShowcase));
        // Opened at its end, the composer below the last comment.
        QScrollBar* bar = view()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QVERIFY(waitFor([bar] { return bar->value() == bar->maximum(); }));
        QVERIFY(comment(kMiraRead) && comment(kPictures) && comment(kVideos) && comment(m_miraUnread));
        QVERIFY(!editor()->isReplyMode());
        QVERIFY(shot("opened"));
    }

    // Wheel notches up to the first comment; the list paints from kept row pictures.
    void scrollToTop()
    {
        QScrollBar* bar = view()->verticalScrollBar();
        const int bottom = bar->value();
        for (int notch = 0; notch < 300 && bar->value() > 0; ++notch)
            QVERIFY(m_driver.wheel(false));
        QCOMPARE(bar->value(), 0);
        QVERIFY(bottom > 0);
        QVERIFY(shot("top"));
        QVERIFY(delegate()->rowPictureCount() > 0);
        QVERIFY(delegate()->rowPictureBytes() <= delegate()->pictureBudget());
    }

    // The reply button of Mira's last section: the composer moves under that row in reply mode
    // for that comment and section; closing the reply frame takes it back to the end.
    void replyUnderTheRow()
    {
        const int row = m_driver.findRow(Type::HtmlRow, kMiraRead, "sc1d");
        QVERIFY(row > 0);
        QVERIFY(m_driver.wheelIntoView(row));
        const QRect button = geometry(row).replyButtonRect(rowFontMetrics(row));
        QVERIFY(hoverRow(row, button.center()));
        QVERIFY(waitFor([this] { return delegate()->isReplyHovered(); }, 5000));
        QVERIFY(shot("reply-hover"));
        m_driver.click(viewport(), button.center());
        QVERIFY(waitFor([this] { return editor()->isReplyMode(); }));
        QCOMPARE(editor()->replyCommentId(), kMiraRead);
        QCOMPARE(editor()->replySectionUid(), QString("sc1d"));
        QCOMPARE(editor()->replyRow(), row);
        // Its top edge on the row's own bottom edge, in the room the row keeps under it.
        QVERIFY(waitFor([this, row] {
            const int top = editor()->mapToGlobal(QPoint()).y();
            const QRect own = delegate()->ownRect(m_driver.rowRect(row), row);
            const int rowBottom = viewport()->mapToGlobal(own.bottomLeft()).y();
            return qAbs(top - rowBottom) <= 2 && editor()->isVisible();
        }));
        QVERIFY(shot("reply"));

        QVERIFY(editor()->replyCloseButton()->isVisible());
        m_driver.click(editor()->replyCloseButton());
        QVERIFY(waitFor([this] { return !editor()->isReplyMode(); }));
    }

    // The star of the same section: the service has it and the row shows it.
    void starSection()
    {
        const int row = m_driver.findRow(Type::HtmlRow, kMiraRead, "sc1d");
        Comment* mira = comment(kMiraRead);
        QVERIFY(!mira->isSectionStarred("sc1d"));
        QVERIFY(m_driver.wheelIntoView(row));
        const QRect button = geometry(row).starButtonRect(rowFontMetrics(row));
        QVERIFY(hoverRow(row, button.center()));
        QVERIFY(waitFor([this] { return delegate()->isStarHovered(); }, 5000));
        m_driver.click(viewport(), button.center());
        QVERIFY(waitFor([this] { return requestCount("/v2/comments/starred-section") == 1; }));
        QVERIFY(waitFor([this] { return comment(kMiraRead) && comment(kMiraRead)->isSectionStarred("sc1d"); }));
        const QJsonObject sent = m_service.lastRequest("/v2/comments/starred-section");
        QVERIFY2(QJsonDocument(sent).toJson().contains("sc1d"), QJsonDocument(sent).toJson().constData());
        // Away from the row its tools go and the star band stays.
        m_driver.hover(viewport(), QPoint(3, 3));
        QVERIFY(shot("starred"));
    }

    // A click on the text of Mira's unread comment marks it read.
    void clickMarksRead()
    {
        const int row = m_driver.findRow(Type::HtmlRow, m_miraUnread);
        QVERIFY(row > 0);
        QVERIFY(!comment(m_miraUnread)->isRead());
        QVERIFY(m_driver.wheelIntoView(row));
        const QRect content = geometry(row).contentRect;
        const QPoint point(content.left() + 5, content.center().y());
        QVERIFY(hoverRow(row, point));
        QVERIFY(!delegate()->isReplyHovered() && !delegate()->isStarHovered());
        m_driver.click(viewport(), point);
        QVERIFY2(waitFor([this] { return requestCount("/v2/events/read-by-comment") == 1; }),
                 qPrintable(QStringLiteral("%1 read marks, read %2, row %3 of %4, hovered %5")
                                .arg(requestCount("/v2/events/read-by-comment"))
                                .arg(comment(m_miraUnread)->isRead())
                                .arg(row)
                                .arg(form()->commentsModel()->rowCount())
                                .arg(delegate()->hoveredIndex().row())));
        QVERIFY(waitFor([this] { return comment(m_miraUnread) && comment(m_miraUnread)->isRead(); }));
        QVERIFY(shot("read"));
    }

    // A click on a picture opens it full screen; Escape closes it.
    void pictureFullScreen()
    {
        const int row = m_driver.findRow(Type::ImageRow, kPictures, "sc2a");
        QVERIFY(row > 0);
        QVERIFY(m_driver.wheelIntoView(row));
        QVERIFY(hoverRow(row, geometry(row).contentRect.center()));
        QVERIFY2(waitFor([this] { return delegate()->isContentHovered(); }, 5000),
                 qPrintable(QStringLiteral("hovered %1 of %2, row %3 %4x%5+%6+%7, pointer %8,%9")
                                .arg(delegate()->hoveredIndex().row())
                                .arg(row)
                                .arg(m_driver.rowRect(row).height())
                                .arg(m_driver.rowRect(row).width())
                                .arg(m_driver.rowRect(row).height())
                                .arg(m_driver.rowRect(row).left())
                                .arg(m_driver.rowRect(row).top())
                                .arg(viewport()->mapFromGlobal(QCursor::pos()).x())
                                .arg(viewport()->mapFromGlobal(QCursor::pos()).y())));
        m_driver.click(viewport(), geometry(row).contentRect.center());
        QPointer<DisplayImage> viewer;
        QVERIFY(waitFor([&viewer] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* image = qobject_cast<DisplayImage*>(widget); image && image->isVisible())
                    viewer = image;
            }
            return viewer && !viewer->picture().isNull();
        }, 20000));
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QVERIFY(viewer->url().contains("/files/comment-files/9011/"));
        QVERIFY(shot(viewer, "picture"));
        QVERIFY(waitFor([&viewer] { return viewer->isActiveWindow(); }));
        m_driver.input().key(Evdev::Esc, true);
        m_driver.input().key(Evdev::Esc, false);
        m_driver.input().sync();
        QVERIFY(waitFor([&viewer] { return !viewer || !viewer->isVisible(); }));
    }

    // A click on the video plays it in its row; the strip's button plays it full screen with the
    // same player, and Escape brings it back into the row.
    void videoInlineAndFullScreen()
    {
        const int row = m_driver.findRow(Type::VideoRow, kVideos, "sc3a");
        QVERIFY(row > 0);
        QVERIFY(m_driver.wheelIntoView(row));
        auto* label = qobject_cast<CommentVideoLabel*>(delegate()->mediaWidget(form()->commentsModel()->rows().at(row)));
        QVERIFY(label);
        QVERIFY(waitFor([label] { return label->isVisible() && label->playIcon()->isVisible(); }));
        m_driver.click(label);
        QVERIFY(waitFor([label] {
            return label->player() && label->player()->state() == AVPlayer::PlayingState
                   && label->renderer()->isVisible() && label->renderer()->frameCount() > 3;
        }, 30000));
        label->player()->setRepeat(-1);
        QVERIFY(shot("video-inline"));

        m_driver.hover(label, label->rect().center());
        QVERIFY(waitFor([label] { return label->controls()->isVisible(); }, 5000));
        QVERIFY(label->controls()->fullScreenButton());
        m_driver.click(label->controls()->fullScreenButton());
        QVERIFY2(waitFor([label] { return label->fullScreenViewer() && label->fullScreenViewer()->isVisible(); }, 10000),
                 qPrintable(QStringLiteral("under the pointer: %1 %2, button %3 visible %4")
                                .arg(QApplication::widgetAt(QCursor::pos()) ? QApplication::widgetAt(QCursor::pos())->metaObject()->className() : "none")
                                .arg(QApplication::widgetAt(QCursor::pos()) ? QApplication::widgetAt(QCursor::pos())->objectName() : "")
                                .arg(label->controls()->fullScreenButton()->mapToGlobal(QPoint()).x())
                                .arg(label->controls()->fullScreenButton()->isVisible())));
        QPointer<DisplayVideo> viewer = label->fullScreenViewer();
        QCOMPARE(label->player()->renderer(), viewer->renderer());
        const int frames = viewer->renderer()->frameCount();
        QVERIFY(waitFor([&viewer, frames] { return viewer && viewer->renderer()->frameCount() > frames + 3; }, 15000));
        QVERIFY(shot(viewer, "video-fullscreen"));
        QVERIFY(waitFor([&viewer] { return viewer->isActiveWindow(); }));
        m_driver.input().key(Evdev::Esc, true);
        m_driver.input().key(Evdev::Esc, false);
        m_driver.input().sync();
        QVERIFY(waitFor([label] { return !label->fullScreenViewer(); }, 10000));
        QCOMPARE(label->player()->renderer(), label->renderer());

        // Closing the viewer ends the playback; the row shows its poster, a click plays the
        // video there again and the next pauses it.
        QVERIFY(waitFor([label] {
            return label->player()->state() == AVPlayer::StoppedState && label->playIcon()->isVisible();
        }, 10000));
        m_driver.click(label);
        QVERIFY(waitFor([label] { return label->player()->state() == AVPlayer::PlayingState; }, 10000));
        m_driver.click(label);
        QVERIFY(waitFor([label] { return label->player()->isPaused(); }, 10000));
        // Only the row's own player ever played: no second viewer of the list's.
        for (QWidget* widget : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<DisplayVideo*>(widget) || !widget->isVisible());
    }

    // A drag from Mira's first section to her last selects across the rows between; the finished
    // drag fills PRIMARY and the copy key the CLIPBOARD.
    void selectAcrossRowsAndCopy()
    {
        const int first = m_driver.findRow(Type::HtmlRow, kMiraRead, "sc1a");
        const int last = m_driver.findRow(Type::HtmlRow, kMiraRead, "sc1d");
        QVERIFY(first > 0 && last > first + 1);
        QVERIFY(m_driver.wheelIntoView(last));
        QVERIFY(m_driver.wheelIntoView(first));
        QVERIFY(viewport()->rect().contains(m_driver.rowRect(last)));
        const int half = rowFontMetrics(first).height() / 2;
        const QRect from = geometry(first).contentRect;
        const QRect to = geometry(last).contentRect;
        const QPoint start(from.left() + 1, from.top() + half);
        const QPoint end(to.right() - 1, to.bottom() - half);
        XTestInput& input = m_driver.input();
        m_driver.hover(viewport(), start);
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        input.button(1, true);
        input.sync();
        QVERIFY(waitFor([this] { return view()->isSelecting(); }, 5000));
        for (int step = 1; step <= 8; ++step) {
            input.moveTo(viewport()->mapToGlobal(start + (end - start) * step / 8));
            input.sync();
            QTest::qWait(30);
        }
        input.button(1, false);
        input.sync();
        QVERIFY(waitFor([this] { return view()->isSelectionFinished() && !view()->isSelecting(); }, 5000));
        QVERIFY(waitFor([this] { return view()->selectedText().contains("red text"); }, 5000));
        const QString text = view()->selectedText().trimmed();
        QVERIFY2(text.startsWith("Welcome to the showcase"), qPrintable(text));
        QVERIFY2(text.contains("After the rule, italic and red text."), qPrintable(text));
        QCOMPARE(view()->firstSelectedRow(), first);
        QCOMPARE(view()->lastSelectedRow(), last);
        QClipboard* clipboard = QApplication::clipboard();
        QVERIFY(clipboard->supportsSelection());
        QVERIFY(waitFor([clipboard, text] { return clipboard->text(QClipboard::Selection) == text; }, 5000));
        QVERIFY(shot("selection"));

        QVERIFY(waitFor([this] { return view()->hasFocus(); }, 5000));
        clipboard->setText(QString(), QClipboard::Clipboard);
        input.chord({Evdev::LeftCtrl, Evdev::C});
        input.sync();
        QVERIFY(waitFor([clipboard, text] { return clipboard->text(QClipboard::Clipboard) == text; }, 5000));
    }

    // Typed into the composer and sent with its button: the comment shows at the end of the
    // discussion, the list at its end and the composer below it, empty.
    void postComment()
    {
        const QString words = QStringLiteral("Walked through the whole discussion.");
        CommentTextEdit* text = editor()->textEdit();
        // The composer is at the end of the list.
        QScrollBar* bar = view()->verticalScrollBar();
        for (int notch = 0; notch < 300 && bar->value() < bar->maximum(); ++notch)
            QVERIFY(m_driver.wheel(true));
        QVERIFY(waitFor([this, text] { return text->visibleRegion().boundingRect().contains(text->rect().center()); }));
        m_driver.click(text);
        QVERIFY(waitFor([text] { return text->hasFocus(); }, 5000));
        QVERIFY(m_driver.input().type(words));
        m_driver.input().sync();
        QVERIFY(waitFor([text, words] { return text->toPlainText() == words; }, 10000));
        QVERIFY(waitFor([this] { return editor()->sendButton()->isEnabled(); }, 5000));
        m_driver.click(editor()->sendButton());
        QVERIFY(waitFor([this] { return requestCount("/v2/comments/create") == 1; }, 10000));
        int posted = -1;
        QVERIFY(waitFor([this, &posted, words] {
            EntityCollection* comments = form()->comments();
            for (int i = comments->count() - 1; i >= 0 && posted < 0; --i) {
                auto* c = static_cast<Comment*>(comments->at(i));
                if (c->text().contains(words))
                    posted = c->id();
            }
            return posted > 0 && !editor()->isSending();
        }, 20000));
        CommentsModel* model = form()->commentsModel();
        QVERIFY(waitFor([this, model, posted] {
            const int row = m_driver.findRow(Type::HtmlRow, posted);
            return row > 0 && row == model->rowCount() - 2 && view()->updatesEnabled();
        }, 10000));
        QVERIFY(text->toPlainText().isEmpty());
        const int row = model->rowCount() - 2;
        QVERIFY(waitFor([this, bar, row] {
            return bar->value() == bar->maximum() && viewport()->rect().contains(m_driver.rowRect(row));
        }));
        // The composer below it.
        QVERIFY(editor()->mapToGlobal(QPoint()).y() >= viewport()->mapToGlobal(m_driver.rowRect(row).bottomLeft()).y());
        QVERIFY(shot("posted"));
    }

    // The two tickets that once shared number 2: the Website relaunch's from its card, the
    // Support desk's by its number in the search field, then number 2 again. Each shows its own
    // header and discussion.
    void ticketsOfOneNumber()
    {
        QVERIFY(m_driver.toList());
        QVERIFY(m_driver.openProject(kWebsite, kContactForm));
        QVERIFY(m_driver.openTicket(kContactForm));
        QVERIFY(m_driver.settled(kContactForm));
        QCOMPARE(ui().number->text(), QString("2"));
        QCOMPARE(ui().ticketNameLabel->text(), QString("Contact form sends twice"));
        QCOMPARE(commentIssues(), QSet<int>{kContactForm});
        QVERIFY(shot("number-2-website"));

        const int invoice = serviceNumber(kDesk, kInvoice);
        QVERIFY(invoice > 0 && invoice != 2);
        QString why;
        QVERIFY2(searchNumber(invoice, kInvoice, &why), qPrintable(why));
        QCOMPARE(form()->currentProjectId(), kDesk);
        QCOMPARE(ui().number->text(), QString::number(invoice));
        QCOMPARE(ui().ticketNameLabel->text(), QString("Invoice totals round wrongly"));
        QCOMPARE(commentIssues(), QSet<int>{kInvoice});
        // Its discussion begins with its description.
        auto* first = static_cast<Comment*>(form()->comments()->at(0));
        QVERIFY2(first->text().contains("Invoice totals round wrongly since the last update"), qPrintable(first->text()));
        QVERIFY(ui().commentsControlBarWidget->isVisible());
        QVERIFY(shot("number-of-the-invoice"));

        QVERIFY2(searchNumber(2, kContactForm, &why), qPrintable(why));
        QCOMPARE(ui().ticketNameLabel->text(), QString("Contact form sends twice"));
        QCOMPARE(commentIssues(), QSet<int>{kContactForm});
    }

    // A reply to Mira's first comment shows at once under it, a level in, before the comments
    // written after it, and in view.
    void replyShowsUnderItsComment()
    {
        QString why;
        QVERIFY2(m_driver.toList(&why), qPrintable(why));
        QVERIFY(m_driver.openProject(kProject, kShowcase));
        QVERIFY(m_driver.openTicket(kShowcase));
        QVERIFY(m_driver.settled(kShowcase));
        const int row = m_driver.findRow(Type::HtmlRow, kMiraRead, "sc1a");
        QVERIFY(row > 0);
        QVERIFY(m_driver.wheelIntoView(row));
        const QRect button = geometry(row).replyButtonRect(rowFontMetrics(row));
        QVERIFY(hoverRow(row, button.center()));
        QVERIFY(waitFor([this] { return delegate()->isReplyHovered(); }, 5000));
        m_driver.click(viewport(), button.center());
        QVERIFY(waitFor([this] { return editor()->isReplyMode() && editor()->textEdit()->hasFocus(); }));
        QCOMPARE(editor()->replyCommentId(), kMiraRead);
        const QString words = QStringLiteral("Answered under the welcome.");
        QVERIFY(m_driver.input().type(words));
        m_driver.input().sync();
        QVERIFY(waitFor([this, words] { return editor()->textEdit()->toPlainText() == words; }, 10000));
        const int loads = requestCount("/v2/comments/index");
        m_driver.click(editor()->sendButton());
        QVERIFY(waitFor([this] { return requestCount("/v2/comments/reply") == 1; }, 10000));
        int reply = -1;
        QVERIFY(waitFor([this, &reply, words] {
            for (int i = 0; i < form()->comments()->count() && reply < 0; ++i) {
                auto* c = static_cast<Comment*>(form()->comments()->at(i));
                if (c->text().contains(words))
                    reply = c->id();
            }
            return reply > 0 && !editor()->isSending() && !editor()->isReplyMode();
        }, 10000));
        QVERIFY(m_driver.settled(kShowcase));
        QCOMPARE(comment(reply)->depth(), 2);
        // In the thread: after the rows of Mira's comment, before the next comment's.
        const int replyRow = m_driver.findRow(Type::HtmlRow, reply);
        const int miraLast = m_driver.findRow(Type::HtmlRow, kMiraRead, "sc1d");
        const int next = m_driver.findRow(Type::HeaderRow, kPictures);
        QVERIFY2(miraLast < replyRow && replyRow < next,
                 qPrintable(QStringLiteral("%1 < %2 < %3").arg(miraLast).arg(replyRow).arg(next)));
        QVERIFY(waitFor([this, replyRow] { return viewport()->rect().contains(m_driver.rowRect(replyRow)); }, 5000));
        // Fetched alone: the discussion is not read again.
        QCOMPARE(requestCount("/v2/comments/index"), loads);
        QCOMPARE(requestCount(QStringLiteral("/v2/comments/%1").arg(reply)), 1);
        QVERIFY(editor()->textEdit()->toPlainText().isEmpty());
        QVERIFY(shot("reply-in-its-thread"));
    }

    // A ticket made with the ticket creator opens with its header and its description as the
    // first comment; its list row reads the text typed and shows the picture attached.
    void createdTicketShowsHeader()
    {
        QVERIFY(m_driver.toList());
        QVERIFY(m_driver.openProject(kWebsite, kContactForm));
        TicketCreator* creator = Globals::instance().ticketCreator();
        QVERIFY(creator);
        if (!creator->isVisible())
            creator->showStandalone();
        creator->raise();
        QVERIFY(waitFor([creator] { return creator->isVisible() && creator->projectId() == kWebsite; }));
        const QString subject = QStringLiteral("Footer links broken");
        const QString text = QStringLiteral("The footer links lead nowhere.");
        QLineEdit* name = creator->nameEdit();
        m_driver.click(name);
        QVERIFY(waitFor([name] { return name->hasFocus(); }, 5000));
        QVERIFY(m_driver.input().type(subject));
        m_driver.input().sync();
        QVERIFY(waitFor([name, subject] { return name->text() == subject; }, 5000));
        if (QApplication::activePopupWidget()) {
            m_driver.input().chord({Evdev::Esc});
            m_driver.input().sync();
        }
        QTextEdit* description = creator->descriptionEdit();
        m_driver.click(description);
        QVERIFY(waitFor([description] { return description->hasFocus(); }, 5000));
        QVERIFY(m_driver.input().type(text));
        m_driver.input().sync();
        QVERIFY(waitFor([description, text] { return description->toPlainText().contains(text); }, 10000));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString picture = folder.filePath("footer.png");
        QImage image(320, 180, QImage::Format_RGB32);
        image.fill(QColor(0x34, 0x76, 0xd4));
        QVERIFY(image.save(picture));
        creator->attachFiles({picture}, false);
        QVERIFY(waitFor([creator] { return !creator->isUploading() && creator->sendButton()->isEnabled(); }, 20000));
        // The picture's widget lays the form and the list out anew: the button is clicked where
        // it has come to rest.
        QPushButton* send = creator->sendButton();
        QPoint at;
        int still = 0;
        QVERIFY(waitFor([send, &at, &still] {
            const QPoint now = send->mapToGlobal(send->rect().center());
            still = now == at && QApplication::widgetAt(now) == send ? still + 1 : 0;
            at = now;
            QTest::qWait(50);
            return still >= 5;
        }, 10000));
        m_driver.click(send);
        QVERIFY2(waitFor([this] {
            for (const QJsonValue& request : m_service.requests("/v2/issues"))
                if (request.toObject().value("method").toString() == "POST")
                    return true;
            return false;
        }, 10000),
                 qPrintable(QStringLiteral("creating %1, status \"%2\", under the pointer %3, active %4")
                                .arg(creator->isCreating())
                                .arg(creator->statusLabel()->isVisible() ? creator->statusLabel()->text() : QString())
                                .arg(QApplication::widgetAt(QCursor::pos())
                                         ? QApplication::widgetAt(QCursor::pos())->metaObject()->className()
                                         : "none")
                                .arg(QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className()
                                                                  : "none")));
        int created = -1;
        int number = -1;
        QVERIFY(waitFor([this, &created, &number, subject] {
            QUrlQuery query;
            query.addQueryItem("per-page", "100");
            query.addQueryItem("filters[id_project]", QString::number(kWebsite));
            for (const QJsonValue& issue : m_service.api("GET", "/issues", {}, query).object().value("issues").toArray()) {
                if (issue.toObject().value("name").toString() == subject) {
                    created = issue.toObject().value("id").toInt();
                    number = issue.toObject().value("number").toInt();
                }
            }
            return created > 0;
        }));
        QVERIFY(m_driver.settled(created));
        // The header, in view over the discussion.
        QWidget* header = ui().commentsControlBarWidget;
        QVERIFY(header->isVisible());
        const QRect headerRect(view()->mapFromGlobal(header->mapToGlobal(QPoint())), header->size());
        QVERIFY2(view()->rect().intersects(headerRect) && headerRect.top() >= 0,
                 qPrintable(QStringLiteral("%1,%2").arg(headerRect.top()).arg(headerRect.height())));
        QCOMPARE(ui().number->text(), QString::number(number));
        QCOMPARE(ui().ticketNameLabel->text(), subject);
        QVERIFY(ui().priorityLabel->isVisible() && ui().star->isVisible());
        // The description: the first comment, its text in a row of the list.
        QCOMPARE(form()->comments()->count(), 1);
        const int first = form()->comments()->idAt(0);
        const int textRow = m_driver.findRow(Type::HtmlRow, first);
        QVERIFY(textRow > 0);
        QVERIFY(form()->commentsModel()->index(textRow).data(Qt::UserRole).value<CommentItem>().html.contains(text));
        QVERIFY(m_driver.findRow(Type::ImageRow, first) > 0);
        QVERIFY(shot("created"));

        // Its list row: the text typed, not the composer's style sheet; its picture.
        Ticket* ticket = Globals::instance().ticket(created);
        QVERIFY(ticket);
        QCOMPARE(ticket->description(), text);
        QVERIFY(!ticket->thumbUrl().isEmpty());
        QVERIFY(m_driver.toList());
        QVERIFY(waitFor([this, created] {
            TicketsModel* model = form()->ticketsModel();
            for (int i = 0; i < model->rowCount(); ++i) {
                auto* listed = model->index(i).data(TicketsModel::TicketRole).value<Ticket*>();
                if (listed && listed->id() == created)
                    return !model->index(i).data(Qt::DecorationRole).value<QPixmap>().isNull();
            }
            return false;
        }, 20000));
        QVERIFY(shot("created-listed"));
    }

    // A change of priority from its list and of the star, in the header at the top of the
    // discussion: the list is reloaded, the discussion is not read again, and the header stays
    // in view.
    void changesKeepThePlace()
    {
        QVERIFY(m_driver.toList());
        QVERIFY(m_driver.openProject(kProject, kShowcase));
        QVERIFY(m_driver.openTicket(kShowcase));
        QVERIFY(m_driver.settled(kShowcase));
        QScrollBar* bar = view()->verticalScrollBar();
        for (int notch = 0; notch < 300 && bar->value() > 0; ++notch)
            QVERIFY(m_driver.wheel(false));
        QCOMPARE(bar->value(), 0);
        QVERIFY(bar->maximum() > 0);
        const auto headerInView = [this] {
            QWidget* header = ui().commentsControlBarWidget;
            return header->isVisible()
                   && viewport()->rect().contains(
                       QRect(viewport()->mapFromGlobal(header->mapToGlobal(QPoint())), header->size()));
        };
        QVERIFY(headerInView());

        const int loads = requestCount("/v2/comments/index");
        m_driver.click(ui().priorityLabel);
        DropProperty* list = nullptr;
        QVERIFY(waitFor([&list] {
            list = qobject_cast<DropProperty*>(QApplication::activePopupWidget());
            return list && list->isVisible();
        }, 5000));
        // Level 5 is the list's fourth row.
        QAbstractItemView* rows = list->view();
        m_driver.click(rows->viewport(), rows->visualRect(rows->model()->index(3, 0)).center());
        const int lists = requestCount("/v2/issues");
        QVERIFY(waitFor([this] { return requestCount("/v2/issues/priority") == 1; }));
        QVERIFY(waitFor([this, lists] { return requestCount("/v2/issues") > lists; }, 20000));
        QVERIFY(m_driver.settled(kShowcase));
        QCOMPARE(requestCount("/v2/comments/index"), loads);
        QCOMPARE(Globals::instance().ticket(kShowcase)->priorityLevel(), 5);
        QCOMPARE(bar->value(), 0);
        QVERIFY(headerInView());
        QVERIFY(shot("priority-kept-place"));

        const int starLists = requestCount("/v2/issues");
        m_driver.click(ui().star);
        QVERIFY(waitFor([this] { return requestCount("/v2/issues/starred") == 1; }));
        QVERIFY(waitFor([this, starLists] { return requestCount("/v2/issues") > starLists; }, 20000));
        QVERIFY(m_driver.settled(kShowcase));
        QCOMPARE(requestCount("/v2/comments/index"), loads);
        QCOMPARE(bar->value(), 0);
        QVERIFY(headerInView());
        QVERIFY(shot("star-kept-place"));
    }
};

TOVI_TEST_MAIN(TestDiscussionWalk)
#include "tst_discussionwalk.moc"
