#include "BuildMeter.h"
#include "DiscussionDriver.h"
#include "FifoWatch.h"
#include "ProgramLogTail.h"
#include "StallMeter.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/BaseAPI.h"
#include "api/TicketsAPI.h"
#include "comments/CommentAudioLabel.h"
#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentRowGeometry.h"
#include "comments/CommentVideoLabel.h"
#include "comments/CommentsModel.h"
#include "comments/CommentsView.h"
#include "comments/LinkDetector.h"
#include "comments/SafeTextDocument.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "entities/EntityCollection.h"
#include "gallery/AudioPlayerControlsAdv.h"
#include "gallery/DisplayImage.h"
#include "mainform/MainForm.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <time.h>
#include <vector>

using tovi::test::waitFor;
using Type = CommentItem::Type;

namespace {

constexpr int kProject = 12;

// The most the process may grow by opening the ticket and painting all of it. Kept for every
// row, the tall picture's box alone would take about 360 MB.
// Entering again may add at most kReentryBoundMb. The sanitizer's quarantine holds up to 256 MB
// of freed memory on top.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kGrowthBoundMb = 600;
constexpr double kReentryBoundMb = 320;
#else
constexpr double kGrowthBoundMb = 200;
constexpr double kReentryBoundMb = 64;
#endif

double rssMb()
{
    return tovi::test::processMemoryMb().first;
}

// Takes the addresses the desktop would open.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    LinkCatcher()
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    ~LinkCatcher() override
    {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    QStringList opened;
public slots:
    void open(const QUrl& url) { opened << url.toString(); }
};

} // namespace

