#include "MediaClips.h"
#include "PictureProbe.h"
#include "StallableSoundServer.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "comments/CommentAudioLabel.h"
#include "comments/CommentVideoLabel.h"
#include "entities/CommentFile.h"
#include "gallery/AudioPlayerControlsAdv.h"
#include "gallery/DisplayVideo.h"
#include "gallery/VideoPlayerControls.h"
#include "kits/AVPlayer.h"
#include "kits/WaitingSpinnerWidget.h"
#include "kits/WidgetRenderer.h"
#include "widgets/ClickableLabel.h"
#include "widgets/UiMetrics.h"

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
// Found out and said: the player's check waits 1.5 s, the server is given 3 s to answer. A wait
// that ends with the server still stalled (the suite's server ends a stall after 25 s whatever
// happens) shows that the GUI thread never waited for it.
constexpr int kSaidWithinMs = 30000;

// Warnings of objects made with a parent in another thread: the media library's objects of a
// player made in a thread other than its first player's (one is then left without an owner).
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
// return while the server is still stalled, the player says that sound is not available (a paused
// video stays paused on its picture), and plays again once the server is back, with no player's
// objects parented across threads, also where a picture had to leave the media thread the server
// holds.
// A video without sound plays its picture whatever the server does, one with sound plays its
// picture without it, and a comment's voice message says beside its play button that sound is not
// available, whatever other players do. The suite runs a sound server of its own (a null sink),
// so stopping it (SIGSTOP) stalls no other suite.
class TestPlayerStall : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_clip;
    QString m_silentClip;
    QString m_voice;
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

    // A 440 Hz tone of `seconds` encoded by `codec` (ffmpeg's arguments).
    static bool makeTone(const QString& path, int seconds, const QStringList& codec)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error", "-y", "-f", "lavfi", "-i",
                                                           QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)}
                                                   + codec + QStringList{path});
        return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
    }

    // The gallery's viewer of `file`, on the player, shown.
    static QPointer<DisplayVideo> openViewer(AVPlayer& player, const QString& file)
    {
        player.setFile(file);
        QPointer<DisplayVideo> viewer = new DisplayVideo(&player, -1, QDateTime(), nullptr, false, true);
        viewer->show();
        return viewer;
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

        m_voice = m_dir.filePath(QStringLiteral("voice.ogg"));
        QVERIFY(makeTone(m_voice, 4, {"-c:a", "libopus", "-b:a", "32k"}));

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
        QSignalSpy soundLost(player.get(), &AVPlayer::soundUnavailable);
        player->setFile(m_clip);
        player->play();
        QVERIFY(playing(*player));

        stallServer(true);
        const qint64 pausedAt = player->position();
        if (action == "pause")
            player->pause(true);
        else if (action == "stop")
            player->stop();
        else
            player.reset();
        QVERIFY2(m_server.isStalled(), "the call waited for the server");

        if (action == "pause") {
            // Paused where it was, on its picture, without its sound.
            const int frames = renderer.frameCount();
            QVERIFY(soundLost.count() > 0 || soundLost.wait(kSaidWithinMs));
            QVERIFY2(soundLost.last().first().toString().startsWith("Sound is not available"),
                     qPrintable(soundLost.last().first().toString()));
            QVERIFY(errors.isEmpty());
            QVERIFY(player->isSoundUnavailable());
            QCOMPARE(player->state(), AVPlayer::PausedState);
            QVERIFY(tovi::test::waitFor([&] { return renderer.frameCount() > frames; }, kMediaWaitMs));
            QVERIFY2(qAbs(player->position() - pausedAt) < 1000,
                     qPrintable(QStringLiteral("%1 -> %2").arg(pausedAt).arg(player->position())));
        } else if (player) {
            QVERIFY(errors.count() > 0 || errors.wait(kSaidWithinMs));
            QVERIFY2(errors.last().first().toString().startsWith("Sound is not available"),
                     qPrintable(errors.last().first().toString()));
            QVERIFY(player->isSoundUnavailable());
            QCOMPARE(player->state(), AVPlayer::StoppedState);
        } else {
            QTest::qWait(3000);
        }
        QVERIFY2(m_server.isStalled(), "the GUI thread waited for the server");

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
    // sound is not available over the paused picture, and closes at once.
    void viewerSaysSoundIsNotAvailable()
    {
        AVPlayer player;
        QPointer<DisplayVideo> viewer = openViewer(player, m_clip);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QVERIFY(playing(player));

        stallServer(true);
        QTest::mouseClick(viewer, Qt::LeftButton, {}, viewer->rect().center());
        QVERIFY2(m_server.isStalled(), "the click waited for the server");
        QLabel* message = viewer->findChild<QLabel*>(QStringLiteral("playerMessage"));
        QVERIFY(message);
        QVERIFY(tovi::test::waitFor([&] { return message->isVisible(); }, kSaidWithinMs));
        QVERIFY(message->text().startsWith("Sound is not available"));
        // Paused on its picture, the words over its top.
        QCOMPARE(player.state(), AVPlayer::PausedState);
        QVERIFY(tovi::test::waitFor([&] { return !viewer->renderer()->currentImage().isNull(); }, kMediaWaitMs));
        QVERIFY(message->geometry().bottom() < viewer->height() / 2);
        QVERIFY(!tovi::test::savePicture(viewer, QStringLiteral("videoviewer-sound-not-available")).isNull());

        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(viewer.isNull());
        QVERIFY2(m_server.isStalled(), "the viewer's close waited for the server");
    }

    // The gallery's viewer steps from a video onto a file with sound only while the server is
    // stalled: it says that sound is not available over the viewer's grey, with none of the
    // video's picture left under the words.
    void viewerStepsOntoSoundOnly()
    {
        const QString soundOnly = m_dir.filePath(QStringLiteral("Tovi_0101_1302.mp4"));
        QVERIFY(makeTone(soundOnly, 20, {"-c:a", "aac"}));
        AVPlayer player;
        QPointer<DisplayVideo> viewer = openViewer(player, m_clip);
        QVERIFY(QTest::qWaitForWindowExposed(viewer));
        QVERIFY(playing(player));
        QtAV::WidgetRenderer* renderer = viewer->renderer();
        QVERIFY(tovi::test::waitFor([&] { return renderer->frameCount() > 5; }, kMediaWaitMs));
        const QRect picture = renderer->pictureRect().translated(renderer->mapTo(viewer, QPoint()));
        const QList<QRect> strip{viewer->controls()->geometry()};
        QVERIFY(tovi::test::saturatedPoints(viewer->grab().toImage(), picture, strip) > 100);

        stallServer(true);
        QSignalSpy errors(&player, &AVPlayer::error);
        viewer->setVideo(soundOnly);
        QVERIFY(errors.count() > 0 || errors.wait(kSaidWithinMs));
        QVERIFY(errors.last().first().toString().startsWith("Sound is not available"));
        QVERIFY2(m_server.isStalled(), "said only once the server was back");
        QLabel* message = viewer->findChild<QLabel*>(QStringLiteral("playerMessage"));
        QVERIFY(message && message->isVisible());
        const QImage shown = tovi::test::savePicture(viewer, QStringLiteral("videoviewer-sound-only-stalled"));
        QVERIFY(!shown.isNull());
        QCOMPARE(tovi::test::saturatedPoints(shown, picture, strip + QList<QRect>{message->geometry()}), 0);
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A recording without sound in the gallery's viewer plays its picture whether the server
    // stalls before it opens (also when the gallery's player played one with sound before, or
    // while another player's sound was given up and its media thread waits on the server) or
    // while it plays, and nothing says that sound is missing.
    void silentVideoPlaysItsPicture_data()
    {
        QTest::addColumn<bool>("stalledFirst");
        QTest::addColumn<bool>("soundBefore");
        QTest::addColumn<bool>("behindGivenUp");
        QTest::newRow("stalled before it opens") << true << false << false;
        QTest::newRow("stalled while it plays") << false << false << false;
        QTest::newRow("stalled after a video with sound") << true << true << false;
        QTest::newRow("stalled behind a player given up") << true << false << true;
    }
    void silentVideoPlaysItsPicture()
    {
        QFETCH(bool, stalledFirst);
        QFETCH(bool, soundBefore);
        QFETCH(bool, behindGivenUp);
        AVPlayer player;
        AVPlayer other;
        QSignalSpy otherLost(&other, &AVPlayer::soundUnavailable);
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
        if (behindGivenUp) {
            other.setFile(m_clip);
            other.play();
            QVERIFY(playing(other));
        }
        if (stalledFirst)
            stallServer(true);
        if (behindGivenUp) {
            other.pause(true);
            QVERIFY(otherLost.count() > 0 || otherLost.wait(kSaidWithinMs));
        }
        QSignalSpy errors(&player, &AVPlayer::error);
        QPointer<DisplayVideo> viewer = openViewer(player, m_silentClip);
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
        QVERIFY2(m_server.isStalled(), "played only once the server was back");
        QVERIFY(renderer->frameCount() > framesBefore + 10);
        QVERIFY(!renderer->currentImage().isNull());
        QLabel* message = viewer->findChild<QLabel*>(QStringLiteral("playerMessage"));
        QVERIFY(message && !message->isVisible());
        QVERIFY(!player.isSoundUnavailable());
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(viewer.isNull());
    }

    // Voice messages and a comment's video with sound over a stalled server, one voice message's
    // player given up already: each of the others, started together, says that sound is not
    // available while the server is still stalled, and the video's picture plays meanwhile. Also
    // when other programs' clients filled the server's queue, so that it refuses a new one at once.
    void everyPlayerSaysSoundIsNotAvailable_data()
    {
        QTest::addColumn<bool>("queueFull");
        QTest::newRow("queue free") << false;
        QTest::newRow("queue full") << true;
    }
    void everyPlayerSaysSoundIsNotAvailable()
    {
        QFETCH(bool, queueFull);
        TestHttpServer http;
        QVERIFY(http.listen());
        const QByteArray voice = tovi::test::readFile(m_voice);
        for (int i = 1; i <= 3; ++i)
            http.setRoute(QStringLiteral("/voice%1.ogg").arg(i), 200, voice, TestHttpServer::Answer, "audio/ogg");
        http.setRoute("/video.mp4", 200, tovi::test::readFile(m_clip), TestHttpServer::Answer, "video/mp4");
        std::vector<std::unique_ptr<CommentFile>> files;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        std::vector<CommentAudioLabel*> voices;
        for (int i = 1; i <= 3; ++i) {
            files.push_back(std::make_unique<CommentFile>());
            files.back()->fromJson(QJsonObject{
                {"id", 20 + i}, {"is_audio", true}, {"duration", 4000},
                {"info", QJsonObject{{"file", QJsonObject{{"url", http.url(QStringLiteral("/voice%1.ogg").arg(i))}}}}}});
            auto* label = new CommentAudioLabel(&window);
            label->setFile(files.back().get());
            layout->addWidget(label);
            voices.push_back(label);
        }
        auto* video = new CommentVideoLabel(http.url("/video.mp4"), 2, QDateTime::currentDateTimeUtc(), &window);
        video->setFixedSize(320, 240);
        layout->addWidget(video);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(mediaThreadAnswers());

        stallServer(true);
        if (queueFull)
            QVERIFY(m_server.fillQueue() > 0);
        QTest::mouseClick(voices[0]->controls()->playButton(), Qt::LeftButton);
        QVERIFY(tovi::test::waitFor(
            [&] { return !voices[0]->controls()->noticeLabel()->text().isEmpty() || !m_server.isStalled(); },
            kSaidWithinMs));
        QCOMPARE(voices[0]->controls()->noticeLabel()->text(), QStringLiteral("Sound is not available"));

        QTest::mouseClick(voices[1]->controls()->playButton(), Qt::LeftButton);
        QTest::mouseClick(voices[2]->controls()->playButton(), Qt::LeftButton);
        QTest::mouseClick(video, Qt::LeftButton);
        const auto said = [&] {
            return !voices[1]->controls()->noticeLabel()->text().isEmpty()
                && !voices[2]->controls()->noticeLabel()->text().isEmpty() && video->notice()
                && video->notice()->isVisible() && video->renderer() && video->renderer()->frameCount() > 10;
        };
        tovi::test::waitFor([&] { return said() || !m_server.isStalled(); }, kMediaWaitMs);
        const bool stalled = m_server.isStalled();
        std::printf("video at %lld of %lld ms\n", video->player() ? video->player()->position() : -1LL,
                    video->player() ? video->player()->duration() : -1LL);
        std::printf("voices say '%s' '%s', video notice %s, %d frames, server %s\n",
                    qPrintable(voices[1]->controls()->noticeLabel()->text()),
                    qPrintable(voices[2]->controls()->noticeLabel()->text()),
                    video->notice() ? qPrintable(video->notice()->text()) : "none",
                    video->renderer() ? video->renderer()->frameCount() : 0, stalled ? "stalled" : "back");
        std::fflush(stdout);
        QVERIFY(!tovi::test::savePicture(&window, QStringLiteral("players-sound-not-available-%1")
                                                      .arg(QTest::currentDataTag()).replace(' ', '-')).isNull());
        QVERIFY2(stalled, "the server came back before every player said so");
        for (CommentAudioLabel* label : voices) {
            QCOMPARE(label->controls()->noticeLabel()->text(), QStringLiteral("Sound is not available"));
            QVERIFY(!label->spinner()->isSpinning());
        }
        QCOMPARE(video->notice()->text(), QStringLiteral("Sound is not available"));
        QCOMPARE(video->player()->state(), AVPlayer::PlayingState);
        QVERIFY(!video->spinner()->isSpinning());
        // At the picture's pace: not run to the end with a sound that goes nowhere.
        const qint64 at = video->player()->position();
        QVERIFY2(at < 10000, qPrintable(QString::number(at)));
    }

    // A voice message of a comment over a stalled server: a press on play leaves the strip saying
    // beside the play button that sound is not available, the spinner gone; once the server is
    // back, the next press plays and the words go.
    void voiceMessageSaysSoundIsNotAvailable()
    {
        TestHttpServer http;
        QVERIFY(http.listen());
        http.setRoute("/voice.ogg", 200, tovi::test::readFile(m_voice), TestHttpServer::Answer, "audio/ogg");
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
        QTest::mouseClick(label->controls()->playButton(), Qt::LeftButton);
        QVERIFY2(m_server.isStalled(), "the press waited for the server");
        QLabel* notice = label->controls()->noticeLabel();
        QVERIFY(tovi::test::waitFor([&] { return !notice->text().isEmpty(); }, kSaidWithinMs));
        QCOMPARE(notice->text(), QStringLiteral("Sound is not available"));
        QVERIFY2(m_server.isStalled(), "said only once the server was back");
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
