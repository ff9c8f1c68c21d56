#include "MediaClips.h"
#include "StallableSoundServer.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "comments/CommentAudioLabel.h"
#include "entities/CommentFile.h"
#include "gallery/AudioPlayerControlsAdv.h"
#include "gallery/DisplayVideo.h"
#include "kits/AVPlayer.h"
#include "kits/WaitingSpinnerWidget.h"
#include "kits/WidgetRenderer.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QVBoxLayout>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using QtAV::AVPlayer;

namespace {

// A busy machine starts a player in its own time.
constexpr int kMediaWaitMs = 60000;
// The stalled server held the player's stop for about 30 s; anything near that is the fault, a
// busy machine's own delays are far from it.
constexpr int kReturnsWithinMs = 2000;
constexpr int kLoopGapMs = 5000;
// Found out and said: the player's check waits 1.5 s, the server is given 3 s to answer.
constexpr int kSaidWithinMs = 30000;

// The longest the event loop went without running a 20 ms timer, since start().
class LoopWatch : public QObject
{
public:
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, m_since.restart());
        });
        m_timer.start();
    }
    qint64 longestGap() const { return std::max(m_longest, m_since.elapsed()); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Warnings of objects made with a parent in another thread: the media library's objects of a
// player made in a thread other than its first player's (they are then leaked, too).
QStringList crossThreadWarnings;
QtMessageHandler previousHandler = nullptr;

void noteCrossThreadWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("Cannot create children for a parent that is in a different thread")))
        crossThreadWarnings.append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

// A sound server that stalls under a playing player: pausing, stopping and leaving the player
// return at once and the event loop keeps running, the player says that sound is not available,
// and plays again once the server is back, with no player's objects parented across threads. A
// video without sound plays its picture whatever the server does, and a comment's voice message
// says beside its play button that sound is not available. The suite runs a sound server of its
// own (a null sink), so stopping it (SIGSTOP) stalls no other suite.
class TestPlayerStall : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_clip;
    QString m_silentClip;
    tovi::test::StallableSoundServer m_server;

    void stallServer(bool stall) { m_server.stall(stall); }

    // All backends share one thread: what earlier ones were asked (a stop, the teardowns of
    // earlier tests) is done once a new one answers.
    bool mediaThreadAnswers()
    {
        AVPlayer probe;
        QSignalSpy known(&probe, &AVPlayer::durationChanged);
        probe.setFile(m_silentClip);
        probe.play();
        return known.count() > 0 || known.wait(kMediaWaitMs);
    }

    // Playing, with pictures and sound going to the server.
    static bool playing(AVPlayer& player)
    {
        return tovi::test::waitFor([&] { return player.state() == AVPlayer::PlayingState && player.position() > 500; },
                                   kMediaWaitMs);
    }

