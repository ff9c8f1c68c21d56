#include "ComposerFixture.h"
#include "ComposerTestSupport.h"

#include "recording/RecordAudioBase.h"
#include "widgets/ClickableLabel.h"

#include <QAudioRecorder>
#include <QDir>
#include <QSignalSpy>

namespace {

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = 10000)
{
    return tovi::test::waitDeleting(condition, timeoutMs);
}

// Waits until the fake microphone's sound arrives, then a while longer (its periods are ~2 s).
bool recordSound(RecordAudioBase* recorder)
{
    auto* device = recorder->findChild<QAudioRecorder*>();
    if (!device || !waitFor([device] { return device->status() == QMediaRecorder::RecordingStatus; }, 20000))
        return false;
    QTest::qWait(1500);
    return true;
}

QStringList voiceFiles()
{
    return QDir(RecordAudioBase::folder()).entryList({"voice_message_*"}, QDir::Files);
}

} // namespace

// Voice messages from the composer's microphone control with the PulseAudio fake microphone:
// press and release inside uploads one Ogg file, release outside throws it away.
class TestComposerVoice : public QObject
{
    Q_OBJECT
    tovi::test::ComposerFixture m_fx;
    CommentEditor* m_editor = nullptr;

    void press() { QTest::mousePress(m_editor->micLabel(), Qt::LeftButton, {}, m_editor->micLabel()->rect().center()); }
    void release(const QPoint& at) { QTest::mouseRelease(m_editor->micLabel(), Qt::LeftButton, {}, at); }

private slots:
    void initTestCase() { QVERIFY(m_fx.start()); }
    void cleanupTestCase() { m_fx.stop(); }

    void init()
    {
        QVERIFY(m_fx.reset());
        m_editor = m_fx.editor;
        m_editor->setTicketId(101);
    }

    void cleanup()
    {
        m_fx.window.reset();
        QVERIFY(tovi::test::waitRequestsEnded());
    }

    void recordAndAttach()
    {
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        QSignalSpy cleared(m_editor, &BaseEditor::statusCleared);
        press();
        QVERIFY(m_editor->recorder()->isRecording());
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.first().at(0).toString(), QString("Release outside of the flashing indicator to cancel"));
        QVERIFY(!m_editor->micLabel()->pixmap(Qt::ReturnByValue).isNull());
        QVERIFY(recordSound(m_editor->recorder()));
        tovi::test::savePicture(m_fx.window.get(), "composer-recording");
        // The hint stays for the whole recording.
        QCOMPARE(cleared.count(), 0);
        release(m_editor->micLabel()->rect().center());
        QCOMPARE(cleared.count(), 1);
        QCOMPARE(m_editor->micLabel()->text(), QString(QChar(0xF130)));
        QVERIFY(waitFor([&] { return m_editor->attachments().size() == 1; }, 30000));
        const AttachmentData record = m_editor->attachments().first();
        QVERIFY(record.fileName.startsWith("voice_message_"));
        QVERIFY(record.fileName.endsWith(".ogg"));
        QVERIFY(waitFor([&] { return m_editor->uploadCount() == 0; }, 20000));
        QVERIFY(m_editor->attachments().first().isUploaded());
        // Uploaded: the local file is gone.
        QVERIFY(waitFor([&] { return voiceFiles().isEmpty(); }, 5000));
        const QJsonObject upload = m_fx.service.lastRequest("/v2/comments/create-attachments");
        QVERIFY(upload.value("body_size").toInt() > 0);
    }

    void cancelOutside()
    {
        QSignalSpy cleared(m_editor, &BaseEditor::statusCleared);
        press();
        QVERIFY(recordSound(m_editor->recorder()));
        release(QPoint(-50, -50));
        QCOMPARE(cleared.count(), 1);
        QTest::qWait(3000);
        QVERIFY(m_editor->attachments().isEmpty());
        QVERIFY(waitFor([&] { return voiceFiles().isEmpty(); }, 5000));
        QCOMPARE(m_fx.service.requests("/v2/comments/create-attachments").size(), 0);
    }
};

TOVI_TEST_MAIN(TestComposerVoice)
#include "tst_composervoice.moc"
