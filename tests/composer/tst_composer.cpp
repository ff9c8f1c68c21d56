#include "ComposerFixture.h"
#include "CommentsFixture.h"
#include "ComposerTestSupport.h"
#include "MediaClips.h"
#include "XTestInput.h"
#include "GalleryTestSupport.h"

#include "api/BaseAPI.h"
#include "api/CommentCreateAttachmentAPI.h"
#include "comments/AttachWidget.h"
#include "comments/CommentHtmlWriter.h"
#include "comments/ComposerPlace.h"
#include "comments/InteractiveViewer.h"
#include "comments/ViewerTextEdit.h"
#include "comments/AttachmentLimits.h"
#include "core/Settings.h"
#include "mainform/TicketCreator.h"
#include "widgets/SendButtonToolTip.h"
#include "widgets/ToolTipWidget.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ElidedLabel.h"
#include "widgets/FontelloButton.h"
#include "widgets/SyncButton.h"

#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <limits>

using tovi::test::pngOf;

namespace {

// A busy machine types, uploads and answers in its own time: the waits follow what the composer
// and the service say for up to a minute.
constexpr int kWaitMs = 60000;

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = kWaitMs)
{
    return tovi::test::waitDeleting(condition, timeoutMs);
}

const QString kCreate = QStringLiteral("/v2/comments/create");
const QString kReply = QStringLiteral("/v2/comments/reply");
const QString kUpload = QStringLiteral("/v2/comments/create-attachments");

// One second of a tone as Opus in Ogg, the recorder's form.
bool makeVoice(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                                            "-c:a", "libopus", path});
    return ffmpeg.waitForFinished(20000) && ffmpeg.exitCode() == 0 && QFile::exists(path);
}

} // namespace

