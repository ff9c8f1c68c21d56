#include "DiscussionDriver.h"
#include "ProgramLogTail.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "comments/CommentItem.h"
#include "comments/CommentItemCacheDelegate.h"
#include "comments/CommentVideoLabel.h"
#include "comments/CommentsView.h"
#include "comments/MediaFileCache.h"
#include "gallery/DisplayVideo.h"
#include "gallery/VideoPlayerControls.h"
#include "kits/AVPlayer.h"
#include "kits/WaitingSpinnerWidget.h"
#include "kits/WidgetRenderer.h"
#include "comments/CommentsModel.h"
#include "mainform/MainForm.h"
#include "shell/MainWindow.h"
#include "widgets/PixmapCache.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>

#include <cstdio>

using QtAV::AVPlayer;
using tovi::test::waitFor;
using Type = CommentItem::Type;

namespace {

// The showcase ticket of the demo data and its comment with the user's own video.
constexpr int kProject = 12;
constexpr int kShowcase = 104;
constexpr int kVideos = 903;

} // namespace

// Media of the discussion on a real display with openbox, against the local service, through the
// synthetic devices only: on a video row of the showcase ticket the duration pill follows the
// pointer, and the first click shows the loading spinner at once and plays the video, with no
// second click; a video opened full screen by the form leaves nothing behind; the large pictures
// of a ticket (from a server of the test's own on loopback) are given back when it is left.
class TestDiscussionMedia : public QObject
{
    Q_OBJECT
private:
    static constexpr int kPictures = 6;
    TestHttpServer m_pictures;
    int m_picturesTicket = -1;
    LocalService m_service;
    WindowHarness m_harness{m_service};
    DiscussionDriver m_driver{m_harness};

    CommentItemCacheDelegate* delegate() { return m_driver.delegate(); }
    bool shot(QWidget* widget, const QString& name) { return WindowHarness::shot(widget, "discussionmedia-" + name); }

    CommentVideoLabel* videoLabel()
    {
        const int row = m_driver.findRow(Type::VideoRow, kVideos, "sc3a");
        if (row <= 0 || !m_driver.wheelIntoView(row))
            return nullptr;
        auto* label = qobject_cast<CommentVideoLabel*>(delegate()->mediaWidget(m_driver.form()->commentsModel()->rows().at(row)));
        if (!label || !waitFor([label] { return label->isVisible() && label->playIcon()->isVisible(); }))
            return nullptr;
        return label;
    }

