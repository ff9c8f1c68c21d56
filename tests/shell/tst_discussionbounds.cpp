#include "DiscussionDriver.h"
#include "ProgramLogTail.h"
#include "StallMeter.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "comments/CommentItem.h"
#include "comments/CommentEditor.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentMarkup.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "comments/DiscussionBudget.h"
#include "comments/LinkDetector.h"
#include "comments/SafeTextDocument.h"
#include "comments/CommentTextEdit.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "api/TicketsAPI.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/TicketsModel.h"
#include "widgets/HoveringListView.h"
#include "shell/MainWindow.h"
#include "mainform/Ui_MainForm.h"
#include "widgets/ImageDownloader.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QSet>
#include <QStackedWidget>

#include <cstdio>

using tovi::test::waitFor;
using Type = CommentItem::Type;
using B = DiscussionBudget;

namespace {

constexpr int kProject = 12;
constexpr int kColleague = 2;

} // namespace

// Discussions written to freeze the window of whoever opens them, posted to the local service
// and opened through the window: comments of nearly two million characters, a word and
// addresses of hundreds of thousands, five thousand copies of one picture and two thousand
// distinct pictures of another host, twenty thousand links and as many plain addresses. What the
// window lays out stays within its budget (each comment its beginning and a notice), a picture is
// fetched once and at most so many a discussion, the pictures on their way when the ticket is
// left are given up, and link detection never sees the long texts. No time is asserted: the
// benchmark bench_hostile_discussion prints the stalls.
class TestDiscussionBounds : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    DiscussionDriver m_driver{m_harness};
    TestHttpServer m_pictures;
    int m_longTicket = -1;
    int m_pictureTicket = -1;
    int m_linkTicket = -1;
    int m_writeTicket = -1;
    int m_restTicket = -1;
    int m_directionTicket = -1;
    int m_shownPictureTicket = -1;
    // Comments of many short lines and of long paragraphs, read a part at a time: their
    // tickets, and each by ticket.
    QList<int> m_partsTickets;
    QHash<int, int> m_partsComments;
    QHash<int, QString> m_partsTexts;
    QList<int> m_longComments;
    int m_restComment = -1;
    QString m_restText;
    QList<int> m_directionComments;

    MainForm* form() { return m_harness.mainForm(); }
    CommentsView* view() { return m_driver.view(); }
    CommentItemCacheDelegate* delegate() { return m_driver.delegate(); }
    CommentsModel* model() { return form()->commentsModel(); }
    bool shot(const QString& name) { return WindowHarness::shot(m_harness.window(), "discussionbounds-" + name); }

    int post(int ticket, const QString& text)
    {
        bool ok = false;
        const QJsonDocument reply = m_service.control(
            "POST", "/comments", QJsonDocument(QJsonObject{{"id_issue", ticket}, {"id_user", kColleague}, {"text", text}}),
            {}, &ok);
        return ok ? reply.object().value("id").toInt() : -1;
    }

    // Forty comments of fifty distinct pictures each (`prefix`<comment>-<picture>.png), small,
    // of one colour, served by the picture server in `mode`.
    bool postPictures(int ticket, const QString& prefix, const QColor& colour, TestHttpServer::Mode mode)
    {
        const QByteArray png = tovi::test::pngOf(QSize(16, 16), colour);
        for (int c = 0; c < 40; ++c) {
            QString html = "<div>";
            for (int p = 0; p < 50; ++p) {
                const QString path = prefix + QStringLiteral("%1-%2.png").arg(c).arg(p);
                m_pictures.setRoute(path, 200, png, mode, "image/png");
                html += "<img src=\"" + m_pictures.url(path) + "\" /> ";
            }
            if (post(ticket, html + "</div>") <= 0)
                return false;
        }
        return true;
    }

    // The discussion's rows built, read, linked and measured.
    bool rowsSettled()
    {
        if (waitFor([this] {
                return model()->readingCount() == 0 && LinkDetector::instance().pendingCount() == 0
                       && delegate()->estimatedCount() == 0 && view()->updatesEnabled();
            }, 120000))
            return true;
        std::printf("not settled: %d comments read, %d texts linked, %d rows estimated, updates %s\n",
                    model()->readingCount(), LinkDetector::instance().pendingCount(), delegate()->estimatedCount(),
                    view()->updatesEnabled() ? "on" : "off");
        return false;
    }

    bool enter(int ticket)
    {
        if (form()->ui().ticketsStackedWidget->currentWidget() != form()->ui().ticketsListPage) {
            form()->onLeaveTicketComments();
            if (!waitFor([this] {
                    return form()->ui().ticketsStackedWidget->currentWidget() == form()->ui().ticketsListPage
                           && !form()->ticketsApi()->isBusy();
                }, 20000))
                return false;
        }
        // The ticket's card scrolled into the list, then clicked.
        TicketsModel* tickets = form()->ticketsModel();
        for (int i = 0; i < tickets->rowCount(); ++i) {
            auto* entry = tickets->index(i).data(TicketsModel::TicketRole).value<Ticket*>();
            if (entry && entry->id() == ticket)
                form()->ui().ticketsListView->scrollTo(tickets->index(i), QAbstractItemView::PositionAtCenter);
        }
        QTest::qWait(50);
        return m_driver.openTicket(ticket);
    }

    QString noticeAfter(int commentId)
    {
        for (const CommentItem& item : model()->rows()) {
            if (item.comment && item.comment->id() == commentId && item.type == Type::NoticeRow)
                return SafeTextDocument::plainText(item.html).trimmed();
        }
        return QString();
    }

    int costOf(int commentId)
    {
        int cost = 0;
        for (const CommentItem& item : model()->rows()) {
            if (item.comment && item.comment->id() == commentId && item.type != Type::NoticeRow
                && item.type != Type::HeaderRow)
                cost += B::kRowCost + B::cost(item.html);
        }
        return cost;
    }

    // Every part of the list painted, half a viewport at a time.
    void paintAll()
    {
        QScrollBar* bar = view()->verticalScrollBar();
        const int step = qMax(1, view()->viewport()->height() / 2);
        for (int value = 0; value < bar->maximum() + step; value += step) {
            bar->setValue(qMin(value, bar->maximum()));
            view()->viewport()->repaint();
        }
    }

    // The list's first line the reader sees: under the header bar, which the list's first row
    // carries.
    int headerBottom()
    {
        QWidget* bar = form()->ui().commentsControlBarWidget;
        return qMax(0, view()->viewport()->mapFromGlobal(bar->mapToGlobal(QPoint(0, bar->height()))).y());
    }
    // The row wholly in view under the header, a third down the list if it was not: by the
    // scroll bar, as wheeling a part of a long comment down takes most of a minute.
    bool scrollIntoView(int row)
    {
        QScrollBar* bar = view()->verticalScrollBar();
        const auto shown = [this, row] {
            const QRect rect = m_driver.rowRect(row);
            return rect.top() >= headerBottom() && rect.bottom() < view()->viewport()->height();
        };
        for (int tries = 0; tries < 10 && !shown(); ++tries) {
            bar->setValue(bar->value() + m_driver.rowRect(row).top() - view()->viewport()->height() / 3);
            if (!rowsSettled())
                return false;
        }
        return shown();
    }

    QSet<QString> fetched(const QString& prefix) const
    {
        QSet<QString> paths;
        for (const QString& path : m_pictures.requests()) {
            if (path.startsWith(prefix))
                paths.insert(path);
        }
        return paths;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_driver.isOpen());
        QVERIFY(m_pictures.listen());
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
        QVERIFY(m_harness.reset(true));
        bool ok = false;
        const QJsonArray ids = m_service.control("POST", "/tickets", QJsonDocument(QJsonObject{{"id_project", kProject},
                                                                                              {"count", 10}}),
                                                 {}, &ok)
                                   .object().value("ids").toArray();
        QVERIFY(ok && ids.size() == 10);
        m_longTicket = ids.at(0).toInt();
        m_pictureTicket = ids.at(1).toInt();
        m_linkTicket = ids.at(2).toInt();
        m_writeTicket = ids.at(3).toInt();
        m_restTicket = ids.at(4).toInt();
        m_directionTicket = ids.at(5).toInt();
        m_shownPictureTicket = ids.at(6).toInt();
        // 5,000 lines of a log, as sections (one a line, as the composer writes lines) and as
        // lines of one section; sixty paragraphs of two hundred sentences. Each part of the
        // text says where it stands.
        QStringList lines;
        for (int line = 1; line <= 5000; ++line)
            lines << QStringLiteral("Line %1 of 5000, a line of a long pasted log that goes on")
                         .arg(line, 4, 10, QLatin1Char('0'));
        QStringList paragraphs;
        for (int paragraph = 1; paragraph <= 60; ++paragraph) {
            QString text;
            for (int sentence = 1; sentence <= 200; ++sentence)
                text += QStringLiteral("p%1s%2 is a sentence. ")
                            .arg(paragraph, 2, 10, QLatin1Char('0'))
                            .arg(sentence, 3, 10, QLatin1Char('0'));
            paragraphs << "<p>" + text + "</p>";
        }
        const QStringList partsTexts{"<div>" + lines.join("</div><div>") + "</div>",
                                     "<div>" + lines.join("<br />") + "</div>",
                                     "<div>" + paragraphs.join(QString()) + "</div>"};
        for (int i = 0; i < partsTexts.size(); ++i) {
            const int ticket = ids.at(7 + i).toInt();
            m_partsTickets << ticket;
            m_partsTexts.insert(ticket, partsTexts.at(i));
            m_partsComments.insert(ticket, post(ticket, partsTexts.at(i)));
            QVERIFY(m_partsComments.value(ticket) > 0);
            QVERIFY(post(ticket, "<div>An ordinary comment after it.</div>") > 0);
        }
        // Two thousand distinct pictures answered at once.
        QVERIFY(postPictures(m_shownPictureTicket, "/shown-", QColor(0x3070b0), TestHttpServer::Answer));
        // The newest of them shown elsewhere before, at a size of their own.
        QString sized = "<div>The same pictures, small: ";
        for (int c : {38, 39}) {
            for (int p = 0; p < 50; ++p)
                sized += "<img width=\"8\" height=\"8\" src=\"" + m_pictures.url(QStringLiteral("/shown-%1-%2.png").arg(c).arg(p)) + "\" /> ";
        }
        QVERIFY(post(m_linkTicket, sized + "</div>") > 0);

        // Past what a comment shows at once: 300 KB in paragraphs of one section.
        m_restText = "<div>" + QStringLiteral("<p>%1</p>").arg(QString("words of a long report ").repeated(50)).repeated(260)
                     + "</div><div>the last section</div>";
        m_restComment = post(m_restTicket, m_restText);
        QVERIFY(m_restComment > 0);
        QVERIFY(post(m_restTicket, "<div>An ordinary comment after it.</div>") > 0);

        // Direction controls left open by the tens of thousands.
        QString isolates;
        for (int i = 0; i < 90000; ++i)
            isolates += QChar(0x2066 + i % 3);
        for (const QString& text : {"<div>" + isolates + "</div>", "<div>" + QString(QChar(0x202E)).repeated(100000) + "</div>",
                                    "<div>" + (QString(QChar(0x2067)) + "a").repeated(90000) + "</div>"}) {
            const int id = post(m_directionTicket, text);
            QVERIFY(id > 0);
            m_directionComments << id;
        }
        QVERIFY(post(m_directionTicket, "<div>An ordinary comment at the end.</div>") > 0);

        // Just under the size that shows only a notice, each its own text.
        for (int i = 0; i < 4; ++i) {
            QString text = QStringLiteral("<div>comment %1 begins ").arg(i);
            const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur ");
            text += words.repeated((CommentMarkup::kMaxCommentChars - 200) / words.size()) + "</div>";
            const int id = post(m_longTicket, text);
            QVERIFY(id > 0);
            m_longComments << id;
        }
        const QString address = "https://long.test/" + QString("b").repeated(600 * 1000);
        for (const QString& text : {"<div>" + QString("a").repeated(1000 * 1000) + "</div>",
                                    "<div><a href=\"" + address + "\">" + address + "</a></div>",
                                    "<div>a picture <img src=\"" + address + "\" /> and</div>",
                                    "<div>see " + address + " there</div>"}) {
            const int id = post(m_longTicket, text);
            QVERIFY(id > 0);
            m_longComments << id;
        }
        QVERIFY(post(m_longTicket, "<div>An ordinary comment at the end.</div>") > 0);

        const QByteArray png = tovi::test::pngOf(QSize(16, 16), QColor(0x2a8c3c));
        // A first comment without pictures: the ticket's card takes its thumbnail from the first
        // comment's first picture, which the discussion's held ones are not to be.
        QVERIFY(post(m_pictureTicket, "<div>Pictures below.</div>") > 0);
        QVERIFY(postPictures(m_pictureTicket, "/many-", QColor(0x2a8c3c), TestHttpServer::Hold));
        // The newest comment: its picture is among those the discussion shows.
        m_pictures.setRoute("/one.png", 200, png, TestHttpServer::Answer, "image/png");
        QVERIFY(post(m_pictureTicket, "<div>" + QString("<img src=\"" + m_pictures.url("/one.png") + "\" />").repeated(5000)
                                          + "</div>")
                > 0);

        QString links = "<div>";
        for (int i = 0; i < 20000; ++i)
            links += QStringLiteral("<a href=\"https://link.test/%1\">link %1</a> ").arg(i);
        QVERIFY(post(m_linkTicket, links + "</div>") > 0);
        QVERIFY(post(m_linkTicket, "<div>" + QString("https://plain.test/page ").repeated(20000) + "</div>") > 0);

        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(m_driver.openProject(kProject, m_linkTicket));
    }

    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase()
    {
        m_pictures.releaseAll();
        m_harness.stop();
    }

    // Comments of nearly two million characters, a word of a million and addresses of 600,000:
    // each shows its beginning within the comment's budget and a notice for the rest, the long
    // picture is left out, every run wraps, and the list opened at its end stays there while
    // its rows are measured over several turns.
    void longTextBounded()
    {
        QVERIFY(enter(m_longTicket));
        QVERIFY(rowsSettled());
        for (int id : qAsConst(m_longComments)) {
            const int cost = costOf(id);
            QVERIFY2(cost > 0 && cost <= B::kCommentCost, qPrintable(QStringLiteral("%1: %2").arg(id).arg(cost)));
            const QString notice = noticeAfter(id);
            QVERIFY2(notice.startsWith("The rest of this comment is not shown yet")
                         || notice.startsWith("This comment has more pictures than are shown"),
                     qPrintable(QStringLiteral("%1: %2").arg(id).arg(notice)));
        }
        std::printf("measured %lld cost units, at most %lld in one turn of the event loop\n",
                    delegate()->measuredCost(), delegate()->busiestTurnCost());
        QVERIFY(delegate()->busiestTurnCost() <= CommentItemCacheDelegate::kTurnCost + B::kCommentCost);
        QScrollBar* bar = view()->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(shot("long-text-end"));
        paintAll();
        QVERIFY(delegate()->rowPictureBytes() <= delegate()->pictureBudget());
    }

    // The longest comment a user writes, pasted into the composer and sent (40,000 characters in
    // 508 lines with links): it shows whole, every line, and the link of its last line reacts to
    // the pointer.
    void writtenCommentShownWhole()
    {
        QVERIFY(enter(m_writeTicket));
        QStringList lines;
        for (int line = 0; line < 508; ++line)
            lines << QStringLiteral("Line %1 of the notes, see https://docs.test/notes/%1 for what changed there today")
                         .arg(line, 3, 10, QLatin1Char('0'));
        const QString text = lines.join('\n');
        QVERIFY2(text.size() > 40000 && text.size() <= 50000, qPrintable(QString::number(text.size())));
        CommentEditor* editor = form()->commentEditor();
        CommentTextEdit* edit = editor->textEdit();
        QVERIFY(waitFor([edit] { return edit->isVisible(); }));
        m_driver.click(edit);
        QVERIFY(waitFor([edit] { return edit->hasFocus(); }, 10000));
        QApplication::clipboard()->setText(text);
        m_driver.input().chord({Evdev::LeftCtrl, Evdev::V});
        m_driver.input().sync();
        QVERIFY(waitFor([edit, text] { return edit->toPlainText() == text; }, 30000));
        QVERIFY(waitFor([editor] { return editor->sendButton()->isEnabled(); }, 10000));
        m_driver.click(editor->sendButton());
        int posted = -1;
        QVERIFY(waitFor([this, &posted] {
            EntityCollection* comments = form()->comments();
            for (int i = comments->count() - 1; i >= 0 && posted < 0; --i) {
                auto* c = static_cast<Comment*>(comments->at(i));
                if (c->text().contains("Line 507 of the notes"))
                    posted = c->id();
            }
            return posted > 0;
        }, 60000));
        QVERIFY(rowsSettled());
        QVERIFY(waitFor([this, posted] { return m_driver.findRow(Type::HtmlRow, posted) > 0; }));
        QCOMPARE(noticeAfter(posted), QString());
        QStringList shown;
        int last = -1;
        for (int row = 0; row < model()->rowCount(); ++row) {
            const CommentItem item = model()->rows().at(row);
            if (!item.comment || item.comment->id() != posted || item.type != Type::HtmlRow)
                continue;
            QVERIFY(item.cost <= B::kCommentCost);
            shown << SafeTextDocument::plainText(item.html).remove(QChar(0x200B)).trimmed();
            last = row;
        }
        QCOMPARE(shown, lines);
        // The last line's link, under the pointer.
        QVERIFY(m_driver.wheelIntoView(last));
        QVERIFY(rowsSettled());
        QVERIFY(shot("written-comment-end"));
        const CommentRowGeometry g(m_driver.rowRect(last), last, model()->rowCount(), 1);
        const QFontMetrics fm(view()->font());
        const QPoint onLink(g.contentRect.left() + fm.horizontalAdvance("Line 507 of the notes, see https://do"),
                            g.contentRect.top() + fm.height() / 2);
        m_driver.hover(view()->viewport(), onLink);
        QVERIFY(waitFor([this] { return delegate()->hoveredLink() == "https://docs.test/notes/507"; }, 10000));
    }

    // A comment past what a comment shows at once (300 KB): its notice, clicked as a hand clicks,
    // shows the next part each time until the comment is whole; no row lays out more than a
    // comment's share at once, nor a turn of the event loop more than its measure and one row.
    void restOpenedFromTheNotice()
    {
        QVERIFY(enter(m_restTicket));
        QVERIFY(rowsSettled());
        StallMeter meter;
        meter.start();
        int clicks = 0;
        for (; clicks < 20; ++clicks) {
            const int notice = m_driver.findRow(Type::NoticeRow, m_restComment);
            if (notice < 0)
                break;
            const QString said = SafeTextDocument::plainText(model()->rows().at(notice).html);
            QVERIFY2(said.startsWith("The rest of this comment is not shown yet") && said.endsWith("Show more"),
                     qPrintable(said));
            QVERIFY(scrollIntoView(notice));
            const CommentRowGeometry g(m_driver.rowRect(notice), notice, model()->rowCount(), 1);
            const QPoint on = g.contentRect.topLeft() + QPoint(UiMetrics::size(30), UiMetrics::size(20));
            m_driver.hover(view()->viewport(), on);
            QVERIFY(waitFor([this] { return view()->viewport()->cursor().shape() == Qt::PointingHandCursor; }, 10000));
            if (clicks == 0)
                QVERIFY(shot("rest-notice"));
            const int shownBefore = costOf(m_restComment);
            m_driver.click(view()->viewport(), on);
            QVERIFY(waitFor([this, shownBefore] { return costOf(m_restComment) > shownBefore; }, 30000));
            QVERIFY(rowsSettled());
        }
        meter.stop();
        std::printf("opened in %d clicks; the longest stall of the GUI thread %.0f ms; measured at most %lld cost units "
                    "in one turn\n",
                    clicks, meter.longestMs(), delegate()->busiestTurnCost());
        QVERIFY(clicks > 3);
        QCOMPARE(noticeAfter(m_restComment), QString());
        QString shown;
        for (const CommentItem& item : model()->rows()) {
            if (item.comment && item.comment->id() == m_restComment) {
                QVERIFY(item.cost <= B::kCommentCost);
                shown += SafeTextDocument::plainText(item.html);
            }
        }
        const QRegularExpression blank(QStringLiteral("[\\s\\x{200B}]"));
        QCOMPARE(shown.remove(blank), SafeTextDocument::plainText(m_restText).remove(blank));
        QVERIFY(delegate()->busiestTurnCost() <= CommentItemCacheDelegate::kTurnCost + B::kCommentCost);
    }

    // "Show more", clicked as a hand clicks it, twice: each time the line where the new part
    // begins stands at the top of the list, under the header, for a comment of many short lines
    // (sections or lines of one) and one of long paragraphs.
    void moreLandsOnTheNewPart_data()
    {
        QTest::addColumn<int>("ticket");
        QTest::newRow("a section a line") << m_partsTickets.value(0);
        QTest::newRow("lines of one section") << m_partsTickets.value(1);
        QTest::newRow("long paragraphs") << m_partsTickets.value(2);
    }
    void moreLandsOnTheNewPart()
    {
        QFETCH(int, ticket);
        const int comment = m_partsComments.value(ticket);
        // Every mark of a place in the text ("Line 0546", "p21s057"), in order.
        const QRegularExpression mark(QStringLiteral("Line \\d{4}|p\\d\\ds\\d{3}"));
        const auto marksOf = [&mark](const QString& text) {
            QStringList marks;
            for (auto it = mark.globalMatch(text); it.hasNext();)
                marks << it.next().captured();
            return marks;
        };
        const QStringList all = marksOf(SafeTextDocument::plainText(m_partsTexts.value(ticket)));
        QVERIFY(all.size() >= 5000);
        QVERIFY(enter(ticket));
        QVERIFY(rowsSettled());
        for (int part = 1; part <= 2; ++part) {
            const int notice = m_driver.findRow(Type::NoticeRow, comment);
            QVERIFY(notice > 0);
            // The last place the comment shows before the click.
            QString shown;
            for (int row = 0; row < notice; ++row) {
                const CommentItem item = model()->rows().at(row);
                if (item.comment && item.comment->id() == comment && item.type == Type::HtmlRow)
                    shown += SafeTextDocument::plainText(item.html) + '\n';
            }
            const QStringList before = marksOf(shown);
            QVERIFY(!before.isEmpty());
            const int last = all.indexOf(before.last());
            QVERIFY(last > 0 && last + 1 < all.size());
            QVERIFY(scrollIntoView(notice));
            const CommentRowGeometry g(m_driver.rowRect(notice), notice, model()->rowCount(), 1);
            const QPoint on = g.contentRect.topLeft() + QPoint(UiMetrics::size(30), UiMetrics::size(20));
            m_driver.hover(view()->viewport(), on);
            QVERIFY(waitFor([this] { return view()->viewport()->cursor().shape() == Qt::PointingHandCursor; }, 10000));
            const int shownBefore = costOf(comment);
            m_driver.click(view()->viewport(), on);
            QVERIFY(waitFor([this, comment, shownBefore] { return costOf(comment) > shownBefore; }, 30000));
            QVERIFY(rowsSettled());
            const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
            QVERIFY(shot(QStringLiteral("more-%1-part-%2").arg(tag).arg(part + 1)));
            // The line at the top holds where the new part begins: the last place shown before,
            // or the one after it.
            const QString top = tovi::test::discussionLineAt(view(), headerBottom() + 2);
            const QStringList marks = marksOf(top);
            QVERIFY2(marks.contains(all.at(last)) || marks.contains(all.at(last + 1)),
                     qPrintable(QStringLiteral("part %1 began after %2; the top line: %3")
                                    .arg(part + 1)
                                    .arg(all.at(last), top)));
        }
    }

    // Comments of tens of thousands of direction controls left open (isolates, overrides): each
    // shows no more of them than its share of the layout budget weighs, then the notice.
    void directionControlsBounded()
    {
        StallMeter meter;
        meter.start();
        QVERIFY(enter(m_directionTicket));
        QVERIFY(rowsSettled());
        paintAll();
        meter.stop();
        std::printf("direction controls: the longest stall of the GUI thread %.0f ms\n", meter.longestMs());
        for (int id : qAsConst(m_directionComments)) {
            int controls = 0;
            for (const CommentItem& item : model()->rows()) {
                if (!item.comment || item.comment->id() != id)
                    continue;
                for (const QChar c : item.html) {
                    const ushort u = c.unicode();
                    controls += (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F;
                }
            }
            // Each weighs as much as 128 letters.
            QVERIFY2(controls <= B::kCommentCost / 128, qPrintable(QStringLiteral("%1: %2").arg(id).arg(controls)));
            QVERIFY2(noticeAfter(id).startsWith("The rest of this comment is not shown yet"), qPrintable(noticeAfter(id)));
        }
        QVERIFY(shot("direction-controls"));
    }

    // Two thousand distinct pictures of another host, held by it: the ticket left while they are
    // on their way gives their downloads up, and nothing more is asked. Entered again and
    // answered: at most the discussion's bound of distinct pictures is fetched, and the picture
    // shown five thousand times once.
    void picturesBounded()
    {
        QVERIFY(enter(m_pictureTicket));
        ImageDownloader* downloader = Globals::instance().imageDownloader();
        QVERIFY(waitFor([this] { return m_pictures.inFlight() > 0; }, 30000));
        form()->onLeaveTicketComments();
        for (int c = 0; c < 40; ++c)
            QVERIFY(!downloader->isQueued(m_pictures.url(QStringLiteral("/many-%1-0.png").arg(c))));
        QVERIFY2(waitFor([this] { return m_pictures.inFlight() == 0; }, 10000),
                 qPrintable(m_pictures.inFlightPaths().join(' ')));
        const int asked = m_pictures.requests().size();
        QTest::qWait(500);
        QCOMPARE(m_pictures.requests().size(), asked);

        QVERIFY(enter(m_pictureTicket));
        QVERIFY(rowsSettled());
        paintAll();
        QVERIFY(waitFor([this, downloader] {
            m_pictures.releaseAll();
            return downloader->isIdle();
        }, 120000));
        const int distinct = fetched("/many-").size();
        std::printf("distinct pictures fetched: %d; the repeated one asked %d times\n", distinct,
                    m_pictures.requestCount("/one.png"));
        QVERIFY2(distinct <= B::kDiscussionPictures, qPrintable(QString::number(distinct)));
        QCOMPARE(m_pictures.requestCount("/one.png"), 1);

        // The pictures that came show, without leaving the ticket: the newest comment of fifty
        // holds all of its own.
        int row = -1;
        for (int i = 0; i < model()->rowCount() && row < 0; ++i) {
            if (model()->rows().at(i).html.contains("/many-39-0.png"))
                row = i;
        }
        QVERIFY(row > 0);
        QVERIFY(rowsSettled());
        view()->verticalScrollBar()->setValue(view()->verticalScrollBar()->value() + m_driver.rowRect(row).top()
                                              - UiMetrics::size(40));
        QVERIFY(rowsSettled());
        const QColor green(0x2a8c3c);
        int painted = 0;
        QVERIFY2(waitFor([&] {
            view()->viewport()->repaint();
            const QImage image = view()->viewport()->grab().toImage();
            const QRect content = CommentRowGeometry(m_driver.rowRect(row), row, model()->rowCount(), 1).contentRect;
            painted = tovi::test::countPixelsNear(image, content.intersected(image.rect()), green, 30);
            return painted >= 50 * 16 * 16 / 2;
        }, 20000),
                 qPrintable(QString::number(painted)));
        QVERIFY(shot("pictures"));
    }

    // Two thousand distinct pictures answered at once, the newest seen small in another
    // discussion before: the ones the discussion fetches show in their rows as they come,
    // without leaving the ticket.
    void arrivedPicturesShown()
    {
        // Seen small in another discussion first: their sizes are known, their pixels at the
        // size these rows show them are not.
        QVERIFY(enter(m_linkTicket));
        QVERIFY(waitFor([] { return Globals::instance().imageDownloader()->isIdle(); }, 60000));
        QVERIFY(rowsSettled());
        QVERIFY(enter(m_shownPictureTicket));
        const QColor blue(0x3070b0);
        QElapsedTimer since;
        since.start();
        for (int c : {39, 38}) {
            int row = -1;
            for (int i = 0; i < model()->rowCount() && row < 0; ++i) {
                if (model()->rows().at(i).html.contains(QStringLiteral("/shown-%1-0.png").arg(c)))
                    row = i;
            }
            QVERIFY(row > 0);
            int painted = 0;
            const bool shown = waitFor([&] {
                QScrollBar* bar = view()->verticalScrollBar();
                bar->setValue(bar->value() + m_driver.rowRect(row).top() - UiMetrics::size(40));
                view()->viewport()->repaint();
                const QImage image = view()->viewport()->grab().toImage();
                const QRect content = CommentRowGeometry(m_driver.rowRect(row), row, model()->rowCount(), 1).contentRect;
                painted = tovi::test::countPixelsNear(image, content.intersected(image.rect()), blue, 30);
                return painted >= 40 * 16 * 16;
            }, 60000);
            std::printf("comment %d: %d pixels of its pictures after %lld ms\n", c, painted, since.elapsed());
            QVERIFY(shown);
        }
        QVERIFY(shot("arrived-pictures"));
    }

    // Twenty thousand links and as many plain addresses: link detection never runs on the long
    // text, the links row keeps the links it shows, and the pointer over the first finds it.
    void linksBounded()
    {
        QVERIFY(enter(m_linkTicket));
        QCOMPARE(LinkDetector::instance().pendingCount(), 0);
        QVERIFY(rowsSettled());
        int row = -1;
        int links = 0;
        for (int i = 0; i < model()->rowCount() && row < 0; ++i) {
            const CommentItem item = model()->rows().at(i);
            if (item.type == Type::HtmlRow && item.html.contains("link.test")) {
                row = i;
                links = Globals::instance().hyperlinks().value(item.key()).size();
            }
        }
        QVERIFY(row > 0);
        QVERIFY2(links > 100 && links < 5000, qPrintable(QString::number(links)));
        view()->verticalScrollBar()->setValue(m_driver.rowRect(row).top() + view()->verticalScrollBar()->value());
        QVERIFY(waitFor([this, row] { return m_driver.rowRect(row).top() <= UiMetrics::size(40); }));
        const CommentRowGeometry g(m_driver.rowRect(row), row, model()->rowCount(), 1);
        const QFontMetrics fm(view()->font());
        m_driver.hover(view()->viewport(),
                       QPoint(g.contentRect.left() + fm.horizontalAdvance("li"), g.contentRect.top() + fm.height() / 2));
        QVERIFY(waitFor([this] { return delegate()->hoveredLink() == "https://link.test/0"; }, 5000));
        QVERIFY(shot("links"));
    }
};

TOVI_TEST_MAIN(TestDiscussionBounds)
#include "tst_discussionbounds.moc"
