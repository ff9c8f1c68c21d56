#include "ComposerFixture.h"
#include "ComposerTestSupport.h"
#include "StallMeter.h"
#include "StallableSoundServer.h"

#include "recording/RecordAudioBase.h"
#include "widgets/ClickableLabel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kWaitMs = 60000;
// A stalled server held the press for good (or for the test server's stall limit); anything near
// that is the fault, a busy machine's own delays are far from it.
constexpr int kReturnsWithinMs = 2000;
constexpr double kLoopGapMs = 2000;
// Found out and said: the recorder's check waits 1.5 s, the server is given 3 s to answer. Well
// within the test server's stall limit.
constexpr int kSaidWithinMs = 20000;
const QString kUnavailable = QStringLiteral("Sound recording is not available: the sound server does not answer.");

} // namespace

// The composer's microphone over a sound server that stalls (a server of the suite's own, stopped
// with SIGSTOP): pressing, holding and releasing return at once and the event loop keeps running;
// a recording that cannot start says that sound recording is not available, one that ran keeps
// what it took, and a press opens the microphone again once the server is back.
class TestComposerVoiceStall : public QObject
{
    Q_OBJECT
    tovi::test::StallableSoundServer m_server;
    tovi::test::ComposerFixture m_fx;
    QTemporaryDir m_runtime;
    CommentEditor* m_editor = nullptr;

    // How long the press took to return.
    qint64 press()
    {
        QElapsedTimer took;
        took.start();
        QTest::mousePress(m_editor->micLabel(), Qt::LeftButton, {}, m_editor->micLabel()->rect().center());
        return took.elapsed();
    }
    qint64 release()
    {
        QElapsedTimer took;
        took.start();
        QTest::mouseRelease(m_editor->micLabel(), Qt::LeftButton, {}, m_editor->micLabel()->rect().center());
        return took.elapsed();
    }

    // Held for `ms` from the press, then released; false when the press or the release did not
    // return at once.
    bool hold(int ms)
    {
        QElapsedTimer held;
        held.start();
        const qint64 pressed = press();
        QTest::qWait(std::max(0, ms - int(held.elapsed())));
        const qint64 released = release();
        std::printf("press returned after %lld ms, release after %lld ms\n", pressed, released);
        std::fflush(stdout);
        return pressed < kReturnsWithinMs && released < kReturnsWithinMs;
    }

    // Recording: the microphone's sound reached the file.
    bool recording()
    {
        const QString path = m_editor->recorder()->filePath();
        return tovi::test::waitFor([&] { return QFileInfo(path).size() > 48000; }, kWaitMs);
    }

    // A press opens the microphone's stream; the release outside throws the recording away. (The
    // sine source of a server that was stopped may send nothing for a while after it goes on.)
    bool streamOpens()
    {
        QSignalSpy started(m_editor->recorder(), &RecordAudioBase::micStarted);
        press();
        const bool opened = started.wait(kWaitMs);
        QTest::mouseRelease(m_editor->micLabel(), Qt::LeftButton, {}, QPoint(-50, -50));
        return opened && !m_editor->recorder()->isRecording();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tovi::test::useRuntimeFolder(m_runtime));
        QVERIFY(m_server.start(m_runtime.path(), true));
        QVERIFY(m_fx.start());
    }
    void cleanupTestCase()
    {
        m_server.stop();
        m_fx.stop();
    }

    void init()
    {
        tovi::test::removeVoiceFiles();
        QVERIFY(m_fx.reset());
        m_editor = m_fx.editor;
        m_editor->setTicketId(101);
    }

    void cleanup()
    {
        m_server.stall(false);
        m_fx.window.reset();
        QVERIFY(tovi::test::waitRequestsEnded());
    }

    // The server stalled before the press: the hold and the release return at once, the status
    // line says that sound recording is not available, nothing is attached or left behind.
    void pressedWhileStalled_data()
    {
        QTest::addColumn<bool>("firstUse");
        // The sound layer's first use connects to the server; later ones have it connected.
        QTest::newRow("first use") << true;
        QTest::newRow("after a recording") << false;
    }
    void pressedWhileStalled()
    {
        QFETCH(bool, firstUse);
        if (!firstUse)
            QVERIFY(streamOpens());
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        m_server.stall(true);
        StallMeter loop;
        loop.start();
        QVERIFY(hold(1000));
        QVERIFY(tovi::test::waitFor(
            [&] { return !shown.isEmpty() && shown.last().at(0).toString() == kUnavailable; }, kSaidWithinMs));
        QVERIFY(m_server.isStalled());
        QCOMPARE(m_editor->micLabel()->text(), QString(QChar(0xF130)));
        QVERIFY(!m_editor->recorder()->isRecording());
        QVERIFY(!tovi::test::savePicture(m_fx.window.get(), "composer-sound-unavailable").isNull());
        loop.stop();
        std::printf("longest event loop gap %.0f ms\n", loop.longestMs());
        std::fflush(stdout);
        QVERIFY2(loop.longestMs() < kLoopGapMs, qPrintable(QString::number(loop.longestMs())));
        QVERIFY(tovi::test::waitFor([&] { return tovi::test::voiceFiles().isEmpty(); }, 5000));
        QVERIFY(m_editor->attachments().isEmpty());

        // The server back: the microphone's stream opens again.
        m_server.stall(false);
        QVERIFY(streamOpens());
    }

    // The server stalls while the microphone is held: the release returns at once and what was
    // taken until then is attached.
    void stalledWhileHeld()
    {
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        press();
        QVERIFY(recording());
        m_server.stall(true);
        StallMeter loop;
        loop.start();
        QTest::qWait(500);
        QVERIFY(release() < kReturnsWithinMs);
        QVERIFY(tovi::test::waitDeleting([&] { return m_editor->attachments().size() == 1; }, kWaitMs));
        loop.stop();
        std::printf("longest event loop gap %.0f ms\n", loop.longestMs());
        std::fflush(stdout);
        QVERIFY2(loop.longestMs() < kLoopGapMs, qPrintable(QString::number(loop.longestMs())));
        for (const QList<QVariant>& said : shown)
            QVERIFY2(!said.at(0).toString().startsWith("Nothing was recorded"), qPrintable(said.at(0).toString()));
    }

};

TOVI_TEST_MAIN(TestComposerVoiceStall)
#include "tst_composervoicestall.moc"
