#include "ComposerTestSupport.h"
#include "FifoWatch.h"
#include "LocalService.h"
#include "MediaClips.h"
#include "SignedInService.h"
#include "TestHttpServer.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "api/BaseAPI.h"
#include "api/CommentCreateAttachmentAPI.h"
#include "comments/AudioPlaybackGroup.h"
#include "comments/CommentAudioLabel.h"
#include "comments/CommentVideoLabel.h"
#include "comments/MediaFileCache.h"
#include "core/Globals.h"
#include "entities/CommentFile.h"
#include "gallery/AudioPlayerControlsAdv.h"
#include "gallery/AudioWaveLabel.h"
#include "gallery/DisplayVideo.h"
#include "gallery/VideoPlayerControls.h"
#include "kits/AVPlayer.h"
#include "kits/WaitingSpinnerWidget.h"
#include "kits/WidgetRenderer.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ImageDownloader.h"
#include "widgets/LocalAddressGuard.h"
#include "widgets/UiMetrics.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

using QtAV::AVPlayer;

// Also runs deferred deletions while it waits.
// A busy machine shows, plays and answers in its own time: the waits follow what the widgets
// and the service say for up to a minute.
constexpr int kWaitMs = 60000;

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = kWaitMs)
{
    return tovi::test::waitDeleting(condition, timeoutMs);
}

namespace {

// One file uploaded as the composer uploads it; the service's description of it.
QJsonObject upload(const QString& path)
{
    CommentCreateAttachmentAPI api;
    // The service probes a sound or video before it answers, slowly on a busy machine: the
    // request waits as long as this does.
    api.setTimeoutMs(30000);
    QSignalSpy finished(&api, &BaseAPI::finished);
    QSignalSpy failed(&api, &BaseAPI::error);
    enqueueApiRequest(&api, path);
    if (!waitFor([&] { return finished.count() + failed.count() > 0; }) || failed.count() > 0)
        return QJsonObject();
    return api.commentFile();
}

bool makeVoice(const QString& path, int frequency, double seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-v", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("sine=frequency=%1:duration=%2").arg(frequency).arg(seconds), "-c:a", "libopus",
                  "-b:a", "32k", path});
    return ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0;
}

// The file's description with another address for the file itself.
QJsonObject withFileUrl(QJsonObject json, const QString& url)
{
    QJsonObject info = json.value("info").toObject();
    QJsonObject fileInfo = info.value("file").toObject();
    fileInfo.insert("url", url);
    info.insert("file", fileInfo);
    json.insert("info", info);
    return json;
}

QPoint centreOf(QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

} // namespace

// The inline video and voice-message players over the local service's HTTPS, with real MP4
// (H.264, AAC) and Ogg Opus files, real clicks on an X display.
class TestCommentPlayers : public QObject
{
    Q_OBJECT
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QTemporaryDir m_dir;
    XTestInput m_input;
    std::unique_ptr<tovi::test::ProgramLook> m_look;
    QJsonObject m_video;
    QJsonObject m_voice;
    QJsonObject m_otherVoice;
    QJsonObject m_notAudio;

    // The pointer comes from elsewhere and rests a moment, as a hand's would: a press without
    // a motion before it may reach the window before it knows the pointer is in.
    void clickAt(const QPoint& point)
    {
        m_input.moveTo(point + QPoint(-40, -40));
        m_input.sync();
        QTest::qWait(30);
        m_input.moveTo(point);
        m_input.sync();
        QTest::qWait(150);
        m_input.click(1);
        m_input.sync();
    }

    void click(QWidget* widget) { clickAt(centreOf(widget)); }

    // A window holding the label at a fixed width, shown.
    std::unique_ptr<QWidget> windowWith(QWidget* label, int width = 480)
    {
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(10, 10, 10, 10);
        layout->addWidget(label);
        label->setParent(window.get());
        window->resize(width, label->sizeHint().height() + 20);
        window->move(100, 100);
        window->show();
        return window;
    }

    QPixmap poster()
    {
        QPixmap picture = Globals::instance().imageDownloader()->get(
            m_video.value("info").toObject().value("medium").toObject().value("url").toString(),
            [&](const QPixmap& p) { picture = p; });
        waitFor([&] { return !picture.isNull(); });
        return picture;
    }

