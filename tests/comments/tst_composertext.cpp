#include "LocalService.h"
#include "SignedInService.h"
#include "ComposerTestSupport.h"
#include "TestSupport.h"
#include "XTestInput.h"

#include "comments/AttachDocumentObject.h"
#include "comments/AttachDocumentObjectLine.h"
#include "comments/AttachWidget.h"
#include "comments/CommentTextEdit.h"
#include "comments/InteractiveViewer.h"
#include "core/Globals.h"
#include "widgets/UiMetrics.h"

#include <QApplication>
#include <QBuffer>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QClipboard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QVBoxLayout>

Q_DECLARE_METATYPE(QList<int>)

using tovi::test::pngOf;

namespace {

// A busy machine shows, plays and answers in its own time: the waits follow what the widgets
// and the service say for up to a minute.
constexpr int kWaitMs = 60000;

template <typename Condition>
bool waitFor(Condition condition, int timeoutMs = kWaitMs)
{
    return tovi::test::waitDeleting(condition, timeoutMs);
}

// Evdev KEY_RIGHT.
constexpr int kRightKey = 106;

int messageBoxes()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            ++count;
    }
    return count;
}

} // namespace

// The composer's text edit with real keys on an X display: the send keys, objects the cursor
// passes over and Delete takes whole, the placeholder, positions that follow typing, clearing
// while uploads run.
class TestComposerText : public QObject
{
    Q_OBJECT
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    QTemporaryDir m_dir;
    XTestInput m_input;
    std::unique_ptr<tovi::test::ProgramLook> m_look;
    std::unique_ptr<tovi::test::ComposerWindow> m_composer;
    CommentTextEdit* m_edit = nullptr;

    void focusEdit()
    {
        m_composer->window->activateWindow();
        m_edit->setFocus(Qt::OtherFocusReason);
        QVERIFY(QTest::qWaitForWindowActive(m_composer->window.get()));
        QVERIFY(waitFor([&] { return m_edit->hasFocus(); }));
    }

    void press(std::initializer_list<int> keys)
    {
        m_input.chord(keys);
        m_input.sync();
        QTest::qWait(30);
        QCoreApplication::processEvents();
    }

    // A local picture, dropped as a file would be; waits until its preview is up.
    AttachWidget* attachPicture(const QString& name, const QColor& colour)
    {
        const QString path = m_dir.filePath(name);
        tovi::test::writeFile(path, pngOf(QSize(320, 180), colour));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        const QList<AttachWidget*> before = m_edit->findChildren<AttachWidget*>();
        m_edit->insertFromMimeData(&data);
        for (AttachWidget* widget : m_edit->findChildren<AttachWidget*>()) {
            if (!before.contains(widget))
                return widget;
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_input.isOpen());
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
        m_look = std::make_unique<tovi::test::ProgramLook>();
    }