// A discussion from the local service written to break the client: a reply a billion levels
// deep and one of negative depth, markup, a picture, a video and a voice message that all name
// a FIFO, a picture one pixel wide and 100000 tall, and a section of a million characters.
// Opened through the window it is painted whole, nothing opens the FIFO (its watch plays the
// writer, so a reader would be seen, not hang), and memory stays bounded, also over entering
// it again.
class TestDiscussionHostile : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    std::unique_ptr<FifoWatch> m_fifo;
    LocalService m_service;
    WindowHarness m_harness{m_service};
    DiscussionDriver m_driver{m_harness};
    int m_ticketId = -1;
    double m_startMb = 0;

    MainForm* form() { return m_harness.mainForm(); }
    CommentsView* view() { return m_driver.view(); }
    CommentItemCacheDelegate* delegate() { return m_driver.delegate(); }
    QWidget* viewport() { return view()->viewport(); }
    bool shot(const QString& name) { return WindowHarness::shot(m_harness.window(), "discussionhostile-" + name); }

    int rowOf(int type, const QString& uid) { return m_driver.findRow(type, -1, uid); }
    CommentRowGeometry geometry(int row)
    {
        const CommentItem item = form()->commentsModel()->index(row).data(Qt::UserRole).value<CommentItem>();
        return CommentRowGeometry(m_driver.rowRect(row), row, form()->commentsModel()->rowCount(),
                                  item.comment ? item.comment->depth() : 1);
    }
    // Shows the row at the top of the list and paints it; the paint's milliseconds.
    qint64 paintAt(int value)
    {
        view()->verticalScrollBar()->setValue(value);
        QElapsedTimer timer;
        timer.start();
        viewport()->repaint();
        return timer.elapsed();
    }
    // The ticket opened from the list; its links found. How long each took, in *shownMs and *linksMs.
    bool entered(qint64* shownMs = nullptr, qint64* linksMs = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        if (!m_driver.openTicket(m_ticketId))
            return false;
        if (shownMs)
            *shownMs = timer.elapsed();
        if (!waitFor([this] {
                return LinkDetector::instance().pendingCount() == 0 && form()->commentsModel()->readingCount() == 0;
            }, 120000))
            return false;
        if (linksMs)
            *linksMs = timer.elapsed();
        return quiet();
    }
    // Nothing more on its way to the rows: no refresh waiting for its time, no request of the
    // form running or queued (a refresh or a comment's fetch lays the rows out again), the rows
    // built, read, linked and measured. What is checked of a row's place holds after this.
    bool quiet()
    {
        return waitFor([this] {
            WindowHarness::flushDeletes();
            for (BaseAPI* api : form()->findChildren<BaseAPI*>()) {
                if (api->isBusy() || api->queuedCalls() > 0)
                    return false;
            }
            return !form()->isRefreshPending() && LinkDetector::instance().pendingCount() == 0
                   && form()->commentsModel()->readingCount() == 0 && delegate()->estimatedCount() == 0
                   && view()->updatesEnabled();
        }, 120000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_fifo = std::make_unique<FifoWatch>(m_dir.filePath("hostile.fifo"));
        QVERIFY(m_fifo->isCreated());
        QVERIFY(m_driver.isOpen());
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
        QVERIFY(m_harness.reset(true));
        bool ok = false;
        const QJsonDocument seeded = m_service.control(
            "POST", "/seed-hostile", QJsonDocument(QJsonObject{{"fifo", m_dir.filePath("hostile.fifo")}}), {}, &ok);
        QVERIFY(ok);
        m_ticketId = seeded.object().value("id_issue").toInt();
        QVERIFY(m_ticketId > 0);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(m_driver.openProject(kProject, m_ticketId));
        m_startMb = rssMb();
    }

    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase()
    {
        m_harness.stop();
        QCOMPARE(m_fifo->reads(), 0);
        m_fifo.reset();
    }

    void openedAndPainted()
    {
        qint64 shown = 0;
        qint64 linked = 0;
        QVERIFY(entered(&shown, &linked));
        std::printf("click to discussion shown: %lld ms; links found after %lld ms\n", shown, linked);
        QVERIFY(shot("opened"));
        QCOMPARE(form()->comments()->count(), 6);

        // Depths are clamped for the layout: a billion indents as far as the deepest allowed,
        // a negative depth as a first-level comment.
        const int deep = rowOf(Type::HtmlRow, "hd1");
        const int negative = rowOf(Type::HtmlRow, "hd2");
        const int flat = rowOf(Type::HtmlRow, "he1");
        QVERIFY(deep > 0 && negative > 0 && flat > 0);
        QCOMPARE(form()->commentsModel()->index(deep).data(Qt::UserRole).value<CommentItem>().comment->depth(),
                 1000000000);
        QCOMPARE(geometry(deep).depth, CommentRowGeometry::kMaxDepth);
        const int indent = geometry(deep).contentRect.left() - geometry(flat).contentRect.left();
        QVERIFY2(qAbs(indent - CommentRowGeometry::indentFor(CommentRowGeometry::kMaxDepth)) <= 1,
                 qPrintable(QString::number(indent)));
        QCOMPARE(geometry(negative).contentRect.left(), geometry(flat).contentRect.left());

        // The tall picture's row is bounded; the million characters make one tall row.
        const int tall = rowOf(Type::ImageRow, "ht1");
        QVERIFY(tall > 0);
        QVERIFY2(m_driver.rowRect(tall).height() < CommentItemCacheDelegate::kMaxMediaHeight + UiMetrics::size(200),
                 qPrintable(QString::number(m_driver.rowRect(tall).height())));
        const int huge = rowOf(Type::HtmlRow, "hb1");
        QVERIFY(huge > 0);
        QVERIFY(m_driver.rowRect(huge).height() > 4 * viewport()->height());

        // Every part of the list painted, a viewport at a time.
        QScrollBar* bar = view()->verticalScrollBar();
        QList<qint64> times;
        for (int value = 0; value < bar->maximum() + viewport()->height(); value += viewport()->height() / 2)
            times << paintAt(qMin(value, bar->maximum()));
        std::sort(times.begin(), times.end());
        std::printf("painted %d steps of half a viewport: median %lld ms, slowest %lld ms\n", int(times.size()),
                    times.at(times.size() / 2), times.last());
        QVERIFY(!delegate()->hasRowPicture(huge));
        QVERIFY(delegate()->rowPictureBytes() <= delegate()->pictureBudget());
        for (const auto& [row, name] : {std::pair{deep, "depth"}, {tall, "picture"}, {huge, "section"}}) {
            paintAt(m_driver.rowRect(row).top() + bar->value() - viewport()->height() / 4);
            QVERIFY(shot(name));
        }
        // The huge row painted in its middle: text there.
        paintAt(m_driver.rowRect(huge).top() + bar->value() + m_driver.rowRect(huge).height() / 2);
        const QImage middle = viewport()->grab().toImage();
        const QRect content = geometry(huge).contentRect.intersected(viewport()->rect());
        int ink = 0;
        for (int y = content.top(); y < content.bottom(); y += 2)
            for (int x = content.left(); x < content.right(); x += 2)
                ink += qGray(middle.pixel(x, y)) < 100;
        QVERIFY2(ink > 100, qPrintable(QString::number(ink)));

        const double grown = rssMb() - m_startMb;
        std::printf("memory growth after opening and painting all of it: %.1f MB (bound %.0f MB)\n", grown, kGrowthBoundMb);
        QVERIFY(grown < kGrowthBoundMb);
        QCOMPARE(m_fifo->reads(), 0);
    }

    // The rows naming the FIFO clicked as a user would: the picture's viewer says it cannot show
    // it, the video and the voice message do not play; nothing reads the FIFO.
    void fifoRowsClicked()
    {
        // From the first rows on: the wheel would take thousands of notches past the long section.
        paintAt(0);
        const int picture = rowOf(Type::ImageRow, "hf3");
        QVERIFY(picture > 0);
        QVERIFY(m_driver.wheelIntoView(picture));
        const QPoint middle = geometry(picture).contentRect.center();
        m_driver.hover(viewport(), middle + QPoint(0, 5));
        m_driver.hover(viewport(), middle);
        QVERIFY(waitFor([this] { return delegate()->isContentHovered(); }, 5000));
        m_driver.click(viewport(), middle);
        QPointer<DisplayImage> viewer;
        QVERIFY(waitFor([&viewer] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* image = qobject_cast<DisplayImage*>(widget); image && image->isVisible())
                    viewer = image;
            }
            return viewer && viewer->imageLabel()->text().startsWith("Error");
        }, 10000));
        QVERIFY(viewer->picture().isNull());
        viewer->close();

        const int video = rowOf(Type::VideoRow, "hf4");
        QVERIFY(video > 0);
        QVERIFY(m_driver.wheelIntoView(video));
        auto* label = qobject_cast<CommentVideoLabel*>(delegate()->mediaWidget(form()->commentsModel()->rows().at(video)));
        QVERIFY(label && label->isVisible());
        m_driver.click(label);
        const int voice = rowOf(Type::AudioRow, "hf5");
        QVERIFY(voice > 0);
        QVERIFY(m_driver.wheelIntoView(voice));
        auto* strip = qobject_cast<CommentAudioLabel*>(delegate()->mediaWidget(form()->commentsModel()->rows().at(voice)));
        QVERIFY(strip && strip->isVisible());
        m_driver.click(strip->controls()->playButton());
        // Both clicks were taken (the pointer's last press reached the strip) and came to nothing.
        QVERIFY(waitFor([strip] { return strip->controls()->playButton()->underMouse(); }, 5000));
        QTest::qWait(300);
        QVERIFY(!label->player());
        QVERIFY(!strip->player());
        QVERIFY(shot("fifo-rows"));
        QCOMPARE(m_fifo->reads(), 0);
    }

    // Leaving and entering again three times: memory stays where the second entry left it.
    void enteredAgainStaysBounded()
    {
        QList<double> after;
        for (int round = 0; round < 3; ++round) {
            form()->onLeaveTicketComments();
            QVERIFY(waitFor([this] {
                return form()->ui().ticketsStackedWidget->currentWidget() == form()->ui().ticketsListPage
                       && Globals::instance().ticket(m_ticketId);
            }));
            QVERIFY(waitFor([this] { return !form()->ticketsApi()->isBusy(); }));
            QVERIFY(entered());
            QScrollBar* bar = view()->verticalScrollBar();
            for (int value = 0; value < bar->maximum() + viewport()->height(); value += viewport()->height())
                paintAt(qMin(value, bar->maximum()));
            WindowHarness::flushDeletes();
            after << rssMb();
        }
        std::printf("memory after entering again: %.1f, %.1f, %.1f MB (start %.1f MB)\n", after.at(0), after.at(1),
              after.at(2), m_startMb);
        QVERIFY(after.at(2) - after.at(0) < kReentryBoundMb);
        QCOMPARE(m_fifo->reads(), 0);
    }

    // Another ticket, where a colleague and a new member write: beside ordinary comments, markup
    // nested past every bound and markup that costs the parser most within them, a comment of
    // 5 MB, a section without its end tag and a comment reusing the uid of the colleague's
    // section with a link. Some are there when the ticket is opened, the rest arrive while it is
    // shown (each arrival builds the discussion again). The ordinary comments and the notice of
    // the large one show, and a click on the colleague's link opens the colleague's address. What
    // the builds and stalls cost the GUI thread is printed; bench_hostile_discussion measures it.
    void colleaguesHostileComments()
    {
        bool ok = false;
        const QJsonDocument added = m_service.control(
            "POST", "/users", QJsonDocument(QJsonObject{{"company", "tovi-demo"}, {"count", 1}}), {}, &ok);
        QVERIFY(ok);
        const int newcomer = added.object().value("ids").toArray().at(0).toInt();
        QVERIFY(newcomer > 0);
        constexpr int kColleague = 2;
        constexpr int kTicket = 104;
        const auto post = [this](int user, const QString& text) {
            bool posted = false;
            const QJsonDocument reply = m_service.control(
                "POST", "/comments", QJsonDocument(QJsonObject{{"id_issue", kTicket}, {"id_user", user}, {"text", text}}),
                {}, &posted);
            return posted ? reply.object().value("id").toInt() : -1;
        };
        QString rebuilt = QStringLiteral("<p>");
        for (int i = 0; i < 8; ++i)
            rebuilt += QStringLiteral("<b id=\"b%1\">").arg(i);
        rebuilt += "</p>" + QStringLiteral("<p>x</p>").repeated(20000) + "formatting end";
        const QString largeText = QStringLiteral("<div>a line of a very large comment</div>").repeated(5 * 1024 * 1024 / 39);

        const int before = post(kColleague, "<div data-uid=\"o1\">An ordinary comment before the others.</div>");
        const int plan = post(kColleague, "<div data-uid=\"plan7\">see <a href=\"https://colleague.test/plan\">the "
                                          "plan</a> for the release</div>");
        // Under the size that shows a notice (the service gives every section div a uid of its own).
        const int deep = post(newcomer, QStringLiteral("<span></p>").repeated(180000) + "nested end");
        const int formatting = post(newcomer, rebuilt);
        QVERIFY(before > 0 && plan > 0 && deep > 0 && formatting > 0);

        StallMeter meter;
        BuildMeter builds(form()->commentsModel());
        meter.start();
        QElapsedTimer sinceStart;
        sinceStart.start();
        form()->onLeaveTicketComments();
        QVERIFY(waitFor([this] { return form()->ui().ticketsStackedWidget->currentWidget() == form()->ui().ticketsListPage; }));
        QVERIFY(waitFor([this] { return !form()->ticketsApi()->isBusy(); }));
        m_ticketId = kTicket;
        QVERIFY(entered());
        std::printf("entered at %lld ms\n", sinceStart.elapsed());
        const int count = form()->comments()->count();

        // Arriving while the ticket is shown.
        const int large = post(newcomer, largeText);
        const int open = post(newcomer, "<div data-uid=\"open1\">a section whose end tag is missing, with <b>bold words");
        const int takeover = post(newcomer, "<div data-uid=\"plan7\">see <a href=\"https://attacker.test/\">the plan</a> "
                                            "for the release</div>");
        const int after = post(kColleague, "<div data-uid=\"o2\">An ordinary comment after the others.</div>");
        QVERIFY(large > 0 && open > 0 && takeover > 0 && after > 0);
        std::printf("posted at %lld ms\n", sinceStart.elapsed());
        QVERIFY(waitFor([&] {
            return form()->comments()->count() == count + 4 && LinkDetector::instance().pendingCount() == 0
                   && form()->commentsModel()->readingCount() == 0 && view()->updatesEnabled()
                   && m_driver.findRow(Type::HtmlRow, after) > 0;
        }, 120000));
        // The rows have settled, and nothing is on its way that would build or move them again.
        QVERIFY(quiet());
        meter.stop();
        double busiest = 0;
        for (size_t i = 0; i < meter.longStalls().size(); ++i) {
            busiest = std::max(busiest, meter.longStallsCpuMs().at(i));
            std::printf("stall at %.0f ms: %.0f ms, %.0f ms of it the GUI thread's own\n", meter.longStalls().at(i).first,
                        meter.longStalls().at(i).second, meter.longStallsCpuMs().at(i));
        }
        std::printf("longest stall of the GUI thread: %.0f ms; its own time in the busiest stall: %.0f ms\n",
                    meter.longestMs(), busiest);
        QVERIFY(!builds.builds.empty());
        const double costliest = *std::max_element(builds.builds.begin(), builds.builds.end());
        std::printf("%d builds of the rows; the costliest took %.0f ms of the GUI thread\n", int(builds.builds.size()),
                    costliest);

        const auto textOf = [this](int type, int comment, const QString& uid = {}) {
            const int row = m_driver.findRow(type, comment, uid);
            return row < 0 ? QString("(none)")
                           : SafeTextDocument::plainText(form()->commentsModel()->rows().at(row).html).trimmed();
        };
        QCOMPARE(textOf(Type::HtmlRow, before, "o1"), QString("An ordinary comment before the others."));
        QCOMPARE(textOf(Type::HtmlRow, after, "o2"), QString("An ordinary comment after the others."));
        QVERIFY(textOf(Type::HtmlRow, deep).endsWith("nested end"));
        QVERIFY(textOf(Type::HtmlRow, formatting).endsWith("formatting end"));
        QVERIFY(textOf(Type::NoticeRow, large).startsWith("This comment is too large to show"));
        QCOMPARE(textOf(Type::HtmlRow, open, "open1"), QString("a section whose end tag is missing, with bold words"));

        // The colleague's link, clicked as a hand clicks it.
        const int row = m_driver.findRow(Type::HtmlRow, plan, "plan7");
        QVERIFY(row > 0);
        QVERIFY(m_driver.wheelIntoView(row));
        QVERIFY(shot("colleagues"));
        const CommentRowGeometry g = geometry(row);
        const QFontMetrics fm(view()->font());
        const QPoint onLink(g.contentRect.left() + fm.horizontalAdvance("see th"), g.contentRect.top() + fm.height() / 2);
        LinkCatcher catcher;
        m_driver.hover(viewport(), onLink + QPoint(2, 0));
        m_driver.hover(viewport(), onLink);
        QVERIFY(waitFor([this] { return delegate()->isLinkHovered(); }, 5000));
        QCOMPARE(delegate()->hoveredLink(), QString("https://colleague.test/plan"));
        m_driver.click(viewport(), onLink);
        QVERIFY(waitFor([&catcher] { return !catcher.opened.isEmpty(); }, 5000));
        QCOMPARE(catcher.opened, QStringList{"https://colleague.test/plan"});
    }
};

TOVI_TEST_MAIN(TestDiscussionHostile)
#include "tst_discussionhostile.moc"
