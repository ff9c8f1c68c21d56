#include "CaptureTestSupport.h"
#include "MediaProbe.h"
#include "StallMeter.h"
#include "StallableSoundServer.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "capture_frame/CaptureFrame.h"
#include "capture_frame/RecordButton.h"
#include "capture_frame/RecordsButtonMenu.h"
#include "capture_frame/StartRecordButton.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "recording/NativeScreenRecorder.h"
#include "recording/ScreenshotEncoder.h"
#include "widgets/DropMic.h"
#include "widgets/InfoDialog.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QVector>

#include <algorithm>
#include <cstdio>

// A new user's video captures over a sound server of the suite's own (a null sink, a sine source
// as the default microphone) that stands still (SIGSTOP), on one 1920 x 1080 screen under openbox,
// driven through the capture overlay as a user drives it. The first capture of the run comes up at
// once while the server is asked for its microphones; the picker says that the server does not
// answer and keeps the stored microphone, in the program and in its settings file; once the server
// goes on, the next recording records that microphone. A recording over the stopped server says
// that it goes without sound in a notice that keeps out of the recorded area, or waits for the
// recording's end where the screen has no room beside it.

using namespace tovi::test;

namespace {

constexpr int kButtonLeft = 1;
const QString kMicrophone = QStringLiteral("stall_sine");
const QString kSilentRow = QStringLiteral("The sound server does not answer");
const QString kUnavailable = QStringLiteral("the sound server does not answer");
// The longest the GUI thread may stand still while the server does: a busy machine's own pauses
// stay well below it, a question to the stopped server lasts the whole stall (25 s here).
constexpr double kLongestGuiPauseMs = 3000;
constexpr int kWaitMs = 60000;
// How long the GUI thread is watched while the server stands still at least.
constexpr qint64 kWatchMs = 4000;

CaptureFrame* overlay() { return Globals::instance().captureFrame(); }
Settings* settings() { return Globals::instance().settings(); }

QStringList rows(DropMic* list)
{
    auto* model = qobject_cast<QStringListModel*>(list->view()->model());
    return model ? model->stringList() : QStringList();
}

// What the settings file itself says of the microphone.
QString storedInFile()
{
    QFile file(QSettings().fileName());
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no settings file");
    QStringList said;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith("useAudioDevice=") || line.startsWith("lastAudioDevice="))
            said << QString::fromUtf8(line.trimmed());
    }
    said.sort();
    return said.join(QLatin1Char(' '));
}

// Where every notice of the program stood whenever it was shown or moved.
class NoticePlaces : public QObject
{
public:
    NoticePlaces() { qApp->installEventFilter(this); }
    ~NoticePlaces() override { qApp->removeEventFilter(this); }
    QVector<QRect> places;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) {
            if (auto* dialog = qobject_cast<InfoDialog*>(watched); dialog && dialog->isVisible())
                places.append(dialog->frameGeometry());
        }
        return false;
    }
};

InfoDialog* shownNotice()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<InfoDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->findChild<QLabel*>()
            && dialog->findChild<QLabel*>()->text().contains(kUnavailable))
            return dialog;
    }
    return nullptr;
}

} // namespace