    // The pointer somewhere over the list away from the label.
    void pointerAway(CommentVideoLabel* label)
    {
        m_driver.hover(m_driver.view()->viewport(), label->geometry().topLeft() - QPoint(30, 30));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_driver.isOpen());
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
        QVERIFY(m_harness.reset(true));
        // A ticket of the same project whose one comment shows large pictures of another host.
        QVERIFY(m_pictures.listen());
        const QByteArray png = tovi::test::pngOf(QSize(2400, 1600), QColor(0x2060c0));
        QString text = QStringLiteral("<div>Large pictures:</div><div>");
        for (int i = 0; i < kPictures; ++i) {
            m_pictures.setRoute(QStringLiteral("/big-%1.png").arg(i), 200, png, TestHttpServer::Answer, "image/png");
            text += QStringLiteral("<img src=\"%1\">").arg(m_pictures.url(QStringLiteral("/big-%1.png").arg(i)));
        }
        text += QStringLiteral("</div>");
        bool ok = false;
        m_picturesTicket = m_service.control("POST", "/tickets", QJsonDocument(QJsonObject{{"id_project", kProject}, {"count", 1}}),
                                             {}, &ok)
                               .object().value("ids").toArray().at(0).toInt();
        QVERIFY(ok && m_picturesTicket > 0);
        m_service.control("POST", "/comments",
                          QJsonDocument(QJsonObject{{"id_issue", m_picturesTicket}, {"id_user", 2}, {"text", text}}), {}, &ok);
        QVERIFY(ok);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(waitFor([this] { return m_harness.window()->isActiveWindow(); }));
        QVERIFY(m_driver.openProject(kProject, kShowcase));
        QVERIFY(m_driver.openTicket(kShowcase));
    }

    void cleanup() { tovi::test::printLogTailIfFailed(); }
    void cleanupTestCase() { m_harness.stop(); }

    // The pill with the video's length shows while the pointer is over the poster and goes when
    // it leaves, also after the video has played once.
    void durationPillFollowsThePointer()
    {
        CommentVideoLabel* label = videoLabel();
        QVERIFY(label);
        QVERIFY(!label->durationText().isEmpty());
        const QRect pill(8, 0, 40, label->height() / 3);
        m_driver.hover(label, label->rect().center());
        QVERIFY(waitFor([label] { return label->isHovered(); }));
        QVERIFY(shot(m_harness.window(), "pill-over"));
        QVERIFY(tovi::test::countPixelsNear(label->grab().toImage(), pill, QColor(0x969696), 10) > 50);
        pointerAway(label);
        QVERIFY(waitFor([label] { return !label->isHovered(); }));
        QVERIFY(waitFor([&] { return tovi::test::countPixelsNear(label->grab().toImage(), pill, QColor(0x969696), 10) == 0; }));
        QVERIFY(shot(m_harness.window(), "pill-left"));
    }

    // One click: the spinner, then the video plays, without a second click. After the
    // end the poster comes back, and the pill goes with the pointer.
    void firstClickPlays()
    {
        CommentVideoLabel* label = videoLabel();
        QVERIFY(label);
        QPointer<CommentVideoLabel> guard(label);
        m_driver.hover(label, label->rect().center());
        QVERIFY(waitFor([label] { return label->isHovered(); }));
        QElapsedTimer clock;
        m_driver.input().click(1);
        m_driver.input().sync();
        clock.start();
        // The timeline of the first three seconds, for the log.
        qint64 spinnerAt = -1;
        qint64 playingAt = -1;
        QVERIFY(waitFor([&] {
            if (!guard)
                return true;
            if (spinnerAt < 0 && label->loadingPanel()->isVisible() && label->spinner() && label->spinner()->isSpinning())
                spinnerAt = clock.elapsed();
            if (playingAt < 0 && label->player() && label->renderer() && label->renderer()->isVisible()
                && label->renderer()->frameCount() > 3)
                playingAt = clock.elapsed();
            return playingAt >= 0;
        }));
        QVERIFY(guard);
        std::printf("first click: spinner after %lld ms, playing after %lld ms\n", spinnerAt, playingAt);
        // The spinner shows from the click until the video plays.
        QVERIFY2(spinnerAt >= 0 && spinnerAt <= playingAt, qPrintable(QString::number(spinnerAt)));
        QCOMPARE(label->player()->state(), AVPlayer::PlayingState);
        QVERIFY(shot(m_harness.window(), "playing"));

        label->stopPlay();
        QVERIFY(waitFor([label] { return label->playIcon()->isVisible(); }));
        pointerAway(label);
        QVERIFY(waitFor([label] { return !label->isHovered(); }));
        const QRect pill(8, 0, 40, label->height() / 3);
        QVERIFY(waitFor([&] { return tovi::test::countPixelsNear(label->grab().toImage(), pill, QColor(0x969696), 10) == 0; }));
        QVERIFY(shot(m_harness.window(), "after-play"));
    }

    // A video opened full screen from its row (the main form's own player) leaves nothing behind
    // once its viewer is closed: no hidden label, no player.
    void fullScreenFromTheFormLeavesNothing()
    {
        const int row = m_driver.findRow(Type::VideoRow, kVideos, "sc3a");
        QVERIFY(row > 0);
        const CommentItem item = m_driver.form()->commentsModel()->index(row).data(Qt::UserRole).value<CommentItem>();
        const auto labels = [this] {
            return m_driver.form()->findChildren<CommentVideoLabel*>(QString(), Qt::FindDirectChildrenOnly).size();
        };
        const int before = labels();
        for (int round = 0; round < 2; ++round) {
            emit delegate()->commentItemContentActivate(item);
            QPointer<DisplayVideo> viewer;
            QVERIFY(waitFor([&viewer] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* video = qobject_cast<DisplayVideo*>(widget); video && video->isVisible())
                        viewer = video;
                }
                return viewer && viewer->renderer()->frameCount() > 3;
            }));
            if (round == 0)
                QVERIFY(shot(viewer, "fullscreen"));
            viewer->close();
            QVERIFY(QTest::qWaitFor([&] { return !viewer && labels() == before; }, 60000));
        }
    }

    // Large pictures of a discussion are held while it shows and given back when it is left:
    // the cache keeps none of them, the list no row pictures or players.
    void picturesGivenBackWhenLeft()
    {
        MainForm* form = m_driver.form();
        form->onLeaveTicketComments();
        const qint64 before = PixmapCache::bytes();
        form->onEnterTicketComments(m_picturesTicket);
        QVERIFY(waitFor([&] { return m_driver.isDiscussionShown(m_picturesTicket); }));
        QVERIFY(waitFor([&] {
            for (int i = 0; i < kPictures; ++i) {
                if (m_pictures.requestCount(QStringLiteral("/big-%1.png").arg(i)) != 1)
                    return false;
            }
            return true;
        }));
        // Every part of the list painted, the pictures with it.
        QScrollBar* bar = m_driver.view()->verticalScrollBar();
        QVERIFY(waitFor([&] {
            for (int value = 0; value <= bar->maximum(); value += m_driver.view()->viewport()->height() / 2) {
                bar->setValue(value);
                m_driver.view()->viewport()->repaint();
            }
            return PixmapCache::bytes() - before > kPictures * PixmapCache::kLargeBytes;
        }));
        QVERIFY(shot(m_harness.window(), "pictures"));
        const qint64 shown = PixmapCache::bytes();
        std::printf("picture cache: %.1f MB before, %.1f MB showing, RSS %.1f MB\n", before / 1048576.0,
                    shown / 1048576.0, tovi::test::processMemoryMb().first);

        form->onLeaveTicketComments();
        std::printf("picture cache after leaving: %.1f MB, RSS %.1f MB\n", PixmapCache::bytes() / 1048576.0,
                    tovi::test::processMemoryMb().first);
        QVERIFY(PixmapCache::bytes() < before + PixmapCache::kLargeBytes);
        QCOMPARE(delegate()->rowPictureCount(), 0);
        QCOMPARE(delegate()->mediaWidgetCount(), 0);
        // The next discussion shows as before.
        QVERIFY(m_driver.openTicket(kShowcase));
    }
};

TOVI_TEST_MAIN(TestDiscussionMedia)
#include "tst_discussionmedia.moc"
