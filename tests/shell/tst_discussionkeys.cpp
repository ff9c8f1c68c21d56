#include "DiscussionDriver.h"
#include "FileDialogHand.h"
#include "ProgramLogTail.h"
#include "TestSupport.h"
#include "WindowHarness.h"

#include "api/TicketChangeNameAPI.h"
#include "comments/AttachWidget.h"
#include "comments/CommentEditor.h"
#include "comments/CommentItem.h"
#include "comments/CommentTextEdit.h"
#include "comments/ComposerAttachments.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "entities/Ticket.h"
#include "mainform/MainForm.h"
#include "mainform/TicketNameEditCompleter.h"
#include "mainform/Ui_MainForm.h"
#include "shell/MainWindow.h"
#include "widgets/ClickableLabel.h"
#include "widgets/CustomQListView.h"
#include "widgets/DropProperty.h"
#include "widgets/FontelloButton.h"

#include <QAbstractItemView>
#include <QFile>
#include <QJsonArray>
#include <QScreen>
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

// The evdev code of a digit key of the main block.
int digitKey(int digit) { return digit == 0 ? 11 : digit + 1; }

} // namespace

// Keys on a ticket's page go where the user means them: through the window under openbox
// against the local service, synthetic input only. After a control of the composer goes (an
// attached file removed, a reply closed), the next keys are typed into the composer and the
// ticket's name is never touched; every key the priority list shows sets its level, in the list
// and on the page, whichever global hotkeys hold the Alt combinations.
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
    Settings* settings() { return Globals::instance().settings(); }

    bool openDiscussion()
    {
        return m_driver.openProject(kWebsite, kLanding) && m_driver.openTicket(kLanding) && m_driver.settled(kLanding);
    }

    // Requests the service logged, by path and method.
    QList<QJsonObject> requests(const QString& path, const QString& method) { return m_service.requests(path, method); }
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

    // The keys a text such as "ALT+3" or "CTRL+1" names, pressed together; false for a text that
    // names no such key.
    bool pressNamed(const QString& text)
    {
        const QStringList parts = text.split('+');
        bool digit = false;
        const int level = parts.value(1).toInt(&digit);
        if (parts.size() != 2 || !digit)
            return false;
        int modifier = -1;
        if (parts.first() == "ALT")
            modifier = Evdev::LeftAlt;
        else if (parts.first() == "CTRL")
            modifier = Evdev::LeftCtrl;
        else
            return false;
        m_driver.input().chord({modifier, digitKey(level)});
        m_driver.input().sync();
        return true;
    }

    DropProperty* priorityList()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* list = qobject_cast<DropProperty*>(widget); list && list->isVisible())
                return list;
        }
        return nullptr;
    }

    // The priority list opened by a click on the header's priority icon, holding the keyboard.
    // The header rides on the discussion's first row: the wheel brings it into view first.
    DropProperty* openPriorityList()
    {
        if (!m_driver.wheelIntoView(0) || !ui().priorityLabel->isVisible())
            return nullptr;
        m_driver.click(ui().priorityLabel);
        DropProperty* list = nullptr;
        if (!waitFor([&] { return (list = priorityList()) != nullptr; }, 10000))
            return nullptr;
        if (!waitFor([list] { return list->isActiveWindow() || QApplication::activePopupWidget() == list; }, 10000))
            return nullptr;
        return list;
    }

    // The n-th priority request since the log was cleared has come, with this level.
    QString priorityRequested(int count, int level)
    {
        if (!waitFor([&] { return requests("/v2/issues/priority", "PUT").size() >= count; }, 20000))
            return QStringLiteral("no priority request (%1 of %2); %3")
                .arg(requests("/v2/issues/priority", "PUT").size()).arg(count).arg(focusInfo());
        const QJsonObject body = requests("/v2/issues/priority", "PUT").at(count - 1).value("json").toObject();
        if (body.value("priority_weight").toInt() != 21 + level)
            return QStringLiteral("weight %1 asked, not %2").arg(body.value("priority_weight").toInt()).arg(21 + level);
        if (!waitFor([this, level] { return m_driver.settled(kLanding) && ticket() && ticket()->priorityLevel() == level; }))
            return QStringLiteral("the ticket did not come to level %1").arg(level);
        return QString();
    }

    // What the desktop shows of a popup (without a compositing manager), into the build folder.
    bool screenShot(QWidget* widget, const QString& name)
    {
        QCoreApplication::processEvents();
        widget->window()->repaint();
        const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
        const QString path = QStringLiteral(TOVI_BINARY_DIR "/discussionkeys-%1.png").arg(name);
        qInfo().noquote() << "picture:" << path;
        return widget->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path);
    }

    void restoreHotkeys()
    {
        settings()->setCaptureFrameKeySequence(QKeySequence(QStringLiteral("Alt+1")));
        settings()->setScreenshotsManagerKeySequence(QKeySequence(QStringLiteral("Alt+R")));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_driver.isOpen());
        QVERIFY2(m_harness.start(10000), qPrintable(m_harness.errorString()));
    }

    void init() { QVERIFY(m_harness.reset(true)); }

    void cleanup()
    {
        tovi::test::printLogTailIfFailed();
        m_harness.close();
        restoreHotkeys();
    }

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

    void priorityKeysShownSetTheirLevel_data()
    {
        QTest::addColumn<QString>("captureKey");
        QTest::addColumn<QString>("managerKey");
        // The key the list shows for level 1; the levels tried, in order.
        QTest::addColumn<QString>("levelOneKey");
        QTest::addColumn<QList<int>>("levels");
        QTest::newRow("screenshot key Alt+1") << "Alt+1" << "Alt+R" << "CTRL+1" << QList<int>{1, 8, 7, 6, 5, 4, 3, 2, 1};
        QTest::newRow("Alt+1 and Ctrl+1 held") << "Alt+1" << "Ctrl+1" << "" << QList<int>{1, 2};
        QTest::newRow("Alt+1 free") << "Ctrl+Alt+5" << "Alt+R" << "ALT+1" << QList<int>{1, 2};
    }

    // Each level chosen in the list with the key the list shows for it, then the same key
    // pressed on the page: both set the level at the service. A level whose keys are all held
    // shows none.
    void priorityKeysShownSetTheirLevel()
    {
        QFETCH(QString, captureKey);
        QFETCH(QString, managerKey);
        QFETCH(QString, levelOneKey);
        QFETCH(QList<int>, levels);
        settings()->setCaptureFrameKeySequence(QKeySequence(captureKey));
        settings()->setScreenshotsManagerKeySequence(QKeySequence(managerKey));
        QCOMPARE(settings()->captureFrameKeySequence(), QKeySequence(captureKey));
        QVERIFY(settings()->captureFrameHotKeyRegistered());
        QCOMPARE(settings()->screenshotsManagerKeySequence(), QKeySequence(managerKey));
        QVERIFY(settings()->screenshotsManagerHotKeyRegistered());
        m_harness.open();
        QVERIFY(m_harness.waitSignedIn());
        QVERIFY(openDiscussion());
        m_service.clearRequests();
        int asked = 0;
        bool pictured = false;
        for (int level : levels) {
            DropProperty* list = openPriorityList();
            QVERIFY2(list, qPrintable(focusInfo()));
            const QString shown = list->view()->model()->index(8 - level, 0).data().toString();
            if (!pictured) {
                QVERIFY(screenShot(list, QString(QTest::currentDataTag()).replace(' ', '-')));
                pictured = true;
            }
            if (shown.isEmpty()) {
                QCOMPARE(shown, level == 1 ? levelOneKey : QStringLiteral("ALT+%1").arg(level));
                m_driver.click(ui().priorityLabel);
                QVERIFY(waitFor([this] { return !priorityList(); }));
                continue;
            }
            // In the list.
            QVERIFY2(pressNamed(shown), qPrintable(shown));
            QString why = priorityRequested(++asked, level);
            QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("%1 in the list: %2").arg(shown, why)));
            QVERIFY(waitFor([this] { return !priorityList(); }));
            // On the page, where the composer has the keyboard.
            QWidget* focus = QApplication::focusWidget();
            if (!focus || !ui().ticketCommentsPage->isAncestorOf(focus)) {
                m_driver.click(editor()->textEdit());
                QVERIFY(waitFor([this] { return editor()->textEdit()->hasFocus(); }));
            }
            QVERIFY(pressNamed(shown));
            why = priorityRequested(++asked, level);
            QVERIFY2(why.isEmpty(), qPrintable(QStringLiteral("%1 on the page: %2").arg(shown, why)));
            QCOMPARE(editor()->textEdit()->toPlainText(), QString());
            QCOMPARE(shown, level == 1 ? levelOneKey : QStringLiteral("ALT+%1").arg(level));
        }
        QCOMPARE(requests("/v2/issues/priority", "PUT").size(), asked);
    }
};

TOVI_TEST_MAIN(TestDiscussionKeys)
#include "tst_discussionkeys.moc"