class TestMicrophoneStall : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    StallableSoundServer m_server;
    XTestInput m_input;
    std::unique_ptr<DesktopPattern> m_desktop;

    void clickAt(const QPoint& point)
    {
        m_input.moveTo(point);
        m_input.sync();
        QVERIFY(waitFor([&] { return QCursor::pos() == point; }));
        m_input.click(kButtonLeft);
        m_input.sync();
    }

    // The overlay in video mode with `area` dragged out.
    void prepareVideoCapture(const QRect& area)
    {
        m_input.moveTo(area.topLeft() - QPoint(30, 30));
        m_input.sync();
        overlay()->instantRecord();
        QVERIFY(waitFor([] { return overlay()->isVisible(); }));
        QVERIFY(dragOver(m_input, overlay(), area.topLeft(), area.bottomRight()));
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::AreaSelected; }));
        QVERIFY(waitFor([] { return overlay()->recordToolbar()->isVisible(); }));
    }

    void startRecording(const QRect& area)
    {
        prepareVideoCapture(area);
        StartRecordButton* start = overlay()->recordToolbar()->startButton();
        clickAt(start->mapToGlobal(start->rect().center()));
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Recording; }));
        QVERIFY(waitFor([] { return overlay()->recorder()->isRecording(); }));
    }

    // Stops the recording with its stop button; the file it left.
    QString stopRecording()
    {
        QPointer<CaptureFrame> frame = overlay();
        if (!waitFor([&] { return frame->recorder()->keptFrames() > 0; }))
            return QStringLiteral("no picture kept");
        QWidget* stop = frame->recordToolbar()->stopButton();
        m_input.moveTo(stop->mapToGlobal(stop->rect().center()));
        m_input.sync();
        waitFor([&] { return QCursor::pos() == stop->mapToGlobal(stop->rect().center()); });
        m_input.click(kButtonLeft);
        m_input.sync();
        if (!waitFor([&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return frame.isNull();
            }))
            return QStringLiteral("the recording did not end");
        const QStringList files = QDir(m_dir.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Time);
        return files.isEmpty() ? QStringLiteral("no file") : QDir(m_dir.path()).filePath(files.first());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Before anything in the process speaks to a sound server.
        QVERIFY(m_server.start(m_dir.path(), true));
        UiMetrics::init();
        QVERIFY(m_input.isOpen());
        m_desktop = std::make_unique<DesktopPattern>();
        m_desktop->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_desktop.get()));
        QVERIFY(startInputHook());
        // As the program does at its start: the list opens on the pointer's screen.
        ScreenUtils::updateScreensCache();
        settings()->setRecordingDir(m_dir.path());
        settings()->setSkipVideoTimer(0);
        settings()->setRecordingControlsPosition(0);
        settings()->setLastAudioDevice(kMicrophone);
        settings()->setUseAudioDevice(true);
        settings()->save();
        Globals::instance().initCaptureFrame();
    }

    void cleanupTestCase()
    {
        m_server.stop();
    }

    void cleanup()
    {
        m_server.stall(false);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<InfoDialog*>(widget))
                widget->close();
        }
        QVERIFY(endCapture());
    }

    // The first capture of the run, with the server stopped: refusing new clients at once (its
    // queue full of other programs' clients) or keeping them waiting. The overlay comes up and
    // the GUI thread keeps turning; the picker opens and says that the server does not answer,
    // with the stored microphone still chosen, and the settings file keeps it. The server's queue
    // is full first, while the program's sound layer has never reached the server.
    void thePickerOverAStoppedServer_data()
    {
        QTest::addColumn<bool>("queueFull");
        QTest::newRow("queue full") << true;
        QTest::newRow("kept waiting") << false;
    }

    void thePickerOverAStoppedServer()
    {
        QFETCH(bool, queueFull);
        const QString storedBefore = storedInFile();
        QCOMPARE(storedBefore, QStringLiteral("lastAudioDevice=%1 useAudioDevice=true").arg(kMicrophone));
        m_server.stall(true);
        if (queueFull)
            QVERIFY(m_server.fillQueue() > 0);
        StallMeter meter;
        meter.start();
        QVERIFY(waitFor([&] { return meter.ticks() > 0; }));
        QElapsedTimer stalled;
        stalled.start();

        prepareVideoCapture(QRect(QPoint(700, 300), QPoint(1000, 500)));
        RecordsButtonMenu* toolbar = overlay()->recordToolbar();
        RecordButton* mic = toolbar->micButton();
        clickAt(mic->mapToGlobal(mic->rect().center()));
        QVERIFY(waitFor([&] { return toolbar->dropMic()->isVisible(); }, 10000));
        // Watched for longer than the program asks the server before it says that it does not
        // answer.
        const bool saidSo = waitFor([&] { return rows(toolbar->dropMic()).contains(kSilentRow) && stalled.elapsed() >= kWatchMs; }, 20000);
        meter.stop();
        std::printf("longest pause of the GUI thread: %.0f ms\n", meter.longestMs());
        std::fflush(stdout);
        QVERIFY2(meter.longestMs() < kLongestGuiPauseMs, qPrintable(QString::number(meter.longestMs())));
        QVERIFY2(saidSo, qPrintable(rows(toolbar->dropMic()).join(QLatin1Char('|'))));
        QVERIFY2(m_server.isStalled(), "the server went on before the picker answered");

        // The list as the user sees it, the pointer moved onto it (which takes the button's hint
        // away); every row's text whole.
        DropMic* list = toolbar->dropMic();
        const QRect row = list->view()->visualRect(list->view()->model()->index(1, 0));
        const QPoint onList = list->view()->viewport()->mapToGlobal(row.center());
        m_input.moveTo(onList);
        m_input.sync();
        QVERIFY2(waitFor([&] { return QCursor::pos() == onList; }, 10000),
                 qPrintable(QStringLiteral("%1,%2 %3,%4 row %5,%6").arg(onList.x()).arg(onList.y()).arg(QCursor::pos().x()).arg(QCursor::pos().y()).arg(row.x()).arg(row.y())));
        QVERIFY(list->isVisible());
        const QRect shown = QRect(mic->mapTo(overlay(), QPoint(0, 0)), list->geometry().bottomRight()).adjusted(-20, -20, 20, 20);
        overlay()->grab(shown).save(QStringLiteral(TOVI_BINARY_DIR "/microphone-picker-no-answer-%1.png")
                                        .arg(queueFull ? QStringLiteral("queue-full") : QStringLiteral("waiting")));
        const QFontMetrics font{QFont()};
        for (int i = 0; i < list->view()->model()->rowCount(); ++i) {
            const QRect text = list->view()->visualRect(list->view()->model()->index(i, 0))
                                   .adjusted(UiMetrics::size(15) + UiMetrics::size(8) - 1, 0, -UiMetrics::size(15), 0);
            const QString said = list->view()->model()->index(i, 0).data().toString();
            QVERIFY2(font.horizontalAdvance(said) <= text.width(), qPrintable(said));
        }

        const QStringList listed = rows(list);
        QCOMPARE(listed, QStringList({QStringLiteral("Do not record audio"), kMicrophone, kSilentRow}));
        QCOMPARE(list->currentIndex(), 1);
        QCOMPARE(mic->text(), QString(QChar(0xE8C5)));
        QVERIFY(settings()->useAudioDevice());
        QCOMPARE(settings()->lastAudioDevice(), kMicrophone);
        QCOMPARE(storedInFile(), storedBefore);

        // The row that says so chooses nothing.
        emit list->currentIndexChanged(2);
        QVERIFY(settings()->useAudioDevice());
        QCOMPARE(settings()->lastAudioDevice(), kMicrophone);
        QCOMPARE(mic->text(), QString(QChar(0xE8C5)));
        QCOMPARE(storedInFile(), storedBefore);
    }

    // The server went on: the picker lists what it offers with the stored microphone chosen, and
    // the recording has its sound.
    void theStoredMicrophoneRecordsOnceTheServerGoesOn()
    {
        QVERIFY(!m_server.isStalled());
        prepareVideoCapture(QRect(QPoint(600, 300), QPoint(1101, 601)));
        RecordsButtonMenu* toolbar = overlay()->recordToolbar();
        QVERIFY2(waitFor([&] { return !rows(toolbar->dropMic()).contains(kSilentRow) && rows(toolbar->dropMic()).contains(kMicrophone); }),
                 qPrintable(rows(toolbar->dropMic()).join(QLatin1Char('|'))));
        QCOMPARE(toolbar->dropMic()->currentIndex(), rows(toolbar->dropMic()).indexOf(kMicrophone));
        QVERIFY(settings()->useAudioDevice());

        StartRecordButton* start = toolbar->startButton();
        clickAt(start->mapToGlobal(start->rect().center()));
        QVERIFY(waitFor([] { return overlay()->mode() == FrameMode::Recording; }));
        QVERIFY(waitFor([] { return overlay()->recorder()->isRecording(); }));
        NativeScreenRecorder* recorder = overlay()->recorder();
        QVERIFY(waitFor([&] { return recorder->encoder()->soundPeriodMs() > 0; }, kWaitMs));
        // Two of the source's pieces and more.
        const qint64 fps = std::max(1, settings()->videorecMaxFPS());
        QVERIFY(waitFor([&] { return recorder->keptFrames() >= 5 * fps; }, kWaitMs));
        const QString path = stopRecording();
        const MediaProbe::Info info = MediaProbe::probe(path);
        QVERIFY2(info.ok, qPrintable(path + QLatin1Char(' ') + info.error));
        QVERIFY(info.audio());
        QString error;
        const QVector<qint16> samples = MediaProbe::soundSamples(path, &error);
        QVERIFY2(!samples.isEmpty(), qPrintable(error));
        const QVector<double> levels = MediaProbe::soundLevels(samples, info.audio()->sampleRate, 1000);
        const double loudest = levels.isEmpty() ? 0 : *std::max_element(levels.begin(), levels.end());
        std::printf("loudest second %.4f\n", loudest);
        std::fflush(stdout);
        QVERIFY2(loudest > 0.01, qPrintable(QString::number(loudest)));
        QVERIFY(settings()->useAudioDevice());
    }

    // A recording started over the stopped server says that it goes without sound; the notice
    // stays out of the recorded area (with the frame around it), or, where the screen has no
    // room beside the area, waits until the recording's end.
    void theNoticeKeepsOutOfTheRecording_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<bool>("room");
        QTest::newRow("the middle of the screen") << QRect(QPoint(560, 240), QPoint(1359, 839)) << true;
        QTest::newRow("nearly the whole screen") << QRect(QPoint(150, 120), QPoint(1800, 1000)) << false;
    }

    void theNoticeKeepsOutOfTheRecording()
    {
        QFETCH(QRect, area);
        QFETCH(bool, room);
        NoticePlaces places;
        m_server.stall(true);
        startRecording(area);
        QPointer<CaptureFrame> frame = overlay();
        const QRect recorded = frame->selectionRect().adjusted(-4, -4, 4, 4);
        NativeScreenRecorder* recorder = frame->recorder();
        QSignalSpy said(recorder->encoder(), &ScreenshotEncoder::error);
        QVERIFY(waitFor([&] { return !said.isEmpty(); }, kWaitMs));
        QVERIFY2(said.first().first().toString().contains(kUnavailable), qPrintable(said.first().first().toString()));
        // The notice's turn on the GUI thread, queued before the spy heard it.
        QCoreApplication::sendPostedEvents();
        if (room) {
            InfoDialog* notice = nullptr;
            QVERIFY(waitFor([&] { return (notice = shownNotice()) != nullptr; }, kWaitMs));
            // Once the window manager framed it.
            QVERIFY(waitFor([&] { return notice->frameGeometry() != notice->geometry(); }, 10000));
            QVERIFY(!savePicture(notice, QStringLiteral("recording-notice-beside-the-area")).isNull());
            QVERIFY(!places.places.isEmpty());
        } else {
            QVERIFY(!shownNotice());
        }
        for (const QRect& place : qAsConst(places.places)) {
            const QString where = QStringLiteral("notice %1,%2 %3x%4, recorded %5,%6 %7x%8")
                                      .arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height())
                                      .arg(recorded.x()).arg(recorded.y()).arg(recorded.width()).arg(recorded.height());
            QVERIFY2(!place.intersects(recorded), qPrintable(where));
            QVERIFY2(QGuiApplication::primaryScreen()->geometry().contains(place), qPrintable(where));
        }
        const QString path = stopRecording();
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        // Held until the recording's end where there was no room.
        QVERIFY(waitFor([] { return shownNotice() != nullptr; }, 10000));
    }
};

TOVI_TEST_MAIN(TestMicrophoneStall)
#include "tst_microphonestall.moc"