// The discussion composer against the local service, with real keys: what it sends, one send at
// a time, waiting for uploads, failures, reply mode, attachments and their counting, typing
// notices, heights and looks.
class TestComposer : public QObject
{
    Q_OBJECT
    tovi::test::ComposerFixture m_fx;
    QTemporaryDir m_dir;
    XTestInput m_input;
    CommentEditor* m_editor = nullptr;
    CommentTextEdit* m_edit = nullptr;

    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        tovi::test::writeFile(path, bytes);
        return path;
    }

    void focusEdit()
    {
        m_fx.window->activateWindow();
        m_edit->setFocus(Qt::OtherFocusReason);
        QVERIFY(QTest::qWaitForWindowActive(m_fx.window.get(), kWaitMs));
        QVERIFY(waitFor([&] { return m_edit->hasFocus(); }));
    }

    void typeText(const QString& text)
    {
        const QString before = m_edit->toPlainText();
        QVERIFY(m_input.type(text));
        m_input.sync();
        QVERIFY2(waitFor([&] { return m_edit->toPlainText() == before + text; }),
                 qPrintable(m_edit->toPlainText() + " | " + before + text));
    }

    void chord(std::initializer_list<int> keys)
    {
        m_input.chord(keys);
        m_input.sync();
    }

    void clickSend()
    {
        QPushButton* send = m_editor->sendButton();
        m_input.clickAt(send->mapToGlobal(send->rect().center()));
        m_input.sync();
    }

    // An inline picture pasted into the text, uploaded for real.
    AttachWidget* pastePicture(const QColor& colour = Qt::red)
    {
        QMimeData data;
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(colour);
        data.setImageData(image);
        const QList<AttachWidget*> before = m_edit->attachWidgets();
        m_edit->insertFromMimeData(&data);
        for (AttachWidget* widget : m_edit->attachWidgets()) {
            if (!before.contains(widget))
                return widget;
        }
        return nullptr;
    }

    bool uploadsDone() { return waitFor([&] { return m_editor->sendBlocker().isEmpty(); }); }

    // The stored comment as the discussion reads it.
    QJsonObject storedComment(int id)
    {
        const QJsonDocument reply =
            m_fx.service.api("GET", QStringLiteral("/comments/index"), {}, QUrlQuery(QStringLiteral("number=1&per-page=100")));
        for (const QJsonValue& value : reply.object().value(QStringLiteral("comments")).toArray()) {
            if (value.toObject().value(QStringLiteral("id")).toInt() == id)
                return value.toObject();
        }
        return {};
    }

    QJsonObject newestComment()
    {
        const QJsonDocument reply =
            m_fx.service.api("GET", QStringLiteral("/comments/index"), {}, QUrlQuery(QStringLiteral("number=1&per-page=100")));
        QJsonObject newest;
        for (const QJsonValue& value : reply.object().value(QStringLiteral("comments")).toArray()) {
            if (value.toObject().value("id").toInt() > newest.value("id").toInt())
                newest = value.toObject();
        }
        return newest;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_input.isOpen());
        QVERIFY(m_fx.start());
    }

    void cleanupTestCase() { m_fx.stop(); }

    void init()
    {
        QVERIFY(m_fx.reset());
        m_editor = m_fx.editor;
        m_edit = m_editor->textEdit();
        m_editor->setTicketId(101);
        m_editor->setSendActionKeySequence(QKeySequence(QStringLiteral("Enter"), QKeySequence::NativeText));
    }

    void cleanup()
    {
        tovi::test::ComposerFixture::closeMessageBoxes();
        m_fx.window.reset();
        QVERIFY(tovi::test::waitRequestsEnded());
    }

    // One POST of the composer's HTML, read back by the discussion to the same sections.
    void sendsEverything()
    {
        focusEdit();
        typeText("first line");
        chord({Evdev::LeftShift, Evdev::Enter});
        chord({Evdev::LeftShift, Evdev::Enter});
        QVERIFY(waitFor([&] { return m_edit->document()->blockCount() == 3; }));
        typeText("after a blank");
        m_edit->textCursor().insertText(QStringLiteral(" <b>"));
        m_editor->insertRule();
        AttachWidget* picture = pastePicture();
        QVERIFY(picture);
        const QString clip = m_dir.filePath("clip.mp4");
        QVERIFY(tovi::test::makeClip(clip, tovi::test::clipOf(1.0, QSize(160, 120))));
        m_editor->attachFiles({clip, file("notes.pdf", "%PDF-1.4 notes")}, false);
        const QString voice = m_dir.filePath("voice_message_1.ogg");
        QVERIFY(makeVoice(voice));
        m_editor->attachFiles({voice}, true);
        QVERIFY(uploadsDone());
        QCOMPARE(m_edit->attachWidgets().size(), 2);
        // Each preview opens, and may take the focus, once its picture is in (the clip's poster
        // may come last): only after that does the comment text get the focus back for the send key.
        QVERIFY(waitFor([&] {
            for (AttachWidget* widget : m_edit->attachWidgets()) {
                if (!widget->viewer() || !widget->viewer()->isVisible())
                    return false;
            }
            return true;
        }));
        picture->viewer()->captionEdit()->setPlainText(QStringLiteral("a <b & \"c\""));
        QCOMPARE(picture->caption(), QString("a <b & \"c\""));
        QCOMPARE(m_editor->attachments().size(), 2);
        tovi::test::savePicture(m_editor, "composer-attachments");

        QSignalSpy created(Globals::instance().socket(), &SocketIO::newIssueCommentRequested);
        QVERIFY(m_fx.service.clearRequests());
        // The picture's caption editor took the keys when it opened.
        focusEdit();
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return created.count() == 1; }));
        QCOMPARE(m_fx.service.requests(kCreate).size(), 1);
        const QJsonObject request = m_fx.service.lastRequest(kCreate);
        QCOMPARE(request.value("query").toObject().value("id_issue").toString(), QString("101"));
        const QString html = request.value("json").toObject().value("text").toString();
        QVERIFY(html.contains("<div contenteditable=\"false\"><hr /></div>"));
        QVERIFY(html.contains("a &lt;b &amp; &quot;c&quot;"));
        QVERIFY(!QFile::exists(voice));
        QVERIFY(m_edit->toPlainText().isEmpty());
        QVERIFY(m_editor->attachments().isEmpty());
        QVERIFY(m_edit->attachWidgets().isEmpty());
        QTest::qWait(100);
        QCOMPARE(created.count(), 1);
        const int id = created.first().at(0).toInt();
        QCOMPARE(created.first().at(1).toInt(), 101);

        const QJsonObject stored = storedComment(id);
        QVERIFY(!stored.isEmpty());
        CommentsFixture fixture;
        fixture.load({stored});
        QList<int> types;
        for (const CommentItem& row : fixture.sections())
            types << row.type;
        // text, blank, text, rule, picture, video (inline), video (listed), file, voice message
        QCOMPARE(types, (QList<int>{CommentItem::HtmlRow, CommentItem::HtmlRow, CommentItem::HtmlRow,
                                    CommentItem::RuleRow, CommentItem::ImageRow, CommentItem::VideoRow,
                                    CommentItem::HtmlRow, CommentItem::AudioRow}));
        const QList<CommentItem> rows = fixture.sections();
        QVERIFY(rows.at(0).html.contains("first line"));
        QVERIFY(rows.at(2).html.contains("after a blank &lt;b&gt;"));
        QVERIFY(rows.at(4).hasCaption);
        QVERIFY(rows.at(6).html.contains("notes.pdf"));
        for (const CommentItem& row : rows)
            QVERIFY(!row.dataUid.isEmpty());
    }

    void sendKeys_data()
    {
        QTest::addColumn<QString>("sendKey");
        QTest::addColumn<int>("how");
        QTest::newRow("button") << "Enter" << 0;
        QTest::newRow("Enter") << "Enter" << 1;
        QTest::newRow("Ctrl+Enter") << "Ctrl+Enter" << 2;
    }

    void sendKeys()
    {
        QFETCH(QString, sendKey);
        QFETCH(int, how);
        m_editor->setSendActionKeySequence(QKeySequence(sendKey, QKeySequence::NativeText));
        QCOMPARE(Globals::instance().settings()->sendCommentKeySequence().toString(), sendKey);
        focusEdit();
        typeText("x");
        QSignalSpy created(Globals::instance().socket(), &SocketIO::newIssueCommentRequested);
        if (how == 0)
            clickSend();
        else if (how == 1)
            chord({Evdev::Enter});
        else
            chord({Evdev::LeftCtrl, Evdev::Enter});
        QVERIFY(waitFor([&] { return created.count() == 1; }));
        QCOMPARE(m_fx.service.requests(kCreate).size(), 1);
        QVERIFY(m_edit->toPlainText().isEmpty());
    }

    // "SEND BY ENTER" picked in the chooser with real clicks: real Enter (and keypad Enter) sends
    // from both composers, Shift+Enter breaks the line, Ctrl+Enter sends nothing; the account's
    // settings arriving later bring their key too.
    void sendKeyChosen()
    {
        m_editor->setSendActionKeySequence(QKeySequence(QStringLiteral("Ctrl+Enter"), QKeySequence::NativeText));
        TicketCreator creator;
        creator.showStandalone();
        creator.move(m_fx.window->geometry().right() + 20, 40);
        QVERIFY(QTest::qWaitForWindowExposed(&creator, kWaitMs));
        SendButtonToolTip chooser(m_fx.window.get(), m_editor->sendButton());
        m_editor->sendButton()->installEventFilter(&chooser);
        QHelpEvent tip(QEvent::ToolTip, QPoint(5, 5), m_editor->sendButton()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(m_editor->sendButton(), &tip);
        QVERIFY(chooser.popup()->isVisible());
        ClickableLabel* enter = chooser.enterLabel();
        m_input.clickAt(enter->mapToGlobal(enter->rect().center()));
        QVERIFY(waitFor([&] { return chooser.sequence() == QKeySequence(QStringLiteral("Enter")); }));
        tovi::test::savePicture(m_fx.window.get(), "composer-send-key-chooser");
        QCOMPARE(m_edit->sendKeySequence(), QKeySequence(QStringLiteral("Enter")));

        QSignalSpy created(Globals::instance().socket(), &SocketIO::newIssueCommentRequested);
        focusEdit();
        typeText("one");
        chord({Evdev::LeftShift, Evdev::Enter});
        QVERIFY(waitFor([&] { return m_edit->document()->blockCount() == 2; }));
        chord({Evdev::LeftCtrl, Evdev::Enter});
        QTest::qWait(300);
        QCOMPARE(created.count(), 0);
        typeText("two");
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return created.count() == 1; }));
        QVERIFY(m_edit->toPlainText().isEmpty());
        typeText("three");
        chord({Evdev::KpEnter});
        QVERIFY(waitFor([&] { return created.count() == 2; }));

        // The ticket creator follows the same setting.
        QSignalSpy creatorSends(creator.textEdit(), &CommentTextEdit::editFinished);
        creator.activateWindow();
        creator.textEdit()->setFocus(Qt::OtherFocusReason);
        QVERIFY(QTest::qWaitForWindowActive(&creator, kWaitMs));
        QVERIFY(waitFor([&] { return creator.textEdit()->hasFocus(); }));
        QVERIFY(m_input.type("new"));
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return creatorSends.count() == 1; }));
        QVERIFY(!creator.textEdit()->toPlainText().contains('\n'));

        // Back to Ctrl+Enter by the account's settings, as after a sign-in.
        Globals::instance().settings()->applyClientSettings(
            QJsonArray{QJsonObject{{"sendCommentKeySequence", "Ctrl+Enter"}}});
        QCOMPARE(m_edit->sendKeySequence(), QKeySequence(QStringLiteral("Ctrl+Enter")));
        QCOMPARE(creator.textEdit()->sendKeySequence(), QKeySequence(QStringLiteral("Ctrl+Enter")));
        QCOMPARE(chooser.sequence(), QKeySequence(QStringLiteral("Ctrl+Enter")));
        Globals::instance().settings()->applyClientSettings(QJsonArray{QJsonObject{{"sendCommentKeySequence", "Enter"}}});
        QCOMPARE(m_edit->sendKeySequence(), QKeySequence(QStringLiteral("Enter")));
    }

    // A 10 MB paste is refused at once with a message; the text holds up to the limit, a real
    // key past it is refused too; what is sent never reaches the log.
    void textLimitAndLog()
    {
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        QMimeData huge;
        huge.setText(QString(10 * 1024 * 1024, QLatin1Char('x')));
        // Refused within the call (what that costs is a figure of bench_composer_paste).
        m_edit->insertFromMimeData(&huge);
        QVERIFY(m_edit->toPlainText().isEmpty());
        QCOMPARE(shown.count(), 1);
        QVERIFY(shown.first().at(0).toString().contains("too long"));

        const QString marker = QStringLiteral("body-marker-%1").arg(QDateTime::currentMSecsSinceEpoch());
        QMimeData fits;
        fits.setText(marker + QString(AttachmentLimits::kMaxTextLength - marker.size() - 1, QLatin1Char('y')));
        m_edit->insertFromMimeData(&fits);
        QCOMPARE(m_edit->toPlainText().size(), AttachmentLimits::kMaxTextLength - 1);
        focusEdit();
        m_edit->moveCursor(QTextCursor::End);
        shown.clear();
        QVERIFY(m_input.type("ab"));
        m_input.sync();
        QVERIFY(waitFor([&] { return shown.count() == 1; }));
        QCOMPARE(m_edit->toPlainText().size(), AttachmentLimits::kMaxTextLength);
        QVERIFY(m_edit->toPlainText().endsWith("ya"));

        tovi::test::LogCapture log;
        QSignalSpy created(Globals::instance().socket(), &SocketIO::newIssueCommentRequested);
        // The composer is far taller than the screen now: the send key.
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return created.count() == 1; }));
        QVERIFY(m_fx.service.lastRequest(kCreate).value("json").toObject().value("text").toString().contains(marker));
        QVERIFY(!log.contains(marker));
        QVERIFY(log.contains("not logged"));
    }

    // Without a ticket a send stops: no request, the text stays.
    void noTicketStopsTheSend()
    {
        m_editor->clearId();
        focusEdit();
        typeText("nowhere to go");
        chord({Evdev::Enter});
        QTest::qWait(300);
        QCOMPARE(m_fx.service.requests(kCreate).size(), 0);
        QVERIFY(!m_editor->isSending());
        QCOMPARE(m_edit->toPlainText(), QString("nowhere to go"));
    }

    // Until the reply: no second send by button, key or auto-repeat, no edits, no attachments.
    void oneSendAtATime()
    {
        focusEdit();
        typeText("once");
        QVERIFY(m_fx.service.queueReply("POST", kCreate, 200,
                                        QJsonObject{{"success", true}, {"comment", QJsonObject{{"id", 5555}}}}, {}, 1500));
        QSignalSpy created(Globals::instance().socket(), &SocketIO::newIssueCommentRequested);
        clickSend();
        QVERIFY(waitFor([&] { return m_editor->isSending(); }));
        QVERIFY(!m_editor->sendButton()->isEnabled());
        clickSend();
        chord({Evdev::Enter});
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
        QApplication::sendEvent(m_edit, &repeat);
        typeText(QString());
        QVERIFY(m_input.type("zz"));
        m_input.sync();
        m_editor->attachFiles({file("late.pdf", "late")}, false);
        QTest::qWait(200);
        QCOMPARE(m_edit->toPlainText(), QString("once"));
        QVERIFY(m_editor->attachments().isEmpty());
        QVERIFY(waitFor([&] { return created.count() == 1; }));
        QTest::qWait(200);
        QCOMPARE(m_fx.service.requests(kCreate).size(), 1);
        QCOMPARE(created.count(), 1);
        QVERIFY(m_edit->toPlainText().isEmpty());
        QVERIFY(!m_edit->isReadOnly());
        QVERIFY(m_editor->sendButton()->isEnabled());
    }

    // The composer cleared for another ticket while a send was on its way: the reply clears
    // nothing of what was written since.
    void draftOfAnotherTicketKept()
    {
        focusEdit();
        typeText("for 101");
        QVERIFY(m_fx.service.queueReply("POST", kCreate, 200,
                                        QJsonObject{{"success", true}, {"comment", QJsonObject{{"id", 5556}}}}, {}, 1500));
        QSignalSpy created(Globals::instance().socket(), &SocketIO::newIssueCommentRequested);
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return m_editor->isSending(); }));
        m_editor->clear();
        m_editor->setTicketId(102);
        QVERIFY(!m_editor->isSending());
        focusEdit();
        typeText("draft for 102");
        QVERIFY(waitFor([&] { return created.count() == 1; }));
        QTest::qWait(100);
        QCOMPARE(m_edit->toPlainText(), QString("draft for 102"));
    }

    // Other local files dropped into the text are attached, not typed as their paths.
    void droppedFilesAttached()
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file("dropped.pdf", "%PDF"))});
        m_edit->insertFromMimeData(&data);
        QCOMPARE(m_editor->attachments().size(), 1);
        QVERIFY(!m_edit->toPlainText().contains("dropped"));
        QVERIFY(waitFor([&] { return m_editor->uploadCount() == 0; }));
    }

    // A held send key repeats: the repeats send nothing, also after a failure kept the text.
    void heldEnter()
    {
        focusEdit();
        typeText("held");
        QVERIFY(m_fx.service.queueReply("POST", kCreate, 500, QJsonObject{{"message", "down"}}));
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return shown.count() == 1 && !m_editor->isSending(); }));
        for (int i = 0; i < 5; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
            QApplication::sendEvent(m_edit, &repeat);
        }
        QTest::qWait(300);
        QCOMPARE(m_fx.service.requests(kCreate).size(), 1);
        QCOMPARE(m_edit->toPlainText(), QString("held"));
    }

    // An inline picture still uploading holds the send back, and the status line says so.
    void waitsForInlineUpload()
    {
        focusEdit();
        typeText("see");
        const QString base = m_fx.service.baseUrl();
        const QJsonObject described{{"id", 777}, {"file_name", "s.png"}, {"mime_type", "image/png"}, {"is_image", true},
                                    {"info", QJsonObject{{"file", QJsonObject{{"url", base + "/files/s.png"}}},
                                                         {"medium", QJsonObject{{"url", base + "/files/s.png"}}}}}};
        QVERIFY(m_fx.service.queueReply("POST", kUpload, 200,
                                        QJsonObject{{"success", true}, {"comment_files", QJsonArray{described}}}, {}, 2000));
        QVERIFY(pastePicture());
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return shown.count() == 1; }));
        QVERIFY(shown.first().at(0).toString().contains("uploaded"));
        QCOMPARE(m_fx.service.requests(kCreate).size(), 0);
        tovi::test::savePicture(m_fx.window.get(), "composer-waiting-upload");
        QVERIFY(uploadsDone());
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return m_fx.service.requests(kCreate).size() == 1; }));
        const QString html = m_fx.service.lastRequest(kCreate).value("json").toObject().value("text").toString();
        QVERIFY(html.contains("data-id=\"777\""));
        // Text before the picture is a section of its own.
        QVERIFY2(html.contains("<div>see</div><div class=\"bu-image-wrapper\">"), qPrintable(html));
    }

    // The comment goes over the requests whatever the live channel does: it only brings news.
    void socketClosed()
    {
        focusEdit();
        typeText("offline");
        Globals::instance().socket()->disconnect();
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        QSignalSpy created(Globals::instance().socket(), &SocketIO::newIssueCommentRequested);
        QVERIFY(m_fx.service.clearRequests());
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return created.count() == 1; }));
        QCOMPARE(m_fx.service.requests(kCreate).size(), 1);
        QVERIFY(m_fx.service.lastRequest(kCreate).value("json").toObject().value("text").toString().contains("offline"));
        QVERIFY(m_edit->toPlainText().isEmpty());
        QCOMPARE(shown.count(), 0);
    }

    // A refusal: the message for 4 s, everything kept. The 4 s run from the message's own signal
    // to its clearing signal, which a busy machine can only make longer.
    void serverError()
    {
        focusEdit();
        typeText("keep me");
        m_editor->attachFiles({file("kept.pdf", "kept")}, false);
        AttachWidget* picture = pastePicture(Qt::green);
        QVERIFY(uploadsDone());
        QVERIFY(waitFor([&] { return picture->isVisible(); }));
        // The preview opens its caption, focused, once its picture is in: only then does the
        // comment text get the focus back for the send key.
        QVERIFY(waitFor([&] {
            auto* caption = picture->findChild<ViewerTextEdit*>();
            return caption && caption->isVisible();
        }));
        QVERIFY(m_fx.service.queueReply("POST", kCreate, 400, QJsonObject{{"message", "refused"}}));
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        QSignalSpy cleared(m_editor, &BaseEditor::statusCleared);
        QObject timing;
        QElapsedTimer since;
        qint64 shownFor = -1;
        connect(m_editor, &BaseEditor::statusShowed, &timing, [&since] { since.start(); });
        connect(m_editor, &BaseEditor::statusCleared, &timing, [&] { shownFor = since.isValid() ? since.elapsed() : -1; });
        focusEdit();
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return !shown.isEmpty() && shown.last().at(0).toString().startsWith("The comment"); }));
        QCOMPARE(shown.last().at(0).toString(), QString("The comment was not sent: the service answered “refused” (error 400)."));
        tovi::test::savePicture(m_fx.window.get(), "composer-status-line");
        QVERIFY(m_edit->toPlainText().startsWith("keep me"));
        QCOMPARE(m_editor->attachments().size(), 1);
        // The conversion gave the document back: the picture is there and shown.
        QCOMPARE(m_edit->attachWidgets().size(), 1);
        QVERIFY(waitFor([&] { return picture->isVisible(); }));
        QVERIFY(waitFor([&] { return cleared.count() >= 1; }));
        QVERIFY2(shownFor >= tovi::test::coarseTimerShortest(BaseEditor::kStatusTimeoutMs), qPrintable(QString::number(shownFor)));
    }

    // A reply posts id_comment and uid_section, its text round-trips, and it leaves reply mode.
    void reply()
    {
        const QJsonObject stored = storedComment(1001).isEmpty() ? QJsonObject() : storedComment(1001);
        const int commentId = 1001;
        m_editor->replyComment(101, commentId, QStringLiteral("s-a1"), QStringLiteral("<img src=x> Ann"),
                               QStringLiteral("<p>quoted <b>text</b></p>"));
        QVERIFY(m_editor->isReplyMode());
        QCOMPARE(m_editor->replyAuthorLabel()->textFormat(), Qt::PlainText);
        QVERIFY(!m_editor->propertyControlsWidget()->isVisible());
        focusEdit();
        typeText("my reply & more");
        tovi::test::savePicture(m_editor, "composer-replying");
        QSignalSpy created(Globals::instance().socket(), &SocketIO::newIssueCommentRequested);
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return created.count() == 1; }));
        const QJsonObject request = m_fx.service.lastRequest(kReply);
        QCOMPARE(request.value("query").toObject().value("id_comment").toString(), QString::number(commentId));
        QCOMPARE(request.value("query").toObject().value("uid_section").toString(), QString("s-a1"));
        QVERIFY(!m_editor->isReplyMode());
        QVERIFY(m_editor->propertyControlsWidget()->isVisible());
        QVERIFY(m_edit->toPlainText().isEmpty());
        // The reply's text round-trips: its section comes back with a uid.
        const QJsonObject replyComment = newestComment();
        QCOMPARE(replyComment.value("id_parent").toInt(), commentId);
        // The reply itself is announced, for the discussion to fetch and show.
        QCOMPARE(created.first().at(0).toInt(), replyComment.value("id").toInt());
        QVERIFY2(QRegularExpression("<div data-uid=\"[^\"]+\">my reply &amp; more</div>")
                     .match(replyComment.value("text").toString()).hasMatch(),
                 qPrintable(replyComment.value("text").toString()));
        Q_UNUSED(stored)
    }

    // Reply mode without a comment: no frame, the focus stays; leaving outside reply mode says
    // nothing.
    void replyWithoutComment()
    {
        m_editor->sendButton()->setFocus();
        QSignalSpy mode(m_editor, &BaseEditor::replyMode);
        QSignalSpy finished(m_editor, &BaseEditor::replyModeFinished);
        m_editor->replyComment(101, -1);
        QVERIFY(m_editor->isReplyMode());
        QVERIFY(!m_editor->replyFrame()->isVisibleTo(m_editor));
        QVERIFY(!m_edit->hasFocus());
        QCOMPARE(mode.count(), 1);
        m_editor->clearReplyComment();
        QCOMPARE(finished.count(), 1);
        m_editor->clearReplyComment();
        QCOMPARE(finished.count(), 1);
        QCOMPARE(mode.count(), 2);
    }

    // Leaving reply mode, or replying to another section, keeps text and attachments.
    void replyModeKeepsContent()
    {
        focusEdit();
        typeText("draft");
        m_editor->attachFiles({file("a.pdf", "a")}, false);
        QVERIFY(uploadsDone());
        m_editor->replyComment(101, 1001, QStringLiteral("s-a1"), QStringLiteral("Ann"), QString());
        typeText(" more");
        m_editor->replyComment(101, 1001, QStringLiteral("s-a2"), QStringLiteral("Ann"), QString());
        QCOMPARE(m_editor->replySectionUid(), QString("s-a2"));
        QVERIFY(m_editor->replyCloseButton()->isVisible());
        m_input.clickAt(m_editor->replyCloseButton()->mapToGlobal(m_editor->replyCloseButton()->rect().center()));
        m_input.sync();
        QVERIFY(waitFor([&] { return !m_editor->isReplyMode(); }));
        QCOMPARE(m_edit->toPlainText(), QString("draft more"));
        QCOMPARE(m_editor->attachments().size(), 1);
        QCOMPARE(m_editor->attachmentsWidget()->findChildren<AttachWidget*>().size(), 1);
    }

    // Which files go inline and which to the list; sizes; keys; failures; cancelling.
    void attachRouting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("inlined");
        QTest::newRow("PNG upper case") << "photo.PNG" << true;
        QTest::newRow("jpeg") << "p.jpeg" << true;
        QTest::newRow("mp4") << "clip.mp4" << true;
        QTest::newRow("apng") << "anim.apng" << false;
        QTest::newRow("mp4x") << "clip.mp4x" << false;
        QTest::newRow("pdf") << "notes.pdf" << false;
        QTest::newRow("ogg") << "voice.ogg" << false;
        QTest::newRow("no suffix") << "README" << false;
    }

    void attachRouting()
    {
        QFETCH(QString, name);
        QFETCH(bool, inlined);
        const QString path = file(name, pngOf(QSize(8, 8), Qt::blue));
        m_editor->attachFiles({path}, false);
        QCOMPARE(m_edit->attachWidgets().size(), inlined ? 1 : 0);
        QCOMPARE(m_editor->attachments().size(), inlined ? 0 : 1);
        QVERIFY(!m_edit->toPlainText().contains(name));
        QVERIFY(waitFor([&] { return m_editor->uploadCount() == 0 && m_edit->pendingUploads() == 0; }));
        tovi::test::ComposerFixture::closeMessageBoxes();
    }

    void sizeLimit()
    {
        const QString atLimit = m_dir.filePath("limit.bin");
        const QString over = m_dir.filePath("over.bin");
        for (const auto& [path, bytes] : {std::pair<QString, qint64>{atLimit, BaseEditor::kMaxAttachmentSize},
                                          std::pair<QString, qint64>{over, BaseEditor::kMaxAttachmentSize + 1}}) {
            QFile sparse(path);
            QVERIFY(sparse.open(QIODevice::WriteOnly));
            QVERIFY(sparse.resize(bytes));
        }
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        m_editor->attachFiles({over, atLimit}, false);
        QCOMPARE(shown.count(), 1);
        QVERIFY(shown.first().at(0).toString().contains("over.bin"));
        QCOMPARE(m_editor->attachments().size(), 1);
        QCOMPARE(m_editor->attachments().first().fileName, QString("limit.bin"));
        QCOMPARE(m_editor->uploadCount(), 1);
        // Cancelled while it runs: aborted, counted once, no message.
        m_editor->attachmentsWidget()->findChild<AttachWidget*>()->cancel();
        QVERIFY(waitFor([&] { return m_editor->uploadCount() == 0; }));
        QVERIFY(m_editor->attachments().isEmpty());
        QVERIFY(m_editor->sendButton()->isEnabled());
        QCOMPARE(tovi::test::ComposerFixture::messageBoxes(), 0);
    }

    // The × of a listed attachment takes a real click anywhere in the 16 x 16 square around its
    // middle (the glyph itself is a few pixels).
    void removeHitArea_data()
    {
        QTest::addColumn<QPoint>("offset");
        QTest::newRow("top left") << QPoint(-7, -7);
        QTest::newRow("bottom right") << QPoint(7, 7);
        QTest::newRow("left") << QPoint(-7, 0);
    }
    void removeHitArea()
    {
        QFETCH(QPoint, offset);
        m_editor->attachFiles({file("hit.pdf", "%PDF")}, false);
        QVERIFY(waitFor([&] { return m_editor->uploadCount() == 0; }));
        AttachWidget* widget = m_editor->attachmentsWidget()->findChild<AttachWidget*>();
        QVERIFY(widget);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        FontelloButton* remove = widget->cancelButton();
        QVERIFY2(remove->width() >= 16 && remove->height() >= 16,
                 qPrintable(QStringLiteral("%1 x %2").arg(remove->width()).arg(remove->height())));
        tovi::test::savePicture(m_editor, "composer-attachment-listed");
        m_input.clickAt(remove->mapToGlobal(remove->rect().center() + offset));
        m_input.sync();
        QVERIFY(waitFor([&] { return m_editor->attachments().isEmpty(); }));
    }

    // Keys follow the order of attaching; failures and cancels count down once.
    void uploadCounting()
    {
        // The first fails: said once, in the status line; the record and its widget stay,
        // failed, and hold the send back until the user removes or retries it.
        QVERIFY(m_fx.service.queueReply("POST", kUpload, 500, QJsonObject{{"message", "Disk full"}}));
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        m_editor->attachFiles({file("1.pdf", "1")}, false);
        QCOMPARE(m_editor->uploadCount(), 1);
        QVERIFY(!m_editor->sendButton()->isEnabled());
        QVERIFY(waitFor([&] { return shown.count() == 1; }));
        QCOMPARE(m_editor->uploadCount(), 0);
        QCOMPARE(m_editor->attachments().size(), 1);
        QVERIFY(m_editor->attachments().value(1).failed);
        QCOMPARE(m_editor->attachments().value(1).error, QString("the service had a problem (error 500)"));
        AttachWidget* failed = m_editor->attachmentsWidget()->findChild<AttachWidget*>();
        QVERIFY(failed && failed->isFailed());
        QVERIFY(m_editor->hasFailedUploads());
        QVERIFY(m_editor->sendBlocker().contains("retry or remove"));
        tovi::test::ComposerFixture::closeMessageBoxes();
        tovi::test::savePicture(m_editor, "composer-attachment-failed");
        failed->cancel();
        QVERIFY(waitFor([&] { return m_editor->attachments().isEmpty(); }));
        QVERIFY(!m_editor->hasFailedUploads());
        QVERIFY(waitFor([&] { return m_editor->attachmentsWidget()->findChildren<AttachWidget*>().isEmpty(); }));
        // Two more in the dialog's order; cancelling the first while it runs aborts it, once.
        QVERIFY(m_fx.service.queueReply("POST", kUpload, 200, QJsonObject{{"success", true}}, {}, 3000));
        m_editor->attachFiles({file("2.pdf", "2")}, false);
        QVERIFY(waitFor([&] { return m_fx.service.requests(kUpload).size() == 2; }));
        m_editor->attachFiles({file("3.pdf", "3")}, false);
        QCOMPARE(m_editor->attachments().keys(), (QList<int>{2, 3}));
        QCOMPARE(m_editor->uploadCount(), 2);
        QPointer<CommentCreateAttachmentAPI> running = m_editor->attachments().value(2).api;
        QVERIFY(running && running->isBusy());
        for (AttachWidget* widget : m_editor->attachmentsWidget()->findChildren<AttachWidget*>()) {
            if (widget->api() == running)
                widget->cancel();
        }
        QVERIFY(waitFor([&] { return m_editor->uploadCount() == 0; }));
        QCOMPARE(m_editor->attachments().keys(), QList<int>{3});
        QVERIFY(m_editor->attachments().value(3).isUploaded());
        QVERIFY(m_editor->sendButton()->isEnabled());
        QTest::qWait(200);
        QCOMPARE(tovi::test::ComposerFixture::messageBoxes(), 0);
        m_editor->attachFiles({file("4.pdf", "4")}, false);
        QCOMPARE(m_editor->attachments().lastKey(), 4);
        QVERIFY(waitFor([&] { return m_editor->uploadCount() == 0; }));
    }

    // A refused or lost upload, listed or in the text: no box takes the keys, and the bar, the
    // record and the status line say why in plain words, never the service's own text.
    void failedUploadSaidPlainly_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("inlined");
        QTest::addColumn<QString>("reason");
        QTest::newRow("server error, listed") << "500" << false << "the service had a problem (error 500)";
        QTest::newRow("server error, in the text") << "500" << true << "the service had a problem (error 500)";
        QTest::newRow("refused") << "403" << false << "the service refused the file (error 403)";
        QTest::newRow("too large") << "413" << true << "the file is too large for the service";
        QTest::newRow("connection lost") << "drop" << false << "the service cannot be reached";
    }
    void failedUploadSaidPlainly()
    {
        QFETCH(QString, how);
        QFETCH(bool, inlined);
        QFETCH(QString, reason);
        if (how == "drop")
            QVERIFY(m_fx.service.queueDrop("POST", kUpload));
        else
            QVERIFY(m_fx.service.queueReply("POST", kUpload, how.toInt(),
                                            QJsonObject{{"name", "..."}, {"message", "boom"}, {"status", how.toInt()}}));
        focusEdit();
        typeText("before ");
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        AttachWidget* widget = nullptr;
        QString name;
        if (inlined) {
            widget = pastePicture();
            QVERIFY(widget);
            QVERIFY(waitFor([&] { return m_edit->failedUploads() == 1; }));
            QCOMPARE(m_edit->uploads().size(), 1);
            const AttachmentData record = m_edit->uploads().first();
            name = record.fileName;
            QCOMPARE(record.error, reason);
        } else {
            m_editor->attachFiles({file("notes.pdf", "%PDF-1.4 notes")}, false);
            QVERIFY(waitFor([&] { return !m_editor->attachments().isEmpty() && m_editor->attachments().first().failed; }));
            const AttachmentData record = m_editor->attachments().first();
            name = record.fileName;
            QCOMPARE(record.error, reason);
            widget = m_editor->attachmentsWidget()->findChild<AttachWidget*>();
        }
        if (how == "drop")
            QVERIFY(m_fx.service.clearReplies());
        QVERIFY(widget && widget->isFailed());
        QVERIFY(waitFor([&] { return !shown.isEmpty(); }));
        QCOMPARE(shown.last().first().toString(), QStringLiteral("%1 could not be uploaded: %2.").arg(name, reason));
        QCOMPARE(widget->progressBar()->format(), QStringLiteral(" %1: %2").arg(name, reason));
        QVERIFY(widget->retryButton()->isVisible());
        QCOMPARE(widget->retryButton()->text(), QString("Retry"));
        tovi::test::savePicture(m_editor, QStringLiteral("composer-upload-failed-%1%2").arg(how, inlined ? "-inline" : ""));

        // Nothing modal: the keys typed on go into the comment.
        QCOMPARE(tovi::test::ComposerFixture::messageBoxes(), 0);
        QVERIFY(!QApplication::activeModalWidget());
        focusEdit();
        typeText("and after");
        QVERIFY(m_edit->toPlainText().contains("before"));
    }

    // A listed upload that fails, or whose reply names no file, stays to be tried again; a voice
    // message's file is kept until its upload has an id, then deleted.
    void failedUploadRetried_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("reply without id or address") << "bad reply";
        QTest::newRow("server error") << "500";
        QTest::newRow("no answer in time") << "time-out";
    }
    void failedUploadRetried()
    {
        QFETCH(QString, how);
        const int timeout = BaseAPI::defaultTimeoutMs();
        const QString voice = m_dir.filePath("voice_message_retry.ogg");
        QVERIFY(makeVoice(voice));
        if (how == "bad reply")
            QVERIFY(m_fx.service.queueReply("POST", kUpload, 200,
                                            QJsonObject{{"success", true}, {"comment_files", QJsonArray{QJsonObject{{"mime_type", "audio/ogg"}}}}}));
        else if (how == "500")
            QVERIFY(m_fx.service.queueReply("POST", kUpload, 500, QJsonObject{{"message", "no"}}));
        else {
            BaseAPI::setDefaultTimeoutMs(300);
            QVERIFY(m_fx.service.queueReply("POST", kUpload, 200, QJsonObject{}, {}, 4000));
        }
        m_editor->micAudioConvertFinished(voice);
        QVERIFY(waitFor([&] { return !m_editor->attachments().isEmpty() && m_editor->attachments().first().failed; }));
        BaseAPI::setDefaultTimeoutMs(timeout);
        QCOMPARE(m_editor->uploadCount(), 0);
        QVERIFY(QFile::exists(voice));
        tovi::test::ComposerFixture::closeMessageBoxes();
        // No send while it is failed: the status line says why.
        focusEdit();
        typeText("with a voice");
        QSignalSpy shown(m_editor, &BaseEditor::statusShowed);
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return shown.count() == 1; }));
        QVERIFY(shown.first().at(0).toString().contains("retry or remove"));
        QCOMPARE(m_fx.service.requests(kCreate).size(), 0);

        // A first try cut off by its 300 ms before the service had all of it leaves the late
        // answer queued: the retry must meet the service itself.
        QVERIFY(m_fx.service.clearReplies());
        AttachWidget* widget = m_editor->attachmentsWidget()->findChild<AttachWidget*>();
        QVERIFY(widget && widget->retryButton()->isVisible());
        m_input.clickAt(widget->retryButton()->mapToGlobal(widget->retryButton()->rect().center()));
        m_input.sync();
        QVERIFY(waitFor([&] { return m_editor->attachments().first().isUploaded(); }));
        QVERIFY(!m_editor->hasFailedUploads());
        QVERIFY(!QFile::exists(voice));
        chord({Evdev::Enter});
        QVERIFY(waitFor([&] { return m_fx.service.requests(kCreate).size() == 1; }));
    }

    // Outgoing notices: only the user's own edits, at most one per 2000 ms (injected clock).
    void typingOut()
    {
        // Far past the real clock's reading when the composer was made, which is the suite's own
        // run time so far: on a busy machine past 100 s, and a start at 100 s held every notice back.
        qint64 now = std::numeric_limits<int>::max();
        m_editor->setClock([&now] { return now; });
        focusEdit();
        QVERIFY(waitFor([&] { return !m_fx.service.sockets().isEmpty(); }));
        const auto typingEvents = [&] {
            int count = 0;
            for (const QJsonValue& socket : m_fx.service.sockets()) {
                for (const QJsonValue& event : socket.toObject().value("events").toArray())
                    count += event.toObject().value("event").toString() == "typing";
            }
            return count;
        };
        typeText("a");
        QVERIFY(waitFor([&] { return typingEvents() == 1; }));
        now += 1999;
        typeText("b");
        now += 1;
        typeText("c");
        QVERIFY(waitFor([&] { return typingEvents() == 2; }));
        // Clearing and converting are no typing.
        now += 5000;
        m_edit->toCommentHtml();
        m_editor->clear();
        QTest::qWait(300);
        QCOMPARE(typingEvents(), 2);
        // Without a ticket: nothing, but the throttle restarts.
        m_editor->clearId();
        typeText("d");
        now += 100;
        m_editor->setTicketId(101);
        typeText("e");
        QTest::qWait(300);
        QCOMPARE(typingEvents(), 2);
    }

    // Incoming notices: another ticket's are ignored; a burst shows for 2000 ms from its first.
    // Whether it ends 2000 ms from its first notice or from its last is told by a timer of ours
    // due in between: timers of one thread that are both due fire in the order they were due,
    // however late a busy machine gets to them.
    void typingIn()
    {
        QSignalSpy typed(m_editor, &BaseEditor::userTyped);
        m_editor->onUserTyping(102, QStringLiteral("Bob"));
        QVERIFY(m_editor->typingText().isEmpty());
        QElapsedTimer since;
        since.start();
        m_editor->onUserTyping(101, QStringLiteral("Bob"));
        QCOMPARE(m_editor->typingText(), QString("Bob typing..."));
        // The notice's timer is a coarse one: due 1900 to 2100 ms from the first notice, or from
        // 2700 ms on had the second notice started it again.
        QTimer between;
        between.setTimerType(Qt::PreciseTimer);
        between.setSingleShot(true);
        QString textBetween = QStringLiteral("not yet");
        connect(&between, &QTimer::timeout, this, [&] { textBetween = m_editor->typingText(); });
        between.start(2400);
        QTest::qWait(800);
        m_editor->onUserTyping(101, QStringLiteral("Eve"));
        QCOMPARE(m_editor->typingText(), QString("Eve typing..."));
        QVERIFY(waitFor([&] { return m_editor->typingText().isEmpty(); }));
        QVERIFY2(since.elapsed() >= tovi::test::coarseTimerShortest(BaseEditor::kTypingIntervalMs), qPrintable(QString::number(since.elapsed())));
        QVERIFY(waitFor([&] { return !between.isActive(); }));
        QCOMPARE(textBetween, QString());
        QCOMPARE(typed.count(), 3);
        // Through the live channel, queued.
        QVERIFY(m_fx.service.emitEvent("typing", QJsonObject{{"id_issue", 101}, {"type", "comment"},
                                                              {"user", QJsonObject{{"id", 2}, {"name", "Ann"}}}}) >= 1);
        QVERIFY(waitFor([&] { return m_editor->typingText() == "Ann typing..."; }));
    }

    void ticketSetting()
    {
        QSignalSpy changed(m_editor, &BaseEditor::ticketChanged);
        QVERIFY(waitFor([&] { return !m_editor->isTicketIdSet(); }));
        const int before = changed.count();
        m_editor->setTicketId(-1);
        QCOMPARE(m_editor->ticketId(), 101);
        m_editor->setTicketId(101);
        QCOMPARE(changed.count(), before);
        m_editor->setTicketId(102);
        QVERIFY(m_editor->isTicketIdSet() || changed.count() > before);
        QVERIFY(waitFor([&] { return !m_editor->isTicketIdSet(); }));
        m_editor->setTicketId(99999);
        QCOMPARE(m_editor->ticketId(), 99999);
        QVERIFY(m_editor->isTicketIdSet());
        m_editor->clearId();
        QCOMPARE(m_editor->ticketId(), -1);
    }

    void statusLine()
    {
        QSignalSpy cleared(m_editor, &BaseEditor::statusCleared);
        m_editor->showStatus(QStringLiteral("stays"), 0);
        QTest::qWait(300);
        QCOMPARE(cleared.count(), 0);
        m_editor->showStatus(QStringLiteral("goes"), 200);
        QVERIFY(waitFor([&] { return cleared.count() == 1; }));
    }

    // 15 px: the empty composer is size(240) high and grows with its text; the style values.
    void heightsAndStyle()
    {
        QCOMPARE(UiMetrics::basePixelSize, 15);
        QVERIFY(waitFor([&] { return m_editor->height() == UiMetrics::size(240); }));
        tovi::test::savePicture(m_fx.window.get(), "composer-empty");
        const int minimum = m_editor->minimumTextHeight();
        m_edit->setPlainText(QStringLiteral("line\n").repeated(12));
        const int text = m_edit->height();
        QVERIFY(text > minimum);
        QCOMPARE(m_editor->height(), UiMetrics::size(240) + text - minimum);
        tovi::test::savePicture(m_fx.window.get(), "composer-text");
        // The discussion's last card runs behind the frame only, not behind the chips row.
        Globals::instance().setCommentEditor(m_editor);
        QCOMPARE(ComposerPlace::standard()->frameHeight(), m_editor->frameHeight());
        QVERIFY(m_editor->frameHeight() > m_editor->editorFrame()->geometry().bottom());
        QVERIFY(m_editor->frameHeight() <= m_editor->propertyControlsWidget()->geometry().top());
        Globals::instance().setCommentEditor(nullptr);
        const QString sheet = m_editor->styleSheet();
        QVERIFY(sheet.contains("QFrame#commentEditorFrame { background-color: white; border-radius: 3px; border: 1px solid transparent; }"));
        QVERIFY(sheet.contains("padding-left: 26px; padding-right: 26px;"));
        QVERIFY(sheet.contains("background: #ff386ab3;"));
        m_editor->replyComment(101, 1001, "s", "Ann", "q");
        QVERIFY(!m_editor->propertyControlsWidget()->isVisible());
        m_editor->clearReplyComment();
        QVERIFY(m_editor->propertyControlsWidget()->isVisibleTo(m_editor));
    }

    // A left click beside the text gives it the focus; other buttons do nothing.
    void clickBesideText()
    {
        m_editor->sendButton()->setFocus();
        QWidget* box = m_edit->parentWidget();
        const QPoint beside = box->mapToGlobal(QPoint(2, box->height() / 2));
        m_input.moveTo(beside);
        m_input.click(3);
        m_input.sync();
        QTest::qWait(150);
        QVERIFY(!m_edit->hasFocus());
        m_input.click(1);
        m_input.sync();
        QVERIFY(waitFor([&] { return m_edit->hasFocus(); }));
    }
};

TOVI_TEST_MAIN(TestComposer)
#include "tst_composer.moc"
