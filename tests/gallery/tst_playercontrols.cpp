#include "TestSupport.h"

#include "gallery/AudioPlayerControlsAdv.h"
#include "gallery/AudioWaveLabel.h"
#include "gallery/VideoPlayerControls.h"
#include "gallery/WaveformBars.h"
#include "kits/AVPlayer.h"
#include "recording/TrimSlider.h"
#include "widgets/ClickableLabel.h"

#include <QAction>
#include <QJsonArray>
#include <QDesktopServices>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>

using QtAV::AVPlayer;

// Receives the URLs QDesktopServices would hand to other programs.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls << url; }
};

// The control strips under videos and voice messages, offscreen with the 15 px test font.
class TestPlayerControls : public QObject
{
    Q_OBJECT

    static void flush() { QCoreApplication::processEvents(); }

    static void dragHandle(ClickableLabel* handle, int dx)
    {
        QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(0, 5));
        QMouseEvent move(QEvent::MouseMove, QPointF(dx, 5), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(0, 5));
    }

    static QVector<int> levels(int count)
    {
        QVector<int> values;
        for (int i = 0; i < count; ++i)
            values << i << (i * 37) % 128;
        return values;
    }

    // The strip on a plain backdrop of its owner's colour (a palette, not a style sheet, so the
    // strip's own sheets decide its look), sized after its deferred styling.
    static void savePicture(QWidget& strip, const QString& name, const QColor& backdropColour)
    {
        QWidget backdrop;
        QPalette palette = backdrop.palette();
        palette.setColor(QPalette::Window, backdropColour);
        backdrop.setPalette(palette);
        backdrop.setAutoFillBackground(true);
        strip.setParent(&backdrop);
        strip.move(20, 20);
        backdrop.resize(strip.width() + 40, 200);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        flush();
        backdrop.resize(strip.width() + 40, strip.height() + 40);
        flush();
        QVERIFY(backdrop.grab().save(QStringLiteral(TOVI_BINARY_DIR "/%1.png").arg(name)));
        strip.setParent(nullptr);
    }