    // The strips finish their layout from the event loop after they are first shown: their
    // buttons take their width, then the layout places the rest anew.
    static bool settled(CommentAudioLabel* label)
    {
        if (!waitFor([label] { return label->controls()->playButton()->width() == label->controls()->height(); }))
            return false;
        QWidget* wave = label->controls()->waveLabel();
        QPoint last = wave->mapToGlobal(QPoint());
        int stableFor = 0;
        return waitFor([&] {
            const QPoint now = wave->mapToGlobal(QPoint());
            stableFor = now == last ? stableFor + 1 : 0;
            last = now;
            QTest::qWait(20);
            return stableFor >= 5;
        });
    }

    CommentVideoLabel* videoLabel()
    {
        CommentFile file;
        file.fromJson(m_video);
        auto* label = new CommentVideoLabel(file.fileUrl(), 2, QDateTime::currentDateTimeUtc(), nullptr);
        label->setFileName(file.fileName());
        label->setPicture(poster());
        label->setPlayIconSize(QSize(UiMetrics::size(60), UiMetrics::size(60)));
        label->setDurationText(QStringLiteral("00:06"));
        label->setRoundedCorners(15);
        return label;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
        QVERIFY(m_signedIn.reset());
        m_look = std::make_unique<tovi::test::ProgramLook>();
        // Long enough that a starved machine still shows frames, pauses and resumes before the end.
        tovi::test::ClipSpec spec = tovi::test::clipOf(6.0, QSize(320, 240));
        spec.audio = true;
        QString error;
        QVERIFY2(tovi::test::makeClip(m_dir.filePath("clip.mp4"), spec, &error), qPrintable(error));
        QVERIFY(makeVoice(m_dir.filePath("voice_a.ogg"), 440, 12));
        QVERIFY(makeVoice(m_dir.filePath("voice_b.ogg"), 660, 12));
        QVERIFY(tovi::test::writeFile(m_dir.filePath("notes.txt"), "not a sound"));
        m_video = upload(m_dir.filePath("clip.mp4"));
        m_voice = upload(m_dir.filePath("voice_a.ogg"));
        m_otherVoice = upload(m_dir.filePath("voice_b.ogg"));
        m_notAudio = upload(m_dir.filePath("notes.txt"));
        QVERIFY(m_video.value("is_video").toBool());
        QVERIFY(m_voice.value("is_audio").toBool());
        QVERIFY(m_otherVoice.value("is_audio").toBool());
        QVERIFY(!m_notAudio.isEmpty());
    }

    void cleanupTestCase()
    {
        m_look.reset();
        m_signedIn.stop();
    }

