#include "TestSupport.h"

#include "MediaProbe.h"
#include "RecordingTestSupport.h"
#include "XTestInput.h"

#include "capture_frame/CaptureFrame.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "kits/AVPlayer.h"
#include "kits/WidgetRenderer.h"
#include "recording/NativeScreenRecorder.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <utility>

// Pure colours on the screen (under Xvfb, 1920 x 1080) recorded at several sizes, read back by
// ffmpeg and by the gallery's player.

class TestRecordingColours : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    CaptureFrame* m_overlay = nullptr;
    XTestInput m_input;

    // Records `area` through the screen recorder for about half a second; the file, or an empty
    // path when the recording did not finish.
    QString record(const QRect& area)
    {
        const QString path = m_dir.filePath(QStringLiteral("%1x%2.mp4").arg(area.width()).arg(area.height()));
        NativeScreenRecorder recorder(m_overlay);
        QSignalSpy finished(&recorder, &NativeScreenRecorder::recordingFinished);
        int error = 0;
        if (!recorder.start(area, path, &error, 1.0)) {
            qWarning() << "start failed" << error;
            return {};
        }
        emit m_overlay->framePainted(area);
        if (!tovi::test::waitFor([&] { return recorder.keptFrames() > 0; }, 20000))
            qWarning() << "no frame kept";
        QTest::qWait(500);
        recorder.stop();
        return tovi::test::waitFor([&] { return finished.count() > 0; }, 20000) ? path : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_input.isOpen());
        m_overlay = new CaptureFrame();
        Settings* settings = Globals::instance().settings();
        settings->setScreenCaptureMethod(1);
        settings->setVideorecMaxFPS(30);
        settings->setUseAudioDevice(false);
    }

    void cleanupTestCase() { delete m_overlay; }

    // The stream says how its colours were converted, so no player guesses by the picture's
    // size: untagged, HD reads as BT.709, and the player showed green as 0,211,0.
    void coloursKeepTheirValues_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::newRow("502x262") << QRect(300, 300, 502, 262);
        QTest::newRow("1280x720") << QRect(200, 150, 1280, 720);
        QTest::newRow("1920x1080") << QRect(0, 0, 1920, 1080);
    }

    void coloursKeepTheirValues()
    {
        QFETCH(QRect, area);
        const QVector<QColor> colours{QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(128, 128, 128)};
        QList<QPair<QRect, QColor>> quarters;
        QVector<QPoint> middles;
        const QSize quarter(area.width() / 2, area.height() / 2);
        for (int i = 0; i < colours.size(); ++i) {
            const QRect rect(area.topLeft() + QPoint(i % 2 * quarter.width(), i / 2 * quarter.height()), quarter);
            quarters.append({rect, colours.at(i)});
            middles.append(rect.center() - area.topLeft());
        }
        PatternWindow window(area, Qt::black, quarters);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Our cursor goes into the picture: in a corner, away from the middles.
        m_input.moveTo(area.bottomRight() - QPoint(2, 2));
        m_input.sync();
        QTest::qWait(200);
        const QString path = record(area);
        QVERIFY(!path.isEmpty());

        const QVector<QImage> decoded = MediaProbe::decodeFrames(path, 1);
        QCOMPARE(decoded.size(), 1);
        QtAV::AVPlayer player;
        QtAV::WidgetRenderer renderer;
        player.setRenderer(&renderer);
        player.play(path);
        QVERIFY(tovi::test::waitFor([&] { return renderer.frameCount() > 0; }));
        const QImage played = renderer.currentImage();
        player.stop();
        QCOMPARE(played.size(), area.size());
        for (int i = 0; i < colours.size(); ++i) {
            for (const auto& [reader, picture] : {std::pair("ffmpeg", decoded.first()), std::pair("player", played)}) {
                const QRgb pixel = picture.pixel(middles.at(i));
                QVERIFY2(nearColour(pixel, colours.at(i), 10),
                         qPrintable(QStringLiteral("%1 reads %2 as %3,%4,%5")
                                        .arg(QLatin1String(reader), colours.at(i).name())
                                        .arg(qRed(pixel))
                                        .arg(qGreen(pixel))
                                        .arg(qBlue(pixel))));
            }
        }
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY(info.video());
        QCOMPARE(MediaProbe::colourTags(*info.video()), kRecordingColourTags);
    }
};

TOVI_TEST_MAIN(TestRecordingColours)
#include "tst_recordingcolours.moc"
