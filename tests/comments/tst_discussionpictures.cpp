#include "ComposerTestSupport.h"
#include "DiscussionFixture.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "comments/CommentVideoLabel.h"
#include "comments/SafeTextDocument.h"
#include "widgets/ImageDownloader.h"

#include <QPointer>

using C = CommentsFixture;
using Type = CommentItem::Type;

namespace {

QJsonObject videoFile(int id, const QString& url)
{
    QJsonObject file = C::file(id, QStringLiteral("v%1.mp4").arg(id), false, url);
    file.insert("duration", 6000);
    return file;
}

QString videoSection(const QString& uid, int fileId)
{
    return QStringLiteral("<div class=\"bu-video-wrapper\" data-uid=\"%1\"><video class=\"bu-video\" data-id=\"%2\" "
                          "width=\"640\" height=\"[360]\"></video></div>")
        .arg(uid)
        .arg(fileId);
}

int rowOf(const DiscussionFixture& f, int type, const QString& containing = {})
{
    for (int i = 0; i < f.data.model.rowCount(); ++i) {
        const CommentItem item = f.data.row(i);
        if (item.type == type && item.html.contains(containing))
            return i;
    }
    return -1;
}

} // namespace

// Pictures that arrive after the discussion was laid out: web pictures inside text rows, and
// the posters of inline videos; against a small HTTP server of the test's own on loopback.
class TestDiscussionPictures : public QObject
{
    Q_OBJECT
    TestHttpServer m_server;

private slots:
    void initTestCase() { QVERIFY(m_server.listen()); }