private slots:
    // Every time of a strip follows its duration: MM:SS below an hour, H:MM:SS from an hour on.
    void timeText_data()
    {
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("no duration yet") << qint64(0) << qint64(0) << "00:00";
        QTest::newRow("no duration, any position") << qint64(0) << qint64(75000) << "00:00";
        QTest::newRow("under a minute") << qint64(59999) << qint64(59999) << "00:59";
        QTest::newRow("minutes and seconds") << qint64(600000) << qint64(307000) << "05:07";
        QTest::newRow("last second of an hour") << qint64(3599999) << qint64(3599999) << "59:59";
        QTest::newRow("an hour") << qint64(3600000) << qint64(3600000) << "1:00:00";
        QTest::newRow("zero in an hour-long video") << qint64(3600000) << qint64(0) << "0:00:00";
        QTest::newRow("short time in an hour-long video") << qint64(4000000) << qint64(307000) << "0:05:07";
        QTest::newRow("over an hour") << qint64(4000000) << qint64(3665000) << "1:01:05";
        QTest::newRow("position beyond the duration") << qint64(60000) << qint64(90000) << "01:00";
    }
    void timeText()
    {
        QFETCH(qint64, duration);
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        VideoPlayerControls strip(nullptr, true);
        strip.setDuration(duration);
        QCOMPARE(strip.formatTime(ms), text);
        AudioPlayerControlsAdv voice(Qt::blue, Qt::white);
        voice.setDuration(duration);
        QCOMPARE(voice.formatTime(ms), text);
    }

    void labelsFollowDurationAndPosition()
    {
        VideoPlayerControls strip(nullptr, true);
        QCOMPARE(strip.durationLabel()->text(), QStringLiteral("--:--"));
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("00:00"));
        strip.setDuration(0); // ignored
        QCOMPARE(strip.duration(), 0);

        strip.setDuration(3599999);
        QCOMPARE(strip.timeFormat(), 1);
        QCOMPARE(strip.durationLabel()->text(), QStringLiteral("59:59"));
        strip.setDuration(3600000);
        QCOMPARE(strip.timeFormat(), 2);
        QCOMPARE(strip.durationLabel()->text(), QStringLiteral("1:00:00"));
        QCOMPARE(strip.trimSlider()->maximum(), 3600000);
        strip.setPosition(1000);
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("0:00:01"));
        QCOMPARE(strip.trimSlider()->value(), 1000);
    }

    // A position beyond the duration raises it; 0 never touches it; a repeated position refreshes
    // nothing.
    void positionsBeyondTheDurationAndRepeated()
    {
        VideoPlayerControls strip(nullptr, true);
        strip.setDuration(10000);
        strip.setPosition(12000);
        QCOMPARE(strip.duration(), 12000);
        QCOMPARE(strip.trimSlider()->maximum(), 12000);
        QCOMPARE(strip.durationLabel()->text(), QStringLiteral("00:12"));
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("00:12"));

        strip.setPosition(0);
        QCOMPARE(strip.duration(), 12000);
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("00:00"));

        strip.setPosition(5000);
        strip.positionLabel()->setText(QStringLiteral("marker"));
        strip.setPosition(5000);
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("marker"));

        // An hour reached through a position switches the format.
        strip.setPosition(3600000);
        QCOMPARE(strip.timeFormat(), 2);
        QCOMPARE(strip.durationLabel()->text(), QStringLiteral("1:00:00"));
    }

    void formatDuration_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << "00:00";
        QTest::newRow("59,999 ms") << 59999 << "00:59";
        QTest::newRow("75 minutes") << 75 * 60000 << "75:00";
    }
    void formatDuration()
    {
        QFETCH(int, ms);
        QFETCH(QString, text);
        QCOMPARE(AudioPlayerControlsAdv::formatDuration(ms), text);
    }

    // Played bars follow the position; a click at the right edge seeks to the full length and
    // never beyond, also when the label is wider than its picture.
    void waveform()
    {
        AudioPlayerControlsAdv voice(QColor("#2567c0"), Qt::white);
        voice.setAudio(QStringLiteral("/tmp/voice.ogg"), 10000, levels(60));
        QCOMPARE(voice.durationLabel()->text(), QStringLiteral("00:10"));
        QCOMPARE(voice.duration(), 10000);
        QCOMPARE(voice.playedCount(), 0);
        voice.setPosition(5000);
        QCOMPARE(voice.playedCount(), 60);
        voice.setPosition(2500);
        QCOMPARE(voice.playedCount(), 30);
        voice.setPosition(10000);
        QCOMPARE(voice.playedCount(), 120);
        QCOMPARE(voice.progressLabel()->text(), QStringLiteral("00:10/00:10"));

        QSignalSpy seeks(&voice, &PlayerControlsBase::currentPositionChanged);
        AudioWaveLabel* wave = voice.waveLabel();
        const QPixmap picture = wave->pixmap(Qt::ReturnByValue);
        QVERIFY(!picture.isNull());
        wave->resize(picture.width() + 50, wave->height());
        const int right = picture.width();
        QTest::mouseRelease(wave, Qt::LeftButton, {}, QPoint(right / 2, 2));
        QCOMPARE(seeks.count(), 1);
        QCOMPARE(seeks.last().first().toLongLong(), 5000);
        QTest::mouseRelease(wave, Qt::LeftButton, {}, QPoint(right, 2));
        QCOMPARE(seeks.last().first().toLongLong(), 10000);
        QTest::mouseRelease(wave, Qt::LeftButton, {}, QPoint(right + 40, 2));
        QCOMPARE(seeks.last().first().toLongLong(), 10000);
        QCOMPARE(voice.position(), 10000);
        // Other buttons are ignored.
        QTest::mouseRelease(wave, Qt::RightButton, {}, QPoint(10, 2));
        QCOMPARE(seeks.count(), 3);
    }

    // A wave form longer than the picture's room is thinned to that many bars, each the loudest
    // of its stretch, read alike from the strip's list and from the comment's JSON; levels out of
    // range are clamped, and a shorter list keeps its bars.
    void waveformBars_data()
    {
        QTest::addColumn<int>("pairs");
        QTest::addColumn<int>("bars");
        QTest::newRow("shorter than the room") << 7 << 7;
        QTest::newRow("as long as the room") << 60 << 60;
        QTest::newRow("ten pairs a bar") << 600 << 60;
        QTest::newRow("a million pairs") << 1000000 << 60;
    }
    void waveformBars()
    {
        QFETCH(int, pairs);
        QFETCH(int, bars);
        // Quiet pairs, and in each stretch of a bar one loud one, every other one beyond the range.
        const int stretch = std::max(1, pairs / 60);
        QVector<int> list;
        QJsonArray json;
        for (int pair = 0; pair < pairs; ++pair) {
            const bool loud = pair % stretch == stretch / 2 && stretch <= WaveformBars::kLooksPerBar;
            const int level = loud ? ((pair / stretch) % 2 ? -1000 : 100) : 3;
            list << pair << level;
            json << pair << level;
        }
        QCOMPARE(AudioPlayerControlsAdv::waveBars(), 60);
        const QVector<int> fromList = WaveformBars::fitted(list, AudioPlayerControlsAdv::waveBars());
        QCOMPARE(WaveformBars::fitted(json, AudioPlayerControlsAdv::waveBars()), fromList);
        QCOMPARE(fromList.size(), 2 * bars);
        for (int bar = 0; bar < bars; ++bar) {
            const int level = fromList.at(2 * bar + 1);
            if (stretch <= WaveformBars::kLooksPerBar && stretch > 1)
                QCOMPARE(level, bar % 2 ? -128 : 100);
            QVERIFY(qAbs(level) <= WaveformBars::kLoudest);
        }
        AudioPlayerControlsAdv voice(Qt::blue, Qt::white);
        voice.setAudio(QStringLiteral("/tmp/voice.ogg"), 10000, list);
        QCOMPARE(voice.levels(), fromList);
        const QPixmap picture = voice.waveLabel()->pixmap(Qt::ReturnByValue);
        QVERIFY(picture.width() / picture.devicePixelRatioF() <= AudioPlayerControlsAdv::waveSize().width());
    }

    void waveClickWithoutPictureIsIgnored()
    {
        AudioPlayerControlsAdv voice(Qt::blue, Qt::white);
        QSignalSpy seeks(&voice, &PlayerControlsBase::currentPositionChanged);
        QTest::mouseRelease(voice.waveLabel(), Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(seeks.count(), 0);
    }

    // "Download" hands only web links and existing local files to the desktop.
    void downloadOpensOnlySafeTargets_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("opened");
        QTest::newRow("https") << "https://files.example.com/v.ogg" << "https://files.example.com/v.ogg";
        QTest::newRow("http") << "http://files.example.com/v.ogg" << "http://files.example.com/v.ogg";
        QTest::newRow("existing file") << "EXISTING" << "EXISTING";
        QTest::newRow("missing file") << "/nonexistent/voice.ogg" << "";
        QTest::newRow("other scheme") << "smb://host/share/voice.ogg" << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << "";
    }
    void downloadOpensOnlySafeTargets()
    {
        QFETCH(QString, file);
        QFETCH(QString, opened);
        QTemporaryDir dir;
        const QString existing = dir.filePath(QStringLiteral("voice_message_1.ogg"));
        QVERIFY(tovi::test::writeFile(existing, "OggS"));
        file.replace(QLatin1String("EXISTING"), existing);
        opened.replace(QLatin1String("EXISTING"), QUrl::fromLocalFile(existing).toString());

        UrlCatcher catcher;
        for (const char* scheme : {"http", "https", "file", "smb", "javascript"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "open");
        AudioPlayerControlsAdv voice(Qt::blue, Qt::white);
        voice.setAudio(file, 1000, levels(4));
        QVERIFY(voice.actions().contains(voice.downloadAction()));
        QCOMPARE(voice.downloadAction()->text(), QStringLiteral("Download"));
        voice.downloadAction()->trigger();
        for (const char* scheme : {"http", "https", "file", "smb", "javascript"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        if (opened.isEmpty())
            QVERIFY(catcher.urls.isEmpty());
        else
            QCOMPARE(catcher.urls, QList<QUrl>{QUrl(opened)});
    }

    // The share button appears once, and only on the trim-and-share strip.
    void shareButtonOnce()
    {
        VideoPlayerControls strip(nullptr, true);
        strip.setFixedWidth(600);
        QVERIFY(strip.shareButton());
        QVERIFY(strip.shareButton()->isHidden());
        strip.enableShareButton();
        QCOMPARE(strip.width(), 600 + 100);
        QVERIFY(!strip.shareButton()->isHidden());
        QVERIFY(strip.shareButton()->isEnabled());
        QCOMPARE(strip.shareButton()->text(), VideoPlayerControls::shareText());
        QSignalSpy shares(&strip, &VideoPlayerControls::shareVideo);
        strip.enableShareButton();
        QCOMPARE(strip.width(), 700);
        emit strip.shareButton()->clicked();
        QCOMPARE(shares.count(), 1); // one connection, not two

        VideoPlayerControls compact(nullptr, false);
        QVERIFY(!compact.shareButton());
        QVERIFY(compact.fullScreenButton());
        compact.setFixedWidth(600);
        compact.enableShareButton();
        QCOMPARE(compact.width(), 600);
        QSignalSpy fullScreen(&compact, &VideoPlayerControls::fullScreenRequested);
        emit compact.fullScreenButton()->clicked();
        QCOMPARE(fullScreen.count(), 1);
    }

    // With the handles cutting the video the button reads "Trim", and a press applies the cut
    // range to the player before asking for the trimmed copy; at both ends it shares.
    void rangeAppliedBeforeTrimVideo()
    {
        AVPlayer player;
        VideoPlayerControls strip(nullptr, true);
        strip.setPlayer(&player);
        strip.setFixedWidth(600);
        strip.enableShareButton();
        strip.enableTrimmed();
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        flush();
        strip.setDuration(10000);
        flush(); // the times' widths settle before the handles move (a resize puts them back)
        QSignalSpy shares(&strip, &VideoPlayerControls::shareVideo);
        emit strip.shareButton()->clicked();
        QCOMPARE(shares.count(), 1);

        TrimSlider* slider = strip.trimSlider();
        dragHandle(slider->leftHandle(), 60);
        dragHandle(slider->rightHandle(), -60);
        slider->repaint();
        flush();
        QVERIFY(strip.isTrimmed());
        QCOMPARE(strip.shareButton()->text(), QStringLiteral("Trim"));

        player.setTimeRange(0, AVPlayer::kEndOfMedia);
        qint64 startSeen = -1;
        qint64 stopSeen = -1;
        connect(&strip, &VideoPlayerControls::trimVideo, this, [&] {
            startSeen = player.startPosition();
            stopSeen = player.stopPosition();
        });
        emit strip.shareButton()->clicked();
        QVERIFY(startSeen > 0);
        QVERIFY(stopSeen < 10000);
        QVERIFY(startSeen < stopSeen);
        QCOMPARE(shares.count(), 1);

        slider->resetTrim();
        slider->repaint();
        flush();
        QVERIFY(!strip.isTrimmed());
        QCOMPARE(strip.shareButton()->text(), VideoPlayerControls::shareText());
    }

    // The strip follows the player's signals and drives it back.
    void wiredToThePlayer()
    {
        AVPlayer player;
        VideoPlayerControls strip(nullptr, false);
        strip.setPlayer(&player);
        emit player.durationChanged(20000);
        QCOMPARE(strip.duration(), 20000);
        emit player.positionChanged(4000);
        QCOMPARE(strip.position(), 4000);
        QCOMPARE(strip.positionLabel()->text(), QStringLiteral("00:04"));
        QSignalSpy moves(&strip, &PlayerControlsBase::currentPositionChanged);
        emit strip.trimSlider()->sliderMoved(7000);
        QCOMPARE(moves.count(), 1);
        QCOMPARE(strip.position(), 7000);
        QCOMPARE(player.seekType(), AVPlayer::AnyFrameSeek);
    }

    void pictures()
    {
        {
            VideoPlayerControls strip(nullptr, true);
            strip.setFixedWidth(560);
            strip.enableShareButton();
            strip.setDuration(754000);
            strip.setPosition(125000);
            savePicture(strip, QStringLiteral("videoplayercontrols_share"), QColor(40, 40, 40));
        }
        {
            VideoPlayerControls strip(nullptr, false);
            strip.setFixedWidth(420);
            strip.setDuration(3725000);
            strip.setPosition(61000);
            savePicture(strip, QStringLiteral("videoplayercontrols_compact"), QColor(40, 40, 40));
        }
        {
            AudioPlayerControlsAdv voice(QColor("#2567c0"), QColor("#f4f4f4"));
            voice.setFixedWidth(360);
            voice.setAudio(QStringLiteral("/tmp/voice.ogg"), 42000, levels(60));
            voice.setPosition(15000);
            savePicture(voice, QStringLiteral("audioplayercontrols"), Qt::white);
        }
    }
};

TOVI_TEST_MAIN(TestPlayerControls)
#include "tst_playercontrols.moc"