    void cleanup()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<DisplayVideo*>(widget))
                widget->close();
        }
        QTest::qWait(50);
    }

    // A click plays, the next pauses, the next resumes; the end brings the poster back.
    void clickPlaysPausesAndEnds()
    {
        CommentVideoLabel* label = videoLabel();
        auto window = windowWith(label);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(label->playIcon()->isVisible());
        m_input.moveTo(centreOf(label));
        m_input.sync();
        QVERIFY(waitFor([&] { return label->isHovered(); }));
        QVERIFY(!tovi::test::savePicture(window.get(), "commentvideolabel_poster").isNull());

        click(label);
        QVERIFY(waitFor([&] { return label->player() && label->player()->state() == AVPlayer::PlayingState
                                     && label->renderer()->isVisible() && label->renderer()->frameCount() > 5; }));
        QVERIFY(label->controls()->isVisible());
        QVERIFY(!label->playIcon()->isVisible());
        QVERIFY(!label->loadingPanel()->isVisible());
        QVERIFY(!tovi::test::savePicture(window.get(), "commentvideolabel_playing").isNull());

        click(label);
        QVERIFY(waitFor([&] { return label->player()->isPaused(); }));
        click(label);
        QVERIFY(waitFor([&] { return label->player()->state() == AVPlayer::PlayingState; }));

        QVERIFY2(waitFor([&] { return label->player()->state() == AVPlayer::StoppedState; }),
                 qPrintable(QStringLiteral("state %1 at %2 of %3 ms")
                                .arg(label->player()->state())
                                .arg(label->player()->position())
                                .arg(label->player()->duration())));
        QVERIFY(label->playIcon()->isVisible());
        QVERIFY(!label->renderer()->isVisible());
        QVERIFY(!label->controls()->isVisible());

        // Played again from the private copy, which only the user can read.
        const QString copy = MediaFileCache::instance().cachedPath(label->url());
        QVERIFY(!copy.isEmpty());
        QCOMPARE(QFileInfo(QFileInfo(copy).path()).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                 QFile::Permissions());
        QCOMPARE(label->player()->file(), copy);
        click(label);
        QVERIFY(waitFor([&] { return label->player()->state() == AVPlayer::PlayingState; }));
        label->stopPlay();
        QVERIFY(waitFor([&] { return label->playIcon()->isVisible(); }));
    }

    // The strip's full-screen button lends the player to the viewer, and closing gives it back.
    void fullScreenAndBack()
    {
        CommentVideoLabel* label = videoLabel();
        auto window = windowWith(label);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        click(label);
        QVERIFY(waitFor([&] { return label->player() && label->player()->state() == AVPlayer::PlayingState; }));
        label->player()->setRepeat(-1);
        QVERIFY(label->controls()->fullScreenButton());
        m_input.moveTo(centreOf(label));
        QVERIFY(waitFor([&] { return label->controls()->isVisible(); }));
        click(label->controls()->fullScreenButton());
        QVERIFY(waitFor([&] { return label->fullScreenViewer() && label->fullScreenViewer()->isVisible(); }));
        DisplayVideo* viewer = label->fullScreenViewer();
        QCOMPARE(label->player()->renderer(), viewer->renderer());
        const int frames = viewer->renderer()->frameCount();
        QVERIFY(waitFor([&] { return viewer->renderer()->frameCount() > frames + 3; }));

        viewer->close();
        QVERIFY(waitFor([&] { return !label->fullScreenViewer(); }));
        QCOMPARE(label->player()->renderer(), label->renderer());
    }

    // Deleting the label while its player plays full screen closes the viewer first.
    void deletedWhileFullScreen_data()
    {
        QTest::addColumn<bool>("resetFirst");
        QTest::newRow("deleted as the widget tree deletes it") << false;
        QTest::newRow("after the delegate's reset signal") << true;
    }
    void deletedWhileFullScreen()
    {
        QFETCH(bool, resetFirst);
        QPointer<CommentVideoLabel> label = videoLabel();
        auto window = windowWith(label);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        click(label);
        QVERIFY(waitFor([&] { return label->player() && label->player()->state() == AVPlayer::PlayingState; }));
        label->player()->setRepeat(-1);
        label->displayFullScreen();
        QPointer<DisplayVideo> viewer = label->fullScreenViewer();
        QVERIFY(viewer);
        QVERIFY(waitFor([&] { return viewer->renderer()->frameCount() > 3; }));
        if (resetFirst) {
            emit label->resetOnUpdate();
            QVERIFY(waitFor([&] { return !viewer; }));
            QCOMPARE(label->player()->state(), AVPlayer::StoppedState);
        }
        delete label;
        QVERIFY(waitFor([&] { return !viewer; }));
        QTest::qWait(300);
    }

    // A video opened full screen elsewhere is not the row label's: its reset leaves it alone.
    void resetLeavesOtherViewersAlone()
    {
        CommentVideoLabel* row = videoLabel();
        auto window = windowWith(row);
        auto standalone = std::make_unique<CommentVideoLabel>();
        CommentFile file;
        file.fromJson(m_video);
        standalone->setVideo(file.fileUrl(), 2, QDateTime::currentDateTimeUtc());
        standalone->startPlay();
        QVERIFY(waitFor([&] { return standalone->player() && standalone->player()->state() == AVPlayer::PlayingState; }));
        standalone->player()->setRepeat(-1);
        standalone->displayFullScreen();
        QPointer<DisplayVideo> viewer = standalone->fullScreenViewer();
        emit row->resetOnUpdate();
        QTest::qWait(200);
        QVERIFY(viewer);
        QCOMPARE(standalone->player()->state(), AVPlayer::PlayingState);
        viewer->close();
    }

    // A video or voice message whose bytes are not a container the program records (a
    // streaming playlist, a list of files) never reaches the player: nothing it names is
    // fetched or opened, the poster comes back, and the label goes with its window.
    void hostileMediaBytesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("body");
        const QString hls = QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:3\n#EXTINF:3,\n%1\n#EXTINF:3,\n%2\n#EXT-X-ENDLIST\n");
        QTest::newRow("video: streaming playlist") << "video" << hls;
        QTest::newRow("video: list of files") << "video" << QStringLiteral("%2\n%1\n");
        QTest::newRow("voice: streaming playlist") << "voice" << hls;
    }
    void hostileMediaBytesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, body);
        TestHttpServer server;
        QVERIFY(server.listen());
        const QString fifoPath = m_dir.filePath(QStringLiteral("fifo-%1").arg(QTest::currentDataTag()).replace(' ', '-').remove(':'));
        FifoWatch fifo(fifoPath);
        QVERIFY(fifo.isCreated());
        const QByteArray clip = tovi::test::readFile(m_dir.filePath("clip.mp4"));
        QVERIFY(!clip.isEmpty());
        server.setRoute("/segment.ts", 200, clip, TestHttpServer::Answer, "video/mp2t");
        server.setRoute("/media", 200, body.arg(server.url("/segment.ts"), fifoPath).toUtf8(), TestHttpServer::Answer,
                        kind == "video" ? "video/mp4" : "audio/ogg");
        QPointer<QWidget> label;
        std::unique_ptr<QWidget> window;
        if (kind == "video") {
            auto* video = videoLabel();
            video->setVideo(server.url("/media"), 2, QDateTime::currentDateTimeUtc());
            label = video;
            window = windowWith(video);
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            click(video);
            QVERIFY(waitFor([&] { return video->player() && video->playIcon()->isVisible()
                                         && !video->loadingPanel()->isVisible() && server.requestCount("/media") == 1; }));
        } else {
            CommentFile file;
            file.fromJson(withFileUrl(m_voice, server.url("/media")));
            auto* voice = new CommentAudioLabel;
            voice->setGroup(nullptr);
            voice->setFile(&file);
            label = voice;
            window = windowWith(voice, UiMetrics::size(330) + 20);
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(settled(voice));
            click(voice->controls()->playButton());
            QVERIFY(waitFor([&] { return voice->player() && voice->spinner() && !voice->spinner()->isSpinning()
                                         && server.requestCount("/media") == 1; }));
        }
        QTest::qWait(1500);
        QCOMPARE(server.requests(), QStringList({"/media"}));
        QCOMPARE(fifo.reads(), 0);
        // Nothing it could wait on was opened: the label goes with its window.
        window.reset();
        QVERIFY(!label);
    }

    // Voice messages take turns; the same file shown twice does not pause itself.
    void voiceMessagesPauseEachOther()
    {
        CommentFile first;
        first.fromJson(m_voice);
        CommentFile second;
        second.fromJson(m_otherVoice);
        auto window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        auto* a = new CommentAudioLabel(window.get());
        auto* b = new CommentAudioLabel(window.get());
        auto* sameAsB = new CommentAudioLabel(window.get());
        a->setFile(&first);
        b->setFile(&second);
        sameAsB->setFile(&second);
        for (QWidget* label : {static_cast<QWidget*>(a), static_cast<QWidget*>(b), static_cast<QWidget*>(sameAsB)})
            layout->addWidget(label);
        window->move(100, 100);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(settled(a) && settled(b) && settled(sameAsB));
        QVERIFY(!tovi::test::savePicture(window.get(), "commentaudiolabel_strips").isNull());

        QSignalSpy startedA(a, &CommentAudioLabel::startedPlaying);
        click(a->controls()->playButton());
        QVERIFY(waitFor([&] { return a->player() && a->player()->state() == AVPlayer::PlayingState; }));
        QVERIFY(waitFor([&] { return !a->spinner()->isSpinning() && a->isEnabled(); }));
        QCOMPARE(startedA.count(), 1);
        QTest::qWait(300);
        QVERIFY(!tovi::test::savePicture(window.get(), "commentaudiolabel_playing").isNull());

        click(b->controls()->playButton());
        QVERIFY(waitFor([&] { return b->player() && b->player()->state() == AVPlayer::PlayingState; }));
        QVERIFY(waitFor([&] { return a->player()->isPaused(); }));

        // Pausing says nothing; resuming pauses the other again.
        click(a->controls()->playButton());
        QVERIFY(waitFor([&] { return a->player()->state() == AVPlayer::PlayingState; }));
        QCOMPARE(startedA.count(), 2);
        QVERIFY(waitFor([&] { return b->player()->isPaused(); }));
        click(a->controls()->playButton());
        QVERIFY(waitFor([&] { return a->player()->isPaused(); }));
        QCOMPARE(startedA.count(), 2);

        click(b->controls()->playButton());
        QVERIFY(waitFor([&] { return b->player()->state() == AVPlayer::PlayingState; }));
        click(sameAsB->controls()->playButton());
        QVERIFY(waitFor([&] { return sameAsB->player() && sameAsB->player()->state() == AVPlayer::PlayingState; }));
        QTest::qWait(300);
        QCOMPARE(b->player()->state(), AVPlayer::PlayingState);
        a->player()->stop();
        b->player()->stop();
        sameAsB->player()->stop();
    }

    // A click on the waveform of a stopped message starts it there.
    void seekWhileStopped()
    {
        CommentFile file;
        file.fromJson(m_voice);
        auto* label = new CommentAudioLabel;
        label->setGroup(nullptr);
        label->setFile(&file);
        auto window = windowWith(label, UiMetrics::size(330) + 20);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(settled(label));
        AudioWaveLabel* wave = label->controls()->waveLabel();
        QVERIFY(wave->isVisible());
        clickAt(wave->mapToGlobal(QPoint(wave->width() * 3 / 4, wave->height() / 2)));
        QVERIFY(waitFor([&] { return label->player() && label->player()->state() == AVPlayer::PlayingState; }));
        QVERIFY(label->startPosition() > 6000);
        QVERIFY(waitFor([&] { return label->player()->position() >= label->startPosition() - 200; }));
        QVERIFY(label->player()->position() < label->startPosition() + 1500);
        label->player()->stop();
    }

    // A message that cannot be fetched or played stops its spinner and can be tried again.
    void brokenMessageCanBeRetried_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("address that answers 404") << "missing";
        QTest::newRow("a file that is no sound") << "text";
    }
    void brokenMessageCanBeRetried()
    {
        QFETCH(QString, which);
        QJsonObject json = which == "text" ? m_notAudio : m_voice;
        if (which == "missing")
            json = withFileUrl(json, m_service.baseUrl() + "/files/comment-files/99999/gone.ogg");
        json.insert("is_audio", true);
        CommentFile file;
        file.fromJson(json);
        auto* label = new CommentAudioLabel;
        label->setGroup(nullptr);
        label->setFile(&file);
        auto window = windowWith(label, UiMetrics::size(330) + 20);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(settled(label));
        QSignalSpy attempts(label, &CommentAudioLabel::startedPlaying);
        for (int attempt = 1; attempt <= 2; ++attempt) {
            click(label->controls()->playButton());
            QVERIFY(waitFor([&] { return attempts.count() == attempt; }));
            QVERIFY(waitFor([&] { return label->spinner() && !label->spinner()->isSpinning() && label->isEnabled(); }));
            QCOMPARE(label->player()->state(), AVPlayer::StoppedState);
        }
    }

    // A video or voice message on another host of the reader's machine, or led there or from
    // https to http by a redirect, is not fetched: the player says it cannot be played (the
    // reason in its tool tip) and spins no more, and the host is asked nothing.
    void localMediaIsNotPlayed_data()
    {
        QTest::addColumn<QString>("kind");
        // The file's host: a server of the test's own there.
        QTest::addColumn<QString>("host");
        // How the address reaches it: "" directly, "http" through a redirect of a server on the
        // service's host, "service" through a redirect of the service (https to http).
        QTest::addColumn<QString>("via");
        QTest::addColumn<QString>("why");
        const QString local = LocalAddressGuard::refusal();
        QTest::newRow("video on another loopback address") << "video" << "127.0.0.2" << "" << local;
        QTest::newRow("voice on IPv6 loopback") << "voice" << "::1" << "" << local;
        QTest::newRow("video led to a loopback address") << "video" << "127.0.0.2" << "http" << local;
        QTest::newRow("voice led to a loopback address") << "voice" << "127.0.0.3" << "http" << local;
        QTest::newRow("voice led from https to http")
            << "voice" << "127.0.0.1" << "service" << "The media file's address leads from https to http, which is not followed";
    }
    void localMediaIsNotPlayed()
    {
        QFETCH(QString, kind);
        QFETCH(QString, host);
        QFETCH(QString, via);
        QFETCH(QString, why);
        const bool video = kind == QLatin1String("video");
        const QString path = video ? QStringLiteral("/clip.mp4") : QStringLiteral("/voice.ogg");
        TestHttpServer target;
        QVERIFY(target.listen(QHostAddress(host)));
        target.setRoute(path, 200, tovi::test::readFile(m_dir.filePath(video ? "clip.mp4" : "voice_a.ogg")),
                        TestHttpServer::Answer, video ? "video/mp4" : "audio/ogg");
        TestHttpServer redirecting;
        QString url = target.url(path);
        if (via == QLatin1String("http")) {
            QVERIFY(redirecting.listen());
            TestHttpServer::Route redirect;
            redirect.status = 302;
            redirect.headers = "Location: " + url.toUtf8() + "\r\n";
            redirecting.setRoute(path, redirect);
            url = redirecting.url(path);
        } else if (via == QLatin1String("service")) {
            const QString servicePath = "/v2/redirected" + path;
            QVERIFY(m_service.queueReply("GET", servicePath, 302, QJsonValue(QJsonValue::Undefined), {{"Location", url}}));
            url = m_service.baseUrl() + servicePath;
        }
        std::unique_ptr<QWidget> window;
        QLabel* notice = nullptr;
        std::function<bool()> spinning;
        if (video) {
            auto* label = videoLabel();
            label->setVideo(url, 2, QDateTime::currentDateTimeUtc());
            window = windowWith(label);
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            click(label);
            QVERIFY(waitFor([&] { return label->notice() && label->notice()->isVisible(); }));
            notice = label->notice();
            QCOMPARE(notice->text(), QStringLiteral("This video cannot be played"));
            spinning = [label] { return label->loadingPanel()->isVisible() || !label->playIcon()->isVisible(); };
            QVERIFY(label->rect().contains(notice->geometry()));
        } else {
            CommentFile file;
            file.fromJson(withFileUrl(m_voice, url));
            auto* label = new CommentAudioLabel;
            label->setGroup(nullptr);
            label->setFile(&file);
            window = windowWith(label, UiMetrics::size(330) + 20);
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            QVERIFY(settled(label));
            click(label->controls()->playButton());
            notice = label->controls()->noticeLabel();
            QVERIFY(waitFor([&] { return !notice->text().isEmpty(); }));
            QCOMPARE(notice->text(), QStringLiteral("Cannot be played"));
            spinning = [label] { return !label->spinner() || label->spinner()->isSpinning() || !label->isEnabled(); };
            QVERIFY(notice->isVisible());
        }
        QCOMPARE(notice->toolTip(), why);
        QVERIFY(!spinning());
        QCOMPARE(target.requests(), QStringList());
        if (via == QLatin1String("http"))
            QCOMPARE(redirecting.requests(), QStringList({path}));
        if (via == QLatin1String("service"))
            QCOMPARE(m_service.requests("/v2/redirected" + path).size(), 1);
        if (via.isEmpty())
            QVERIFY(!tovi::test::savePicture(window.get(), "commentplayers_local_" + kind).isNull());
    }
};

TOVI_TEST_MAIN(TestCommentPlayers)
#include "tst_commentplayers.moc"