    // A picture without width and height in a text row is measured again when it arrives: the
    // row grows to hold it, and shows it.
    void textPictureMeasuredWhenItArrives()
    {
        m_server.setRoute("/tall.png", 200, tovi::test::pngOf(QSize(200, 300), Qt::blue), TestHttpServer::Hold,
                          "image/png");
        DiscussionFixture f;
        f.load({C::comment(1, 7,
                           QStringLiteral("<div data-uid=\"t1\">Look:<img src=\"%1\"></div><div data-uid=\"t2\">after</div>")
                               .arg(m_server.url("/tall.png")),
                           {{"is_read", true}})});
        f.shot();
        const int row = rowOf(f, Type::HtmlRow, "tall.png");
        QVERIFY(row >= 0);
        const int before = f.rowRect(row).height();
        QVERIFY(before < 100);
        QVERIFY(QTest::qWaitFor([&] { return m_server.requestCount("/tall.png") == 1; }, 5000));
        m_server.release("/tall.png");
        QVERIFY2(QTest::qWaitFor([&] { return f.rowRect(row).height() >= 300; }, 10000),
                 qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(f.rowRect(row).height())));
        const QImage shot = f.shot();
        QVERIFY(!tovi::test::savePicture(f.window.get(), "discussion_text_picture").isNull());
        QVERIFY(tovi::test::countPixelsNear(shot, f.rowRect(row), Qt::blue, 8) > 200 * 250);
        // Measured once more, not for ever.
        QCOMPARE(m_server.requestCount("/tall.png"), 1);
    }

    // A picture whose size is known (decoded before at another size) but whose pixels at the
    // row's size are not: the row is measured at once, painted while the pixels are on their
    // way, and shows the picture when it arrives, without the discussion being opened again.
    void knownPictureShownWhenItArrives()
    {
        const QString url = m_server.url("/known.png");
        m_server.setRoute("/known.png", 200, tovi::test::pngOf(QSize(200, 150), QColor(0x3070b0)),
                          TestHttpServer::Answer, "image/png");
        ImageDownloader* downloader = Globals::instance().imageDownloader();
        bool small = false;
        downloader->getFitted(url, QSize(20, 20), [&small](const QPixmap& picture) { small = !picture.isNull(); });
        QVERIFY(QTest::qWaitFor([&small] { return small; }, 10000));
        QCOMPARE(downloader->pictureSize(url), QSize(200, 150));
        m_server.setRoute("/known.png", 200, tovi::test::pngOf(QSize(200, 150), QColor(0x3070b0)), TestHttpServer::Hold,
                          "image/png");

        DiscussionFixture f;
        f.load({C::comment(1, 7, QStringLiteral("<div data-uid=\"k1\">Look:<img src=\"%1\"></div>").arg(url),
                           {{"is_read", true}})});
        const int row = rowOf(f, Type::HtmlRow, "known.png");
        QVERIFY(row >= 0);
        QVERIFY(f.rowRect(row).height() >= 150);
        f.shot();
        QVERIFY(QTest::qWaitFor([&] { return m_server.requestCount("/known.png") == 2; }, 5000));
        m_server.release("/known.png");
        QVERIFY(QTest::qWaitFor([downloader] { return downloader->isIdle(); }, 10000));
        int shown = 0;
        QVERIFY2(QTest::qWaitFor([&] {
            shown = tovi::test::countPixelsNear(f.shot(), f.rowRect(row), QColor(0x3070b0), 8);
            return shown > 200 * 140;
        }, 10000),
                 qPrintable(QString::number(shown)));
        QVERIFY(!tovi::test::savePicture(f.window.get(), "discussion_known_picture").isNull());
    }

    // The poster of a video whose picture already waits in the downloader's queue when the
    // row's label is made still reaches the label.
    void queuedPosterArrives()
    {
        ImageDownloader* downloader = Globals::instance().imageDownloader();
        QStringList held;
        for (int i = 0; i < ImageDownloader::kMaxRunning; ++i) {
            held << QStringLiteral("/held-%1.png").arg(i);
            m_server.setRoute(held.last(), 200, tovi::test::pngOf(QSize(4, 4), Qt::gray), TestHttpServer::Hold,
                              "image/png");
            downloader->get(m_server.url(held.last()), [](const QPixmap&) {});
        }
        m_server.setRoute("/v.mp4", 200, tovi::test::pngOf(QSize(640, 360), Qt::green), TestHttpServer::Answer,
                          "image/png");
        const QString poster = m_server.url("/v.mp4") + "?size=medium";
        downloader->get(poster, [](const QPixmap&) {});
        QVERIFY(downloader->isQueued(poster));

        DiscussionFixture f;
        QTest::ignoreMessage(QtInfoMsg, "lazy-creating video player");
        f.load({C::comment(1, 7, videoSection("v1", 9401),
                           {{"is_read", true}, {"comment_files", QJsonArray{videoFile(9401, m_server.url("/v.mp4"))}}})});
        f.shot();
        QPointer<CommentVideoLabel> label = qobject_cast<CommentVideoLabel*>(f.delegate->mediaWidget("1:v1"));
        QVERIFY(label);
        QVERIFY(label->pixmap(Qt::ReturnByValue).isNull());
        m_server.releaseAll();
        QVERIFY(QTest::qWaitFor([&] { return label && !label->pixmap(Qt::ReturnByValue).isNull(); }, 10000));
        const QImage shot = f.shot();
        QVERIFY(!tovi::test::savePicture(f.window.get(), "discussion_queued_poster").isNull());
        QVERIFY(tovi::test::countPixelsNear(shot, label->geometry(), Qt::green, 8) > label->width() * label->height() / 2);
        m_server.releaseAll();
    }

    // Leaving a discussion ends the downloads of its pictures, whatever row asked for them: a
    // server that drips them sees its connections closed.
    void leftDiscussionEndsItsDownloads_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("picture in text") << "text";
        QTest::newRow("picture section") << "image";
        QTest::newRow("video poster") << "video";
    }
    void leftDiscussionEndsItsDownloads()
    {
        QFETCH(QString, kind);
        TestHttpServer::Route drip;
        drip.body = tovi::test::pngOf(QSize(640, 360), Qt::red);
        drip.contentType = "image/png";
        drip.mode = TestHttpServer::Drip;
        drip.intervalMs = 100;
        const QString path = "/drip-" + kind;
        m_server.setRoute(path, drip);
        const QString url = m_server.url(path);
        QString text;
        QJsonArray files;
        if (kind == QLatin1String("text")) {
            text = QStringLiteral("<div data-uid=\"d1\">Look: <img src=\"%1\" width=\"64\" height=\"64\" /></div>").arg(url);
        } else if (kind == QLatin1String("image")) {
            // The section's picture is the file's medium-size one.
            files.append(C::file(9501, "shot.png", false, m_server.url(path + "-file")));
            text = QStringLiteral("<div class=\"bu-image-wrapper\" data-uid=\"d1\"><img class=\"bu-image\" data-id=\"9501\" "
                                  "width=\"640\" height=\"360\" /></div>");
        } else {
            files.append(videoFile(9502, m_server.url(path + "-file")));
            text = videoSection("d1", 9502);
        }
        if (!files.isEmpty())
            m_server.setRoute(path + "-file", drip);
        const QString asked = files.isEmpty() ? path : path + "-file";
        if (kind == QLatin1String("video"))
            QTest::ignoreMessage(QtInfoMsg, "lazy-creating video player");
        DiscussionFixture f;
        f.load({C::comment(1, 7, text, {{"is_read", true}, {"comment_files", files}})});
        f.shot();
        QVERIFY2(QTest::qWaitFor([&] { return m_server.inFlightPaths().contains(asked); }, 10000),
                 qPrintable(m_server.requests().join(", ")));
        f.delegate->discussionLeft();
        QVERIFY2(QTest::qWaitFor([&] { return !m_server.inFlightPaths().contains(asked); }, 10000),
                 qPrintable(m_server.inFlightPaths().join(", ")));
        QVERIFY(!Globals::instance().imageDownloader()->isQueued(m_server.url(asked)));
    }

    // A picture that failed or was refused (its host is on the reader's machine, not the
    // service's) keeps its box, drawn as an empty picture box is, and is not asked for again
    // at each paint: in text and as a picture section.
    void missingPictureKeepsItsBox_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("why");
        QTest::newRow("picture in text, failed") << "text" << "failed";
        QTest::newRow("picture in text, refused") << "text" << "refused";
        QTest::newRow("picture in text, refused by name") << "text" << "by name";
        QTest::newRow("picture section, failed") << "image" << "failed";
        QTest::newRow("picture section, refused") << "image" << "refused";
    }
    void missingPictureKeepsItsBox()
    {
        QFETCH(QString, kind);
        QFETCH(QString, why);
        // The name's lookup decides only when the service is on another host.
        const tovi::test::ServiceHostScope serviceHost(why == QLatin1String("by name") ? "127.0.0.3" : "127.0.0.1");
        TestHttpServer local;
        QVERIFY(local.listen(QHostAddress(why == QLatin1String("refused") ? "127.0.0.2" : "127.0.0.1")));
        TestHttpServer& server = why == QLatin1String("failed") ? m_server : local;
        const QString path = QStringLiteral("/missing-%1.png").arg(qHash(QTest::currentDataTag()));
        if (why == QLatin1String("failed"))
            server.setRoute(path, 404, "gone", TestHttpServer::Answer, "text/plain");
        else
            server.setRoute(path, 200, tovi::test::pngOf(QSize(240, 160), Qt::red), TestHttpServer::Answer, "image/png");
        QString url = server.url(path);
        if (why == QLatin1String("by name"))
            url.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        QString text;
        QJsonArray files;
        QString asked = url;
        if (kind == QLatin1String("text")) {
            text = QStringLiteral("<div data-uid=\"m1\">Before <img src=\"%1\" width=\"240\" height=\"160\" /> after</div>").arg(url);
        } else {
            files.append(C::file(9601, "gone.png", false, url));
            asked = url + "?size=medium";
            text = QStringLiteral("<div class=\"bu-image-wrapper\" data-uid=\"m1\"><img class=\"bu-image\" data-id=\"9601\" "
                                  "width=\"640\" height=\"360\" /></div>");
        }
        DiscussionFixture f;
        f.load({C::comment(1, 7, text, {{"is_read", true}, {"comment_files", files}})});
        const int row = rowOf(f, kind == QLatin1String("text") ? Type::HtmlRow : Type::ImageRow);
        QVERIFY(row >= 0);
        f.shot();
        ImageDownloader* downloader = Globals::instance().imageDownloader();
        QVERIFY(QTest::qWaitFor([&] { return downloader->recentlyFailed(asked); }, 10000));
        // The box is within the card, away from the list's background.
        const QRect card = f.geometry(row).contentRect;
        // Most of it: a text picture's edges fall between pixels.
        const int box = (kind == QLatin1String("text") ? 240 * 160 : 360 * 300) * 9 / 10;
        int shown = 0;
        QVERIFY2(QTest::qWaitFor([&] {
            shown = tovi::test::countPixelsNear(f.shot(), card, QColor(SafeTextDocument::kEmptyPictureColor), 1);
            return shown >= box;
        }, 10000),
                 qPrintable(QString::number(shown)));
        const int requests = server.requestCount(path);
        for (int i = 0; i < 3; ++i) {
            f.view->viewport()->repaint();
            QCoreApplication::processEvents();
        }
        QCOMPARE(server.requestCount(path), requests);
        QCOMPARE(requests, why == QLatin1String("failed") ? 1 : 0);
        QVERIFY(!tovi::test::savePicture(f.window.get(), "discussion_missing_" + kind + "_" + QString(why).replace(' ', '_')).isNull());
    }
};

TOVI_TEST_MAIN(TestDiscussionPictures)
#include "tst_discussionpictures.moc"
