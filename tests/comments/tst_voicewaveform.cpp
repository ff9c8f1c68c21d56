#include "DiscussionFixture.h"
#include "StallMeter.h"
#include "StallableSoundServer.h"
#include "TestHttpServer.h"
#include "TestSupport.h"

#include "comments/CommentAudioLabel.h"
#include "gallery/AudioPlayerControlsAdv.h"
#include "gallery/AudioWaveLabel.h"
#include "gallery/WaveformBars.h"
#include "kits/AVPlayer.h"
#include "widgets/ClickableLabel.h"

#include <QJsonArray>
#include <QFontInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <limits>

using C = CommentsFixture;
using QtAV::AVPlayer;

namespace {

// A busy machine fetches, starts and plays in its own time.
constexpr int kWaitMs = 60000;
// The longest the window may stand still while a voice message loads and plays. A wave form
// drawn bar by bar held it for seconds at a time; a busy machine's scheduling stays far below.
constexpr double kStallBoundMs = 1000;
// A two-hour voice message's wave form as it was met: 200,000 bars.
constexpr int kHugeBars = 200000;

QJsonArray huge()
{
    QJsonArray levels;
    for (int bar = 0; bar < kHugeBars; ++bar) {
        levels.append(bar);
        // A tone that swells and fades over the whole message, so the thinned bars show its shape.
        levels.append(int(120 * std::sin(M_PI * bar / kHugeBars) * std::sin(bar / 50.0)));
    }
    return levels;
}

} // namespace

