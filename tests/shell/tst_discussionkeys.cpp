#include "DiscussionDriver.h"
#include "FileDialogHand.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/TicketChangeNameAPI.h"
#include "comments/AttachWidget.h"
#include "comments/CommentEditor.h"
#include "comments/CommentItem.h"
#include "comments/CommentTextEdit.h"
#include "comments/ComposerAttachments.h"
#include "core/Globals.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "widgets/FontelloButton.h"

#include <QFile>
#include <QJsonArray>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QUrlQuery>

using tovi::test::waitFor;

namespace {

// Demo data: "Website relaunch" (11) with ticket 101 (number 1), whose discussion opens with
// comment 1001 of another member; the demo user owns the company.
constexpr int kWebsite = 11;
constexpr int kLanding = 101;
constexpr int kLandingNumber = 1;
constexpr int kOther = 1001;

} // namespace

// Keys on a ticket's page go where the user means them: through the window under openbox
// against the local service, synthetic input only. After a control of the composer goes (an
// attached file removed, a reply closed), the next keys are typed into the composer and the
// ticket's name is never touched.
class TestDiscussionKeys : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    WindowHarness m_harness{m_service};
    DiscussionDriver m_driver{m_harness};

    MainForm* form() { return m_harness.mainForm(); }
    const Ui_MainForm& ui() { return form()->ui(); }
    CommentEditor* editor() { return form()->commentEditor(); }
    Ticket* ticket() { return Globals::instance().ticket(kLanding); }

    bool openDiscussion()
    {
        return m_driver.openProject(kWebsite, kLanding) && m_driver.openTicket(kLanding) && m_driver.settled(kLanding);
    }

    // Requests the service logged, by path and method.
    QList<QJsonObject> requests(const QString& path, const QString& method)
    {
        QList<QJsonObject> found;
        for (const QJsonValue& request : m_service.requests(path)) {
            if (request.toObject().value("method").toString() == method)
                found.append(request.toObject());
        }
        return found;
    }
    QString serviceTicketName()
    {
        QUrlQuery query;
        query.addQueryItem("number", QString::number(kLandingNumber));
        return m_service.api("GET", "/issues/view", {}, query).object().value("issue").toObject().value("name").toString();
    }

    static QString focusInfo()
    {
        QWidget* focus = QApplication::focusWidget();
        QWidget* popup = QApplication::activePopupWidget();
        return QStringLiteral("focus %1 (%2), popup %3")
            .arg(focus ? focus->objectName() : QStringLiteral("none"))
            .arg(focus ? QString::fromLatin1(focus->metaObject()->className()) : QString())
            .arg(popup ? QString::fromLatin1(popup->metaObject()->className()) : QStringLiteral("none"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_driver.isOpen());
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
    }

    void init() { QVERIFY(m_harness.reset(true)); }

    void cleanup() { m_harness.close(); }

    void cleanupTestCase() { m_harness.stop(); }

    void goneControlLeavesTheKeysInTheComposer_data()
    {
        QTest::addColumn<QString>("control");
        QTest::newRow("attached file removed") << "file";
        QTest::newRow("reply closed") << "reply";
    }

    // A control of the composer clicked away, then "abc" typed and a click back into the
    // composer, as a user goes on writing: the letters are in the composer, and the ticket's
    // name is as it was, in the header and at the service.
    void goneControlLeavesTheKeysInTheComposer()
    {
        QFETCH(QString, control);
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(openDiscussion());
        const QString name = ticket()->name();
        QCOMPARE(ui().ticketNameLabel->text(), name);
        CommentTextEdit* text = editor()->textEdit();

        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/keys-XXXXXX"));
        QVERIFY(folder.isValid());
        if (control == "file") {
            m_driver.click(text);
            QVERIFY(waitFor([text] { return text->hasFocus(); }));
            const QString path = folder.filePath(QStringLiteral("notes.txt"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("Meeting notes: the header goes darker.\n");
            file.close();
            QString why;
            QVERIFY2(FileDialogHand::choose(m_driver.input(), editor()->attachButton(), path, &why), qPrintable(why));
            QVERIFY(waitFor([this] {
                const QMap<int, AttachmentData> records = editor()->attachments();
                return records.size() == 1 && records.first().isUploaded() && editor()->uploadCount() == 0;
            }, 20000));
            QList<AttachWidget*> chips = editor()->attachmentList()->widgets();
            QCOMPARE(chips.size(), 1);
            QVERIFY(waitFor([&] { return chips.first()->cancelButton()->isVisible(); }));
            QVERIFY(WindowHarness::shot(editor(), "discussionkeys-chip"));
            m_driver.click(chips.first()->cancelButton());
            QVERIFY(waitFor([this] { return editor()->attachments().isEmpty() && editor()->attachmentList()->widgets().isEmpty(); }));
        } else {
            const int row = m_driver.findRow(CommentItem::HtmlRow, kOther);
            QVERIFY(row > 0);
            QVERIFY(m_driver.wheelIntoView(row));
            QVERIFY(m_driver.replyTo(row));
            m_driver.click(editor()->replyCloseButton());
            QVERIFY(waitFor([this] { return !editor()->isReplyMode(); }));
        }

        m_service.clearRequests();
        QVERIFY(m_driver.input().type(QStringLiteral("abc")));
        m_driver.input().sync();
        QVERIFY2(waitFor([text] { return text->toPlainText().contains("abc"); }, 5000),
                 qPrintable(QStringLiteral("composer \"%1\", name field \"%2\", %3")
                                .arg(text->toPlainText(), ui().ticketNameLabel->text(), focusInfo())));
        QCOMPARE(ui().ticketNameLabel->text(), name);
        m_driver.click(text);
        QVERIFY(waitFor([text] { return text->hasFocus(); }));
        QVERIFY(m_driver.settled(kLanding));
        QVERIFY(form()->findChildren<TicketChangeNameAPI*>().isEmpty());
        QVERIFY(requests(QStringLiteral("/v2/issues/%1").arg(kLanding), "PUT").isEmpty());
        QCOMPARE(serviceTicketName(), name);
        QCOMPARE(ui().ticketNameLabel->text(), name);
        QCOMPARE(text->toPlainText(), QString("abc"));
        QVERIFY(WindowHarness::shot(m_harness.window(), "discussionkeys-typed-" + control));
    }
};

TOVI_TEST_MAIN(TestDiscussionKeys)
#include "tst_discussionkeys.moc"
