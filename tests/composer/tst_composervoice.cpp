#include "ComposerFixture.h"
#include "ComposerTestSupport.h"

#include "comments/ComposerAttachments.h"
#include "recording/RecordAudioBase.h"
#include "widgets/ClickableLabel.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>

#include <unistd.h>
#include <QSignalSpy>

namespace {

// A busy machine records, converts and uploads in its own time: the waits follow what the
// composer and the recorder say for up to a minute.
constexpr int kWaitMs = 60000;

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = kWaitMs)
{
    return tovi::test::waitDeleting(condition, timeoutMs);
}

// Waits until the fake microphone's sound reached the file, then a while longer (its periods are
// ~2 s).
bool recordSound(RecordAudioBase* recorder)
{
    const QString path = recorder->filePath();
    if (!waitFor([&path] { return QFileInfo(path).size() > 44; }))
        return false;
    QTest::qWait(1500);
    return true;
}

} // namespace

// Voice messages from the composer's microphone control with the PulseAudio fake microphone and
// the runtime folder set as on a desktop: press and release inside uploads one Ogg file, release
// outside throws it away; a message finished while its comment is being sent, or after the user
// went to another ticket, goes to the draft of the ticket it was recorded for.
class TestComposerVoice : public QObject
{
    Q_OBJECT
    tovi::test::ComposerFixture m_fx;
    QTemporaryDir m_runtime;
    CommentEditor* m_editor = nullptr;

    void press() { QTest::mousePress(m_editor->micLabel(), Qt::LeftButton, {}, m_editor->micLabel()->rect().center()); }
    void release(const QPoint& at) { QTest::mouseRelease(m_editor->micLabel(), Qt::LeftButton, {}, at); }

private slots:
    void initTestCase()
    {
        QVERIFY(tovi::test::useRuntimeFolder(m_runtime));
        QVERIFY(m_fx.start());
    }
    void cleanupTestCase() { m_fx.stop(); }

    void init()
    {
        tovi::test::removeVoiceFiles();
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
        QVERIFY(waitFor([&] { return m_editor->attachments().size() == 1; }));
        const AttachmentData record = m_editor->attachments().first();
        QVERIFY(record.fileName.startsWith("voice_message_"));
        QVERIFY(record.fileName.endsWith(".ogg"));
        QVERIFY(waitFor([&] { return m_editor->uploadCount() == 0; }));
        QVERIFY(m_editor->attachments().first().isUploaded());
        // Uploaded: the local file is gone.
        QVERIFY(waitFor([&] { return tovi::test::voiceFiles().isEmpty(); }));
        const QJsonObject upload = m_fx.service.lastRequest("/v2/comments/create-attachments");
        QVERIFY(upload.value("body_size").toInt() > 0);
    }

    // A 3.2 s hold: recording shows from the press and keeps the fake microphone's sound (the
    // recorder of old took sound 4 to 6 s late and kept a fifth of a second). The fake microphone
    // hands out its sound in blocks ahead of the clock, so the kept length is only bounded below.
    void heldThreeSeconds()
    {
        QElapsedTimer held;
        held.start();
        press();
        QVERIFY(m_editor->recorder()->isRecording());
        QVERIFY(!m_editor->micLabel()->pixmap(Qt::ReturnByValue).isNull());
        QTest::qWait(3200 - int(held.elapsed()));
        QSignalSpy finished(m_editor->recorder(), &RecordAudioBase::recordingFinished);
        release(m_editor->micLabel()->rect().center());
        const qint64 heldMs = held.elapsed();
        QVERIFY(finished.wait(kWaitMs));
        const qint64 kept = m_editor->recorder()->lastDurationMs();
        std::printf("held %lld ms, kept %lld ms\n", heldMs, kept);
        std::fflush(stdout);
        QVERIFY2(kept >= 1500, qPrintable(QString::number(kept)));
        QVERIFY(waitFor([&] { return m_editor->attachments().size() == 1; }));
        QVERIFY(waitFor([&] { return m_editor->uploadCount() == 0; }));
        QVERIFY(m_editor->attachments().first().isUploaded());
    }