private slots:
    void initTestCase()
    {
        UiMetrics::init();
        QVERIFY(m_dir.isValid());
        tovi::test::ClipSpec clip;
        clip.seconds = 20;
        clip.audio = true;
        m_clip = m_dir.filePath(QStringLiteral("Tovi_0101_1300.mp4"));
        QString error;
        QVERIFY2(tovi::test::makeClip(m_clip, clip, &error), qPrintable(error));

        clip.audio = false;
        clip.seconds = 10;
        m_silentClip = m_dir.filePath(QStringLiteral("Tovi_0101_1301.mp4"));
        QVERIFY2(tovi::test::makeClip(m_silentClip, clip, &error), qPrintable(error));

        // Before anything in the process speaks to a sound server.
        QVERIFY(m_server.start(m_dir.path(), false));
    }
    void init()
    {
        if (!previousHandler)
            previousHandler = qInstallMessageHandler(noteCrossThreadWarnings);
        crossThreadWarnings.clear();
    }
    void cleanup()
    {
        stallServer(false);
        QVERIFY2(crossThreadWarnings.isEmpty(), qPrintable(crossThreadWarnings.join('\n')));
    }
    void cleanupTestCase() { m_server.stop(); }

    void stalledUnderAPlayingPlayer_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("pause") << "pause";
        QTest::newRow("stop") << "stop";
        QTest::newRow("leave") << "leave";
    }
    void stalledUnderAPlayingPlayer()
    {
        QFETCH(QString, action);
        auto player = std::make_unique<AVPlayer>();
        QtAV::WidgetRenderer renderer;
        player->setRenderer(&renderer);
        QSignalSpy errors(player.get(), &AVPlayer::error);
        player->setFile(m_clip);
        player->play();
        QVERIFY(playing(*player));

        stallServer(true);
        LoopWatch loop;
        loop.start();
        QElapsedTimer took;
        took.start();
        if (action == "pause")
            player->pause(true);
        else if (action == "stop")
            player->stop();
        else
            player.reset();
        const qint64 returnedAfter = took.elapsed();
        std::printf("%s returned after %lld ms\n", qPrintable(action), returnedAfter);
        QVERIFY2(returnedAfter < kReturnsWithinMs, qPrintable(QString::number(returnedAfter)));

        if (player) {
            QVERIFY(errors.count() > 0 || errors.wait(kSaidWithinMs));
            QVERIFY2(errors.last().first().toString().startsWith("Sound is not available"),
                     qPrintable(errors.last().first().toString()));
            QVERIFY(player->isSoundUnavailable());
            QCOMPARE(player->state(), AVPlayer::StoppedState);
        } else {
            QTest::qWait(5000);
        }
        std::printf("longest event loop gap %lld ms\n", loop.longestGap());
        std::fflush(stdout);
        QVERIFY2(loop.longestGap() < kLoopGapMs, qPrintable(QString::number(loop.longestGap())));

        // The server back: the player plays again, on a backend of its own.
        stallServer(false);
        if (!player)
            player = std::make_unique<AVPlayer>();
        player->setRenderer(&renderer);
        player->setFile(m_clip);
        player->play();
        QVERIFY(playing(*player));
        QVERIFY(!player->isSoundUnavailable());
        player->stop();
    }

    // The gallery's viewer over a stalled server: a click pauses at once, the viewer says that
    // sound is not available, and closes at once.
    void viewerSaysSoundIsNotAvailable()
    {
        AVPlayer player;
        player.setFile(m_clip);
        QPointer<DisplayVideo> viewer = new DisplayVideo(&player, -1, QDateTime(), nullptr, false, true);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QVERIFY(playing(player));

        stallServer(true);
        LoopWatch loop;
        loop.start();
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(viewer, Qt::LeftButton, {}, viewer->rect().center());
        const qint64 clicked = took.elapsed();
        std::printf("click returned after %lld ms\n", clicked);
        QVERIFY2(clicked < kReturnsWithinMs, qPrintable(QString::number(clicked)));
        QLabel* message = viewer->findChild<QLabel*>(QStringLiteral("playerMessage"));
        QVERIFY(message);
        QVERIFY(tovi::test::waitFor([&] { return message->isVisible(); }, kSaidWithinMs));
        QVERIFY(message->text().startsWith("Sound is not available"));
        QVERIFY(!tovi::test::savePicture(viewer, QStringLiteral("videoviewer-sound-not-available")).isNull());

        took.restart();
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const qint64 closed = took.elapsed();
        std::printf("close returned after %lld ms, longest event loop gap %lld ms\n", closed, loop.longestGap());
        std::fflush(stdout);
        QVERIFY2(closed < kReturnsWithinMs, qPrintable(QString::number(closed)));
        QVERIFY(viewer.isNull());
        QVERIFY2(loop.longestGap() < kLoopGapMs, qPrintable(QString::number(loop.longestGap())));
    }

    // A recording without sound in the gallery's viewer plays its picture whether the server
    // stalls before it opens (also when the gallery's player played one with sound before) or
    // while it plays, and nothing says that sound is missing.
    void silentVideoPlaysItsPicture_data()
    {
        QTest::addColumn<bool>("stalledFirst");
        QTest::addColumn<bool>("soundBefore");
        QTest::newRow("stalled before it opens") << true << false;
        QTest::newRow("stalled while it plays") << false << false;
        QTest::newRow("stalled after a video with sound") << true << true;
    }
    void silentVideoPlaysItsPicture()
    {
        QFETCH(bool, stalledFirst);
        QFETCH(bool, soundBefore);
        AVPlayer player;
        if (soundBefore) {
            QtAV::WidgetRenderer renderer;
            player.setRenderer(&renderer);
            player.setFile(m_clip);
            player.play();
            QVERIFY(playing(player));
            player.stop();
            player.setRenderer(nullptr);
        }
        QVERIFY(mediaThreadAnswers());
        if (stalledFirst)
            stallServer(true);
        player.setFile(m_silentClip);
        QSignalSpy errors(&player, &AVPlayer::error);
        QPointer<DisplayVideo> viewer = new DisplayVideo(&player, -1, QDateTime(), nullptr, false, true);
        viewer->show();
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QtAV::WidgetRenderer* renderer = viewer->renderer();
        if (!stalledFirst) {
            QVERIFY(tovi::test::waitFor([&] { return player.position() > 500 || !errors.isEmpty(); }, kMediaWaitMs));
            stallServer(true);
        }
        const int framesBefore = renderer->frameCount();
        const qint64 positionBefore = player.position();
        // Long past the time the player takes to find a server that does not answer.
        const bool played = tovi::test::waitFor(
            [&] { return player.position() > positionBefore + 3000 || !errors.isEmpty(); }, kSaidWithinMs);
        std::printf("position %lld -> %lld, frames %d -> %d, %s\n", positionBefore, player.position(), framesBefore,
                    renderer->frameCount(), errors.isEmpty() ? "no error" : qPrintable(errors.first().first().toString()));
        std::fflush(stdout);
        const QString picture = QStringLiteral("videoviewer-silent-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        QVERIFY(!tovi::test::savePicture(viewer, picture).isNull());
        QVERIFY2(errors.isEmpty(), qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
        QVERIFY(played);
        QVERIFY(renderer->frameCount() > framesBefore + 10);
        QVERIFY(!renderer->currentImage().isNull());
        QLabel* message = viewer->findChild<QLabel*>(QStringLiteral("playerMessage"));
        QVERIFY(message && !message->isVisible());
        QVERIFY(!player.isSoundUnavailable());
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(viewer.isNull());
    }

    // A voice message of a comment over a stalled server: a press on play leaves the strip saying
    // beside the play button that sound is not available, the spinner gone; once the server is
    // back, the next press plays and the words go.
    void voiceMessageSaysSoundIsNotAvailable()
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                                                "-c:a", "libopus", "-b:a", "32k", m_dir.filePath("voice.ogg")});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        TestHttpServer http;
        QVERIFY(http.listen());
        http.setRoute("/voice.ogg", 200, tovi::test::readFile(m_dir.filePath("voice.ogg")), TestHttpServer::Answer,
                      "audio/ogg");
        QJsonArray levels;
        for (int i = 0; i < 40; ++i)
            levels.append((i * 37) % 100);
        CommentFile file;
        file.fromJson(QJsonObject{{"id", 7},
                                  {"is_audio", true},
                                  {"duration", 4000},
                                  {"audio_wave_form", levels},
                                  {"info", QJsonObject{{"file", QJsonObject{{"url", http.url("/voice.ogg")}}}}}});
        tovi::test::ProgramLook look;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(10, 10, 10, 10);
        auto* label = new CommentAudioLabel(&window);
        label->setGroup(nullptr);
        label->setFile(&file);
        layout->addWidget(label);
        window.resize(UiMetrics::size(330) + 20, label->sizeHint().height() + 20);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(mediaThreadAnswers());

        stallServer(true);
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(label->controls()->playButton(), Qt::LeftButton);
        QVERIFY2(took.elapsed() < kReturnsWithinMs, qPrintable(QString::number(took.elapsed())));
        QLabel* notice = label->controls()->noticeLabel();
        QVERIFY(tovi::test::waitFor([&] { return !notice->text().isEmpty(); }, kSaidWithinMs));
        QCOMPARE(notice->text(), QStringLiteral("Sound is not available"));
        QVERIFY(notice->toolTip().startsWith("Sound is not available: the sound server does not answer"));
        QVERIFY(notice->isVisible());
        QVERIFY(label->spinner() && !label->spinner()->isSpinning());
        QVERIFY(label->isEnabled());
        // Beside the play button, right after the length, in the strip and not cut.
        const QRect noticeBox(notice->mapTo(label, QPoint()), notice->size());
        QLabel* length = label->controls()->durationLabel();
        const QRect lengthBox(length->mapTo(label, QPoint()), length->size());
        QVERIFY(label->rect().contains(noticeBox));
        QVERIFY2(noticeBox.left() > lengthBox.right() && noticeBox.left() - lengthBox.right() <= UiMetrics::size(10),
                 qPrintable(QStringLiteral("length ends at %1, notice begins at %2").arg(lengthBox.right()).arg(noticeBox.left())));
        QVERIFY(notice->fontMetrics().horizontalAdvance(notice->text()) <= notice->contentsRect().width());
        QVERIFY(!tovi::test::savePicture(&window, QStringLiteral("voicemessage-sound-not-available")).isNull());

        stallServer(false);
        QSignalSpy started(label->player(), &AVPlayer::started);
        QTest::mouseClick(label->controls()->playButton(), Qt::LeftButton);
        QVERIFY(notice->text().isEmpty());
        QVERIFY(started.count() > 0 || started.wait(kMediaWaitMs));
        label->player()->stop();
    }
};

TOVI_TEST_MAIN(TestPlayerStall)
#include "tst_playerstall.moc"