// A voice message in the discussion whose comment carries a wave form of any length, or one
// written to break the client (empty, negative, not numbers, NaN): it is read and drawn in
// bounded time, thinned to the bars its picture has room for, and playing it never holds the
// window: a 1 ms timer on the GUI thread notes the longest gap between its ticks from the
// discussion's loading to two seconds of playback. The suite runs a sound server of its own.
class TestVoiceWaveform : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    tovi::test::StallableSoundServer m_server;
    TestHttpServer m_http;
    std::unique_ptr<tovi::test::ProgramLook> m_look;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Before anything in the process speaks to a sound server.
        QVERIFY(m_server.start(m_dir.path(), false));
        const QString voice = m_dir.filePath("voice.ogg");
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-c:a",
                                "libopus", "-b:a", "32k", voice});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QVERIFY(m_http.listen());
        m_http.setRoute("/voice.ogg", 200, tovi::test::readFile(voice), TestHttpServer::Answer, "audio/ogg");
        m_look = std::make_unique<tovi::test::ProgramLook>();
    }

    void cleanupTestCase()
    {
        m_look.reset();
        m_server.stop();
    }

    void playedInTheDiscussion_data()
    {
        QTest::addColumn<QJsonValue>("wave");
        QTest::addColumn<int>("durationMs");
        // Bars drawn: -1 for as many as the picture has room for.
        QTest::addColumn<int>("bars");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("200,000 bars, two hours") << QJsonValue(huge()) << 7200000 << -1;
        QTest::newRow("a few bars") << QJsonValue(QJsonArray{0, 40, 0, -90, 0, 128}) << 20000 << 3;
        QTest::newRow("empty") << QJsonValue(QJsonArray()) << 20000 << 0;
        QTest::newRow("no array") << QJsonValue(QJsonObject{{"0", 3}}) << 20000 << 0;
        QTest::newRow("negative and out of range")
            << QJsonValue(QJsonArray{-1, -2000000000, -7, std::numeric_limits<int>::min(), 0, 5000000, 9, -129})
            << 20000 << 4;
        QTest::newRow("NaN, infinities and not numbers")
            << QJsonValue(QJsonArray{nan, nan, inf, -inf, "12", "NaN", QJsonValue(), true, QJsonObject{}, QJsonArray{1},
                                     1e300, -1e300, 3.5, 64})
            << 20000 << 7;
        QTest::newRow("odd count") << QJsonValue(QJsonArray{1, 2, 3}) << 20000 << 1;
    }
    void playedInTheDiscussion()
    {
        QFETCH(QJsonValue, wave);
        QFETCH(int, durationMs);
        QFETCH(int, bars);
        QJsonObject file = C::file(9201, "voice.ogg", true, m_http.url("/voice.ogg"));
        file.insert("audio_wave_form", wave);
        file.insert("duration", durationMs);
        const QString section = QStringLiteral("<div data-uid=\"w1\"><a href=\"%1\" class=\"bu-file\" data-id=\"9201\">"
                                               "voice.ogg</a></div>")
                                    .arg(m_http.url("/voice.ogg"));
        const QJsonArray comments{C::comment(1, 7, section, {{"is_read", true}, {"comment_files", QJsonArray{file}}})};

        StallMeter meter;
        meter.start();
        DiscussionFixture f;
        f.load(comments);
        f.shot();
        auto* label = qobject_cast<CommentAudioLabel*>(f.delegate->mediaWidget("1:w1"));
        QVERIFY(label);
        QVERIFY(tovi::test::waitFor([&] { return label->controls()->playButton()->isVisible(); }, kWaitMs));
        QTest::mouseClick(label->controls()->playButton(), Qt::LeftButton);
        const bool played = tovi::test::waitFor(
            [&] { return label->player() && label->player()->isPlaying() && label->player()->position() >= 2000; },
            kWaitMs);
        meter.stop();
        const QString progress = label->controls()->progressLabel()->text();
        std::printf("%s: longest stall of the window %.1f ms (bound %.0f ms), strip says %s\n", QTest::currentDataTag(),
                    meter.longestMs(), kStallBoundMs, qPrintable(progress));
        std::fflush(stdout);
        QVERIFY2(played, qPrintable(progress));
        QVERIFY2(meter.longestMs() < kStallBoundMs, qPrintable(QString::number(meter.longestMs())));

        const QVector<int> levels = label->controls()->levels();
        QCOMPARE(levels.size() / 2, bars < 0 ? AudioPlayerControlsAdv::waveBars() : bars);
        for (int i = 1; i < levels.size(); i += 2)
            QVERIFY2(qAbs(levels.at(i)) <= WaveformBars::kLoudest, qPrintable(QString::number(levels.at(i))));
        const QPixmap picture = label->controls()->waveLabel()->pixmap(Qt::ReturnByValue);
        if (bars != 0) {
            QVERIFY(!picture.isNull());
            QVERIFY(picture.width() / picture.devicePixelRatioF() <= AudioPlayerControlsAdv::waveSize().width());
        }
        if (bars < 0) {
            // The bars reach across the picture.
            QVERIFY(picture.width() / picture.devicePixelRatioF()
                    > AudioPlayerControlsAdv::waveSize().width() - UiMetrics::size(3));
            QVERIFY(!tovi::test::savePicture(label, "voicewaveform-huge").isNull());
        }
        label->player()->stop();
    }

    // Over a stalled sound server the strip says so beside its play button, the words whole
    // within the row's strip, however long the message, also under the discussion's own style
    // sheet (the main form sets the list's font size for every widget in it).
    void noticeWholeInTheDiscussion_data()
    {
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<QString>("listSheet");
        const QString mainForm = QStringLiteral("background-color: transparent; font-size: %1px").arg(UiMetrics::size(16));
        QTest::newRow("20 s") << 20000 << QString();
        QTest::newRow("two hours") << 7200000 << QString();
        QTest::newRow("20 s, main form's list") << 20000 << mainForm;
        QTest::newRow("two hours, main form's list") << 7200000 << mainForm;
    }
    void noticeWholeInTheDiscussion()
    {
        QFETCH(int, durationMs);
        QFETCH(QString, listSheet);
        QJsonObject file = C::file(9202, "voice.ogg", true, m_http.url("/voice.ogg"));
        file.insert("audio_wave_form", huge());
        file.insert("duration", durationMs);
        const QString section = QStringLiteral("<div data-uid=\"n1\"><a href=\"%1\" class=\"bu-file\" data-id=\"9202\">"
                                               "voice.ogg</a></div>")
                                    .arg(m_http.url("/voice.ogg"));
        DiscussionFixture f;
        if (!listSheet.isEmpty())
            f.view->setStyleSheet(listSheet);
        f.load({C::comment(1, 7, section, {{"is_read", true}, {"comment_files", QJsonArray{file}}})});
        f.shot();
        auto* label = qobject_cast<CommentAudioLabel*>(f.delegate->mediaWidget("1:n1"));
        QVERIFY(label);
        QVERIFY(tovi::test::waitFor([&] { return label->controls()->playButton()->isVisible(); }, kWaitMs));
        m_server.stall(true);
        QTest::mouseClick(label->controls()->playButton(), Qt::LeftButton);
        QLabel* notice = label->controls()->noticeLabel();
        QVERIFY(tovi::test::waitFor([&] { return !notice->text().isEmpty() || !m_server.isStalled(); }, kWaitMs));
        QVERIFY2(m_server.isStalled(), "said only once the server was back");
        m_server.stall(false);
        QCOMPARE(notice->text(), QStringLiteral("Sound is not available"));
        // As the user sees it: the list is not painted again for the notice, so the strip keeps
        // the place it had.
        QCoreApplication::sendPostedEvents();
        const QString name = QStringLiteral("voicewaveform-notice-%1").arg(QTest::currentDataTag()).replace(' ', '-').remove(',').remove('\'');
        QVERIFY(!tovi::test::savePicture(label, name).isNull());
        const int words = notice->fontMetrics().horizontalAdvance(notice->text());
        std::printf("%s: notice %d px wide for %d px of words (%d px font), strip %d px\n", QTest::currentDataTag(),
                    notice->contentsRect().width(), words, QFontInfo(notice->font()).pixelSize(), label->width());
        std::fflush(stdout);
        QVERIFY(notice->isVisible());
        QVERIFY(label->rect().contains(QRect(notice->mapTo(label, QPoint()), notice->size())));
        QVERIFY(words <= notice->contentsRect().width());
        // The strip's own small text, whatever the list around it sets.
        QCOMPARE(QFontInfo(notice->font()).pixelSize(), qRound(0.8 * UiMetrics::basePixelSize));
        QCOMPARE(QFontInfo(label->controls()->durationLabel()->font()).pixelSize(), qRound(0.8 * UiMetrics::basePixelSize));
    }
};

TOVI_TEST_MAIN(TestVoiceWaveform)
#include "tst_voicewaveform.moc"