    // A plain click, no hold: nothing is recorded or attached, and the status line says how to
    // record (not that the microphone gave no sound).
    void plainClick()
    {
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        press();
        QVERIFY(m_editor->recorder()->isRecording());
        release(m_editor->micLabel()->rect().center());
        QVERIFY(!m_editor->recorder()->isRecording());
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.last().at(0).toString(),
                 QString("To record a voice message, press and hold the microphone while you speak."));
        QTest::qWait(1000);
        for (const QList<QVariant>& said : shown)
            QVERIFY2(!said.at(0).toString().startsWith("Nothing was recorded"), qPrintable(said.at(0).toString()));
        QVERIFY(m_editor->attachments().isEmpty());
        QVERIFY(waitFor([&] { return tovi::test::voiceFiles().isEmpty(); }));
    }

    // Another program records from the same microphone (a call, say: here `parecord` on the
    // test's sound server). The server then sends the microphone's sound in the other program's
    // periods, 2 s of the fake microphone's sound at a time, the first as the recording's stream
    // starts; a recorder that took the sound only once a period of its stream lost all of it when
    // the message was released within that period. A one-second hold keeps the sound.
    void heldWhileAnotherProgramRecords()
    {
        QProcess other;
        other.start("parecord", {"--raw", "--format=s16le", "--rate=48000", "--channels=1"});
        QVERIFY2(other.waitForStarted(20000), "parecord did not start");
        const auto stopOther = qScopeGuard([&] {
            other.kill();
            other.waitForFinished(10000);
        });
        // Recording: its first sound came.
        QVERIFY(waitFor([&] { return other.bytesAvailable() > 0 || other.waitForReadyRead(100); }));

        QSignalSpy started(m_editor->recorder(), &RecordAudioBase::micStarted);
        press();
        QVERIFY(m_editor->recorder()->isRecording());
        // Beside another recording the stream takes a while to open; a hold counts from then.
        QVERIFY(started.wait(kWaitMs));
        QElapsedTimer held;
        held.start();
        QTest::qWait(1000);
        QSignalSpy finished(m_editor->recorder(), &RecordAudioBase::recordingFinished);
        release(m_editor->micLabel()->rect().center());
        const qint64 heldMs = held.elapsed();
        QVERIFY(finished.wait(kWaitMs));
        const qint64 kept = m_editor->recorder()->lastDurationMs();
        std::printf("held %lld ms beside another recording, kept %lld ms\n", heldMs, kept);
        std::fflush(stdout);
        QVERIFY2(kept >= 1500, qPrintable(QString::number(kept)));
        QVERIFY(other.state() == QProcess::Running);
        QVERIFY(waitFor([&] { return m_editor->attachments().size() == 1; }));
        QVERIFY(waitFor([&] { return m_editor->uploadCount() == 0; }));
        QVERIFY(m_editor->attachments().first().isUploaded());
    }

    // A microphone that cannot start: the status line says why, and the release leaves it there.
    void microphoneFails()
    {
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        QSignalSpy cleared(m_editor, &BaseEditor::statusCleared);
        {
            // The recording's file cannot be made.
            tovi::test::AsNobody nobody;
            press();
        }
        QVERIFY(!m_editor->recorder()->isRecording());
        QCOMPARE(shown.count(), 1);
        QVERIFY2(shown.first().at(0).toString().startsWith("The microphone could not be started: "),
                 qPrintable(shown.first().at(0).toString()));
        QVERIFY(m_editor->micLabel()->pixmap(Qt::ReturnByValue).isNull());
        release(m_editor->micLabel()->rect().center());
        QCOMPARE(cleared.count(), 0);
        tovi::test::savePicture(m_fx.window.get(), "composer-microphone-failed");
        QVERIFY(waitFor([&] { return cleared.count() == 1; }));
    }

    // The recording finishes while a send is on its way: it waits for the send's end and then
    // joins the (emptied) composer; it is not dropped, nor sent with the comment.
    void finishedWhileSending()
    {
        m_editor->textEdit()->setPlainText(QStringLiteral("sent without the voice"));
        press();
        QVERIFY(recordSound(m_editor->recorder()));
        QVERIFY(m_fx.service.queueReply("POST", "/v2/comments/create", 200,
                                        QJsonObject{{"success", true}, {"comment", QJsonObject{{"id", 6060}}}}, {}, 4000));
        release(m_editor->micLabel()->rect().center());
        m_editor->onSend();
        QVERIFY(m_editor->isSending());
        QVERIFY(waitFor([&] { return m_editor->pendingVoiceMessages() == 1; }));
        QVERIFY(m_editor->attachments().isEmpty());
        QVERIFY(waitFor([&] { return !m_editor->isSending(); }));
        QVERIFY(waitFor([&] { return m_editor->attachments().size() == 1; }));
        QCOMPARE(m_editor->pendingVoiceMessages(), 0);
        QVERIFY(m_editor->textEdit()->toPlainText().isEmpty());
        const QString sent = m_fx.service.lastRequest("/v2/comments/create").value("json").toObject().value("text").toString();
        QVERIFY(sent.contains("sent without the voice"));
        QVERIFY(!sent.contains("voice_message_"));
        QVERIFY(waitFor([&] { return m_editor->attachments().first().isUploaded(); }));
    }

    // The user goes to another ticket before the recording is finished: it lands in the draft of
    // the ticket it was recorded for, the status line says so, and that ticket shows it again.
    void finishedOnAnotherTicket()
    {
        m_editor->saveDraft(-1);
        m_editor->restoreDraft(101);
        press();
        QVERIFY(recordSound(m_editor->recorder()));
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        release(m_editor->micLabel()->rect().center());
        // As the main form does on entering another ticket.
        m_editor->saveDraft(101);
        m_editor->restoreDraft(102);
        m_editor->setTicketId(102);
        QVERIFY(waitFor([&] { return m_editor->attachmentList()->hasParked(101); }));
        QVERIFY(m_editor->attachments().isEmpty());
        QVERIFY(waitFor([&] {
            return !shown.isEmpty() && shown.last().at(0).toString().contains("draft of the ticket it was recorded for");
        }));
        QVERIFY(waitFor([&] { return m_editor->attachmentList()->parkedRecords(101).first().isUploaded(); }));
        QVERIFY(m_editor->hasDraft(101));
        m_editor->saveDraft(102);
        m_editor->restoreDraft(101);
        QCOMPARE(m_editor->attachments().size(), 1);
        QVERIFY(m_editor->attachments().first().fileName.startsWith("voice_message_"));
        QVERIFY(m_editor->attachments().first().isUploaded());
        QVERIFY(m_editor->attachmentsWidget()->isVisibleTo(m_editor));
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
        QVERIFY(waitFor([&] { return tovi::test::voiceFiles().isEmpty(); }));
        QCOMPARE(m_fx.service.requests("/v2/comments/create-attachments").size(), 0);
    }
};

TOVI_TEST_MAIN(TestComposerVoice)
#include "tst_composervoice.moc"
