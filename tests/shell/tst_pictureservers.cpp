#include "DiscussionDriver.h"
#include "ProgramLogTail.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/CommentsAPI.h"
#include "api/TicketsAPI.h"
#include "core/Globals.h"
#include "mainform/MainForm.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "widgets/ImageDownloader.h"

#include <QImage>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QStackedWidget>

#include <algorithm>
#include <cstdio>

using tovi::test::waitFor;

namespace {

constexpr int kProject = 11;
// Mira Kovacs, a member of the demo company.
constexpr int kMember = 2;

// A picture of noise: it does not compress, so its file is large.
QByteArray noisePng(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xff000000u;
    }
    return tovi::test::pngOf(image);
}

QString img(const QString& url)
{
    return QStringLiteral("<img src=\"%1\" width=\"40\" height=\"40\" /> ").arg(url);
}

} // namespace

// A ticket's pictures on servers of the test's own, through the window: a server that drips its
// pictures holds back only those, other servers' pictures and its own ordinary one load, leaving
// the ticket ends its downloads, and pictures on other hosts of this machine are never asked for.
class TestPictureServers : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    DiscussionDriver m_driver{m_harness};
    // Drips its pictures at 2 KB a second: fast enough for the downloads' own minimum rate, far
    // too slow to hold a slot.
    TestHttpServer m_dripping;
    TestHttpServer m_plain;
    // Hosts of this machine that are not the service's.
    TestHttpServer m_loopback;
    TestHttpServer m_loopback6;
    // Serves pictures whose heads never end (TestHttpServer::hostileHeads), one whose head comes
    // a line at a time, and an ordinary one.
    TestHttpServer m_heads;
    QStringList m_hostilePaths;
    int m_ticket = -1;
    int m_otherTicket = -1;
    int m_headsTicket = -1;
    QStringList m_drips;
    QStringList m_ordinary;

    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    bool shot(const QString& name) { return WindowHarness::shot(m_harness.window(), "pictureservers-" + name); }
    bool arrived(const QString& url) { return Globals::instance().imageDownloader()->pictureSize(url).isValid(); }
    bool onList() { return ui().ticketsStackedWidget->currentWidget() == ui().ticketsListPage; }
    bool toList()
    {
        return onList() || (m_driver.openProject(kProject, m_ticket) && waitFor([this] { return onList(); }));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_driver.isOpen());
        QVERIFY(m_dripping.listen() && m_plain.listen() && m_heads.listen());
        QVERIFY(m_loopback.listen(QHostAddress(QStringLiteral("127.0.0.2"))));
        QVERIFY(m_loopback6.listen(QHostAddress(QStringLiteral("::1"))));
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
        QVERIFY(m_harness.reset(true));
        bool ok = false;
        const QJsonArray ids = m_service.control("POST", "/tickets", QJsonDocument(QJsonObject{{"id_project", kProject},
                                                                                              {"count", 3}}),
                                                 {}, &ok)
                                   .object().value("ids").toArray();
        QVERIFY(ok && ids.size() == 3);
        m_ticket = ids.at(0).toInt();
        m_otherTicket = ids.at(1).toInt();
        m_headsTicket = ids.at(2).toInt();

        TestHttpServer::Route drip;
        drip.body = noisePng(QSize(256, 256));
        drip.contentType = "image/png";
        drip.mode = TestHttpServer::Drip;
        drip.dripBytes = 200;
        drip.intervalMs = 100;
        QString dripping = "<div>Eight pictures of a slow server: ";
        for (int i = 0; i < 8; ++i) {
            m_drips << QStringLiteral("/drip-%1.png").arg(i);
            m_dripping.setRoute(m_drips.last(), drip);
            dripping += img(m_dripping.url(m_drips.last()));
        }
        QVERIFY(m_service.postCommentAs(kMember, m_ticket, dripping + "</div>") > 0);
        // The next comment: an ordinary picture of the same server, seven of another.
        m_dripping.setRoute("/ordinary.png", 200, tovi::test::pngOf(QSize(40, 40), Qt::green), TestHttpServer::Answer, "image/png");
        m_ordinary << m_dripping.url("/ordinary.png");
        QString ordinary = "<div>Ordinary pictures: " + img(m_ordinary.last());
        for (int i = 0; i < 7; ++i) {
            const QString path = QStringLiteral("/plain-%1.png").arg(i);
            m_plain.setRoute(path, 200, tovi::test::pngOf(QSize(40, 40), QColor(0x3070b0)), TestHttpServer::Answer, "image/png");
            m_ordinary << m_plain.url(path);
            ordinary += img(m_ordinary.last());
        }
        QVERIFY(m_service.postCommentAs(kMember, m_ticket, ordinary + "</div>") > 0);
        // Pictures on this machine but not on the service's host.
        for (TestHttpServer* server : {&m_loopback, &m_loopback6})
            server->setRoute("/local.png", 200, tovi::test::pngOf(QSize(40, 40), Qt::black), TestHttpServer::Answer, "image/png");
        QVERIFY(m_service.postCommentAs(kMember, m_ticket,
                                        "<div>On the reader's machine: " + img(m_loopback.url("/local.png"))
                                            + img(m_loopback6.url("/local.png")) + "</div>")
                > 0);
        m_plain.setRoute("/elsewhere.png", 200, tovi::test::pngOf(QSize(40, 40), Qt::yellow), TestHttpServer::Answer, "image/png");
        QVERIFY(m_service.postCommentAs(kMember, m_otherTicket, "<div>Another ticket: " + img(m_plain.url("/elsewhere.png")) + "</div>") > 0);

        QString hostile = "<div>Pictures whose heads do not end: ";
        const auto heads = TestHttpServer::hostileHeads(tovi::test::pngOf(QSize(40, 40), Qt::red));
        for (int i = 0; i < heads.size(); ++i) {
            m_hostilePaths << QStringLiteral("/hostile-%1.png").arg(i);
            m_heads.setRoute(m_hostilePaths.last(), heads.at(i).second);
            hostile += img(m_heads.url(m_hostilePaths.last()));
        }
        TestHttpServer::Route slowHead;
        slowHead.mode = TestHttpServer::DripRaw;
        slowHead.body = "HTTP/1.1 200 OK\r\n" + QByteArray("X-Slow: 1\r\n").repeated(1000);
        slowHead.dripBytes = 11;
        slowHead.intervalMs = 100;
        m_heads.setRoute("/slow-head.png", slowHead);
        hostile += img(m_heads.url("/slow-head.png"));
        QVERIFY(m_service.postCommentAs(kMember, m_headsTicket, hostile + "</div>") > 0);
        m_heads.setRoute("/after.png", 200, tovi::test::pngOf(QSize(40, 40), Qt::green), TestHttpServer::Answer,
                         "image/png");
        QVERIFY(m_service.postCommentAs(kMember, m_headsTicket, "<div>The same server's next picture: "
                                                                    + img(m_heads.url("/after.png")) + "</div>")
                > 0);

        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return form()->currentProjectId() == kProject && !form()->ticketsApi()->isBusy(); }));
    }

    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase() { m_harness.stop(); }

    // The drips hold back only their own pictures: the next comment's pictures, the same
    // server's among them, are asked for and shown while they go on; the pictures on the
    // machine's other hosts are never asked for.
    void slowServerHoldsBackOnlyItsOwn()
    {
        QVERIFY(m_driver.openTicket(m_ticket));
        QVERIFY(waitFor([this] { return m_dripping.inFlight() > 0; }));
        QVERIFY2(waitFor([this] {
                     return std::all_of(m_ordinary.cbegin(), m_ordinary.cend(), [this](const QString& url) { return arrived(url); });
                 }, 60000),
                 qPrintable(QStringLiteral("asked of the dripping server: %1; of the other: %2")
                                .arg(m_dripping.requests().join(", "), m_plain.requests().join(", "))));
        QVERIFY(m_dripping.inFlight() > 0);
        QVERIFY2(m_dripping.maxInFlight() <= ImageDownloader::kHostSlots + ImageDownloader::kSlowHostSlots,
                 qPrintable(QString::number(m_dripping.maxInFlight())));
        QCoreApplication::processEvents();
        QVERIFY(shot("ordinary-shown"));
        QCOMPARE(m_loopback.requests(), QStringList());
        QCOMPARE(m_loopback6.requests(), QStringList());
    }

    // Leaving the ticket ends its downloads: the dripping server's connections close, and it is
    // asked for nothing more while another ticket's picture comes.
    void leavingEndsItsDownloads()
    {
        QVERIFY(m_driver.isDiscussionShown(m_ticket));
        QVERIFY(m_dripping.inFlight() > 0);
        QVERIFY(toList());
        QVERIFY2(waitFor([this] { return m_dripping.inFlight() == 0; }),
                 qPrintable(m_dripping.inFlightPaths().join(", ")));
        const int asked = m_dripping.requests().size();
        QVERIFY(m_driver.openTicket(m_otherTicket));
        QVERIFY(waitFor([this] { return arrived(m_plain.url("/elsewhere.png")); }));
        QVERIFY(m_driver.settled(m_otherTicket));
        QCOMPARE(m_dripping.requests().size(), asked);
        QCOMPARE(m_dripping.inFlight(), 0);
    }

    // Pictures whose heads never end, or end past any bound, fail at the bound (not given up by
    // leaving), the same server's next picture is shown, and leaving the ticket ends the
    // download whose head still comes a line at a time: every connection closes, what the server
    // got to send stays within what the sockets hold, and the program's memory stays where it was.
    void endlessHeadsAreCutOff()
    {
        QVERIFY(toList());
        const double before = tovi::test::processMemoryMb().first;
        QVERIFY(m_driver.openTicket(m_headsTicket));
        ImageDownloader* downloader = Globals::instance().imageDownloader();
        QVERIFY(waitFor([this] { return arrived(m_heads.url("/after.png")); }));
        const auto failed = [this, downloader](const QString& path) {
            return downloader->recentlyFailed(m_heads.url(path));
        };
        QVERIFY2(waitFor([this, failed] { return std::all_of(m_hostilePaths.cbegin(), m_hostilePaths.cend(), failed); }),
                 qPrintable(m_heads.requests().join(", ")));
        QCoreApplication::processEvents();
        QVERIFY(shot("endless-heads"));
        QVERIFY(m_heads.inFlightPaths().contains("/slow-head.png"));

        QVERIFY(toList());
        QVERIFY2(waitFor([this] { return m_heads.inFlight() == 0; }), qPrintable(m_heads.inFlightPaths().join(", ")));
        qint64 sent = 0;
        for (const QString& path : qAsConst(m_hostilePaths)) {
            QCOMPARE(m_heads.openEndless(path), 0);
            QCOMPARE(m_heads.requestCount(path), 1);
            sent += m_heads.sentBytes(path);
        }
        QCOMPARE(m_heads.requestCount("/slow-head.png"), 1);
        QCOMPARE(m_heads.requestCount("/after.png"), 1);
        const double after = tovi::test::processMemoryMb().first;
        std::printf("endless heads: the server sent %lld KiB; memory %.0f MB before the ticket, %.0f MB after\n",
                    sent / 1024, before, after);
        // What loopback sockets buffer between the two ends is a few megabytes a connection.
        QVERIFY2(sent <= 3 * (16LL << 20), qPrintable(QString::number(sent)));
        QVERIFY2(after - before < 100, qPrintable(QStringLiteral("%1 MB, then %2 MB").arg(before).arg(after)));
    }
};

TOVI_TEST_MAIN(TestPictureServers)
#include "tst_pictureservers.moc"