    void cleanupTestCase()
    {
        m_composer.reset();
        m_look.reset();
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset());
        m_composer = std::make_unique<tovi::test::ComposerWindow>(600);
        m_edit = m_composer->edit;
        QVERIFY(QTest::qWaitForWindowExposed(m_composer->window.get()));
    }

    void cleanup()
    {
        m_composer.reset();
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMessageBox*>(widget))
                widget->close();
        }
        QVERIFY(tovi::test::waitRequestsEnded());
    }

    void keys_data()
    {
        QTest::addColumn<QString>("sendKey");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<bool>("newParagraph");
        using namespace Evdev;
        QTest::newRow("Ctrl+Enter: Control and Return sends") << "Ctrl+Enter" << QList<int>{LeftCtrl, Enter} << true << false;
        QTest::newRow("Ctrl+Enter: Control and keypad Enter sends") << "Ctrl+Enter" << QList<int>{RightCtrl, KpEnter} << true << false;
        QTest::newRow("Ctrl+Enter: Return is a paragraph") << "Ctrl+Enter" << QList<int>{Enter} << false << true;
        QTest::newRow("Ctrl+Enter: keypad Enter is a paragraph") << "Ctrl+Enter" << QList<int>{KpEnter} << false << true;
        QTest::newRow("Ctrl+Enter: Shift and Return is a paragraph") << "Ctrl+Enter" << QList<int>{LeftShift, Enter} << false << true;
        QTest::newRow("Enter: Return sends") << "Enter" << QList<int>{Enter} << true << false;
        QTest::newRow("Enter: keypad Enter sends") << "Enter" << QList<int>{KpEnter} << true << false;
        QTest::newRow("Enter: Shift and Return is a paragraph") << "Enter" << QList<int>{LeftShift, Enter} << false << true;
        QTest::newRow("Enter: Shift and keypad Enter is a paragraph") << "Enter" << QList<int>{LeftShift, KpEnter} << false << true;
        QTest::newRow("Enter: Control and Return does not send") << "Enter" << QList<int>{LeftCtrl, Enter} << false << false;
        QTest::newRow("Return: Return sends") << "Return" << QList<int>{Enter} << true << false;
        QTest::newRow("Ctrl+Return never sends") << "Ctrl+Return" << QList<int>{LeftCtrl, Enter} << false << false;
        QTest::newRow("Ctrl+Return: Return is a paragraph") << "Ctrl+Return" << QList<int>{Enter} << false << true;
    }
    void keys()
    {
        QFETCH(QString, sendKey);
        QFETCH(QList<int>, keys);
        m_edit->setSendKeySequence(QKeySequence(sendKey, QKeySequence::NativeText));
        focusEdit();
        QVERIFY(m_input.type("abc"));
        m_input.sync();
        QVERIFY(waitFor([&] { return m_edit->toPlainText() == "abc"; }));
        QSignalSpy sent(m_edit, &CommentTextEdit::editFinished);
        const int blocks = m_edit->document()->blockCount();
        for (int key : keys)
            m_input.key(key, true);
        for (auto it = keys.crbegin(); it != keys.crend(); ++it)
            m_input.key(*it, false);
        m_input.sync();
        QTest::qWait(150);
        QTEST(sent.count() == 1, "sends");
        QFETCH(bool, newParagraph);
        QCOMPARE(m_edit->document()->blockCount(), blocks + (newParagraph ? 1 : 0));
        QVERIFY(!m_edit->toPlainText().contains(QChar(QChar::LineSeparator)));
    }

    void backTab()
    {
        focusEdit();
        QVERIFY(m_input.type("x"));
        m_input.sync();
        QVERIFY(waitFor([&] { return m_edit->toPlainText() == "x"; }));
        QSignalSpy back(m_edit, &CommentTextEdit::backTabPressed);
        press({Evdev::LeftShift, Evdev::Tab});
        QVERIFY(waitFor([&] { return back.count() == 1; }));
        QCOMPARE(m_edit->toPlainText(), QString("x"));
    }

    void heights()
    {
        CommentTextEdit edit;
        QSignalSpy unbounded(&edit, &CommentTextEdit::heightChanged);
        edit.adjustSize();
        QCOMPARE(unbounded.last().at(0).toInt(), CommentTextEdit::kNoHeight);
        edit.setMaximumTextHeight(20000000);
        QCOMPARE(edit.maximumTextHeight(), 16777215);
        QSignalSpy reported(m_edit, &CommentTextEdit::heightChanged);
        m_edit->adjustSize();
        QCOMPARE(m_edit->height(), 40);
        QCOMPARE(reported.last().at(0).toInt(), 40);
        m_edit->setPlainText(QStringLiteral("line\n").repeated(200));
        QCOMPARE(m_edit->height(), 600);
        m_edit->setPlainText(QStringLiteral("line\n").repeated(5));
        QVERIFY(m_edit->height() > 40 && m_edit->height() < 600);
        const int before = reported.count();
        m_edit->adjustSize();
        QCOMPARE(reported.count(), before + 1);
    }

    // The own placeholder shows only while the document is empty and Qt's own is not set.
    void placeholder()
    {
        m_edit->setPlaceholder(QStringLiteral("Write a comment"), int(QFont::StyleItalic), QColor(Qt::red));
        const auto redPixels = [&] {
            const QImage image = m_edit->viewport()->grab().toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < std::min(image.width(), 300); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.red() > 200 && c.green() < 120 && c.blue() < 120)
                        ++count;
                }
            }
            return count;
        };
        QVERIFY(redPixels() > 20);
        QVERIFY(!tovi::test::savePicture(m_edit, "commenttextedit_placeholder").isNull());
        m_edit->setPlainText("x");
        QCOMPARE(redPixels(), 0);
        m_edit->clearAll();
        m_edit->setPlaceholderText(QStringLiteral("Qt's own"));
        QCOMPARE(redPixels(), 0);
        m_edit->setPlaceholderText(QString());
        QVERIFY(redPixels() > 20);
        QTextCursor(m_edit->document())
            .insertText(QString(QChar(QChar::ObjectReplacementCharacter)), AttachDocumentObjectLine::createFormat());
        QCOMPARE(redPixels(), 0);
    }

    // The cursor passes over an attachment as over one unit; Delete at the end of the line
    // before it takes the attachment's block and leaves the text after it.
    void objectsAsOneUnit()
    {
        focusEdit();
        m_edit->setPlainText("line one");
        m_edit->moveCursor(QTextCursor::End);
        AttachWidget* widget = attachPicture("one.png", Qt::darkGreen);
        QVERIFY(widget);
        m_edit->textCursor().insertText("after");
        QVERIFY(waitFor([&] { return m_edit->attachObject()->positions().value(widget, -1) >= 0; }));
        const int object = AttachDocumentObject::findObject(m_edit->document(), widget);
        QCOMPARE(object, 9);
        // The preview's caption editor takes the focus when it first shows.
        QVERIFY(waitFor([&] { return widget->viewer()->isVisible(); }));
        focusEdit();

        QTextCursor cursor = m_edit->textCursor();
        cursor.setPosition(8);
        m_edit->setTextCursor(cursor);
        press({kRightKey});
        QCOMPARE(m_edit->textCursor().position(), object + 1);
        press({Evdev::Left});
        QCOMPARE(m_edit->textCursor().position(), 8);

        press({Evdev::Delete});
        QCOMPARE(m_edit->toPlainText(), QString("line one\nafter"));
        QVERIFY(waitFor([&] { return widget->isHidden(); }));
        QCOMPARE(m_edit->attachObject()->positions().value(widget), AttachDocumentObject::kRemoved);
    }

    // Ten characters typed in an earlier paragraph move the recorded position with the object.
    void positionsAfterTyping()
    {
        focusEdit();
        m_edit->setPlainText("first\nsecond");
        m_edit->moveCursor(QTextCursor::End);
        AttachWidget* widget = attachPicture("two.png", Qt::darkBlue);
        QVERIFY(widget);
        QVERIFY(waitFor([&] { return m_edit->attachObject()->positions().value(widget, -1) >= 0; }));
        QVERIFY(waitFor([&] { return widget->viewer()->isVisible(); }));
        focusEdit();
        const int before = AttachDocumentObject::findObject(m_edit->document(), widget);
        QTextCursor cursor = m_edit->textCursor();
        cursor.setPosition(2);
        m_edit->setTextCursor(cursor);
        QVERIFY(m_input.type("0123456789"));
        m_input.sync();
        QVERIFY(waitFor([&] { return m_edit->toPlainText().startsWith("fi0123456789"); }));
        QCOMPARE(AttachDocumentObject::findObject(m_edit->document(), widget), before + 10);
        QCOMPARE(m_edit->attachObject()->positions().value(widget), before + 10);

        // Delete just before the moved object takes it, not the character at its old place.
        cursor.setPosition(before + 10 - 1);
        m_edit->setTextCursor(cursor);
        press({Evdev::Delete});
        QVERIFY(m_edit->toPlainText().startsWith("fi0123456789rst\nsecond"));
        QVERIFY(!m_edit->toPlainText().contains(QChar(QChar::ObjectReplacementCharacter)));
    }

    // Clearing while uploads run deletes the previews and aborts their uploads, silently; ids go
    // on.
    void clearAllWhileUploading()
    {
        QVERIFY(m_service.queueReply("POST", "/v2/comments/create-attachments", 200,
                                     QJsonObject{{"success", true}, {"comment_files", QJsonArray()}}, {}, 4000, 2));
        QMimeData image;
        image.setImageData(QImage(40, 30, QImage::Format_RGB32));
        m_edit->insertFromMimeData(&image);
        m_edit->insertFromMimeData(&image);
        QCOMPARE(m_edit->uploads().size(), 2);
        const QList<QPointer<AttachWidget>> widgets = [&] {
            QList<QPointer<AttachWidget>> list;
            for (AttachWidget* widget : m_edit->findChildren<AttachWidget*>())
                list << widget;
            return list;
        }();
        QCOMPARE(widgets.size(), 2);
        QTest::qWait(200);
        m_edit->clearAll();
        QVERIFY(m_edit->uploads().isEmpty());
        QVERIFY(m_edit->attachObject()->positions().isEmpty());
        QVERIFY(m_edit->toPlainText().isEmpty());
        QVERIFY(waitFor([&] { return !widgets.at(0) && !widgets.at(1); }));
        QVERIFY(tovi::test::waitRequestsEnded());
        QTest::qWait(100);
        QCOMPARE(messageBoxes(), 0);
        QCOMPARE(m_edit->uploadCounter(), 2);
        m_edit->insertFromMimeData(&image);
        QVERIFY(m_edit->uploads().contains(3));
        m_edit->clearAll();
    }

    // The composer as a user sees it: text, an uploaded picture, a rule, more text.
    void pictureAndRule()
    {
        focusEdit();
        m_edit->setPlainText("Here is the screen:");
        m_edit->moveCursor(QTextCursor::End);
        AttachWidget* widget = attachPicture("shot.png", QColor(0x3476d4));
        QVERIFY(widget);
        QVERIFY(waitFor([&] { return widget->viewer()->isVisible(); }));
        QTextCursor cursor = m_edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.beginEditBlock();
        cursor.insertText(QStringLiteral("\r\n"));
        cursor.insertText(QString(QChar(QChar::ObjectReplacementCharacter)), AttachDocumentObjectLine::createFormat());
        cursor.insertText(QStringLiteral("\r\n"));
        cursor.endEditBlock();
        cursor.insertText("And below the rule, the rest.");
        QTest::qWait(300);
        const QImage shot = tovi::test::savePicture(m_composer->window.get(), "commenttextedit_picture_rule");
        QVERIFY(!shot.isNull());
        const QRect place = widget->geometry().translated(m_edit->viewport()->mapTo(m_composer->window.get(), QPoint()));
        QCOMPARE(QColor(shot.pixel(place.center())), QColor(0x3476d4));
    }

    // A picture pasted from another program with Ctrl+V is asked of it once: one it cannot hand
    // over within the clipboard's wait (a picture too large to encode in time) is refused with a
    // word at once, not after a wait for each format it offers; one it hands over, of
    // 16000 × 16000 pixels, is refused for its size. Nothing is attached either way.
    void pastedPictureFromAnotherProgram_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("says");
        QTest::newRow("too slow to hand over") << "slow" << "did not hand it over in time";
        QTest::newRow("16000 x 16000") << "huge" << "16000 × 16000";
    }
    void pastedPictureFromAnotherProgram()
    {
        QFETCH(QString, mode);
        QFETCH(QString, says);
        QProcess owner;
        owner.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        owner.start(QStringLiteral(TOVI_CLIPBOARD_OWNER), {mode});
        QVERIFY(owner.waitForStarted(10000));
        QByteArray told;
        QVERIFY(waitFor([&] {
            told += owner.readAllStandardOutput();
            return told.contains("ready\n");
        }));
        QVERIFY(waitFor([] { return !QApplication::clipboard()->ownsClipboard()
                                    && QApplication::clipboard()->mimeData()->hasImage(); }));
        focusEdit();
        QSignalSpy refused(m_edit, &CommentTextEdit::refused);
        press({Evdev::LeftCtrl, Evdev::V});
        QVERIFY(waitFor([&] { return !refused.isEmpty(); }, 60000));
        told += owner.readAllStandardOutput();
        const QString message = refused.first().at(0).toString();
        QVERIFY2(message.contains("screenshot_1") && message.contains(says), qPrintable(message));
        QCOMPARE(told.count("asked "), 1);
        QVERIFY(m_edit->uploads().isEmpty());
        QVERIFY(m_edit->findChildren<AttachWidget*>().isEmpty());
        QCOMPARE(refused.count(), 1);
        QApplication::clipboard()->clear();
        owner.kill();
        owner.waitForFinished(10000);
    }
};

TOVI_TEST_MAIN(TestComposerText)
#include "tst_composertext.moc"
