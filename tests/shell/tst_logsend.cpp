#include "SignedInService.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "api/LogSendAPI.h"
#include "core/Options.h"
#include "entities/User.h"
#include "shell/LogArchive.h"
#include "shell/LogViewer.h"
#include "shell/SendLogDialog.h"
#include "shell/SettingsForm.h"
#include "shell/Ui_SettingsForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTextEdit>

using tovi::test::waitFor;

namespace {

QString folder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

QMap<QString, QByteArray> entriesOf(const QJsonObject& upload)
{
    QMap<QString, QByteArray> entries;
    for (const QJsonValue& entry : upload.value("entries").toArray())
        entries.insert(entry.toObject().value("name").toString(),
                       QByteArray::fromBase64(entry.toObject().value("data").toString().toLatin1()));
    return entries;
}

LogViewer* openViewer()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* viewer = qobject_cast<LogViewer*>(widget))
            return viewer;
    }
    return nullptr;
}

} // namespace

// Viewing and sending the logs from the settings page: what goes into the archive (only our
// logs and the description), what the service receives, the button and status through an
// upload, and the log viewer.
class TestLogSend : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    std::unique_ptr<tovi::test::ProgramLook> m_look;

    void writeLogs()
    {
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        QVERIFY(tovi::test::writeFile(folder() + "/logs.txt", "newest line \xc3\xa9\n"));
        QVERIFY(tovi::test::writeFile(folder() + "/logs.1.txt", "rotated once\n"));
        QVERIFY(tovi::test::writeFile(folder() + "/logs.3.txt", "rotated thrice\n"));
        // Another program's logs and our other files stay out.
        QVERIFY(tovi::test::writeFile(folder() + "/logs-chat.txt", "chat secrets\n"));
        QVERIFY(tovi::test::writeFile(folder() + "/logs-chat.1.txt", "older chat secrets\n"));
        QVERIFY(tovi::test::writeFile(folder() + "/demo@tovi.test.db", "database"));
        QVERIFY(tovi::test::writeFile(folder() + "/user-description.txt", "an old description"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
        m_look = std::make_unique<tovi::test::ProgramLook>();
    }
    void init()
    {
        QVERIFY(m_signedIn.reset());
        Globals::instance().options()->user()->setEmail(LocalService::demoEmail());
        writeLogs();
    }
    void cleanupTestCase()
    {
        m_look.reset();
        m_signedIn.stop();
    }

    // Only our logs, the updater's last 5 MiB, and the description from memory: no file of it
    // is left, an older one is not packed, nothing of another program's logs.
    void archiveHoldsOnlyOurLogs()
    {
        QByteArray updater(6 * 1024 * 1024, 'u');
        updater.replace(0, 5, "first");
        updater.replace(updater.size() - 4, 4, "last");
        QVERIFY(tovi::test::writeFile(folder() + "/logs-updater.txt", updater));
        QFile::remove(folder() + "/user-description.txt");

        SettingsForm form;
        SendLogDialog* dialog = form.sendLogDialogWidget();
        form.sendLogDialog();
        QVERIFY(dialog->isVisible());
        QTest::keyClicks(dialog->textEdit(), "It froze when I clicked ");
        dialog->textEdit()->insertPlainText(QString::fromUtf8("\xc3\xa9"));
        QVERIFY(!tovi::test::savePicture(dialog, "shell-send-logs-dialog").isNull());
        QTest::mouseClick(dialog->sendButton(), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!form.ui().sendLogsButton->isEnabled());
        QCOMPARE(form.ui().sendLogsStatus->text(), QString("Sending logs..."));
        QVERIFY(waitFor([&] { return form.ui().sendLogsStatus->text() == "Logs sent!"; }));
        QVERIFY(!form.ui().sendLogsButton->isEnabled());

        const QJsonArray uploads = m_service.logUploads();
        QCOMPARE(uploads.size(), 1);
        const QJsonObject upload = uploads.at(0).toObject();
        QCOMPARE(upload.value("file_name").toString(), QString("logs-demo@tovi.test.zip"));
        QCOMPARE(upload.value("content_type").toString(), QString("application/zip"));
        const QMap<QString, QByteArray> entries = entriesOf(upload);
        QCOMPARE(entries.keys(), (QStringList{"logs-updater.txt", "logs.1.txt", "logs.3.txt", "logs.txt",
                                              "user-description.txt"}));
        QCOMPARE(entries.value("logs.txt"), QByteArray("newest line \xc3\xa9\n"));
        QCOMPARE(entries.value("user-description.txt"), QByteArray("It froze when I clicked \xc3\xa9"));
        QCOMPARE(entries.value("logs-updater.txt").size(), int(LogArchive::kUpdaterLogLimit));
        QVERIFY(entries.value("logs-updater.txt").endsWith("last"));
        QVERIFY(!QFile::exists(folder() + "/user-description.txt"));
        QCOMPARE(form.lastArchive().size(), upload.value("size").toInt());
    }

    // An empty text sends no description, and neither does a later send after one with it.
    void descriptionOnlyWhenWritten()
    {
        SettingsForm form;
        SendLogDialog* dialog = form.sendLogDialogWidget();
        form.sendLogDialog();
        dialog->textEdit()->setPlainText("first problem");
        dialog->on_send_clicked();
        QVERIFY(waitFor([&] { return m_service.logUploads().size() == 1; }));
        QVERIFY(waitFor([&] { return form.ui().sendLogsStatus->text() == "Logs sent!"; }));

        form.sendLogDialog();
        QVERIFY(dialog->textEdit()->toPlainText().isEmpty());
        dialog->on_send_clicked();
        QVERIFY(waitFor([&] { return m_service.logUploads().size() == 2; }));
        const QJsonArray uploads = m_service.logUploads();
        QVERIFY(entriesOf(uploads.at(0).toObject()).contains("user-description.txt"));
        QVERIFY(!entriesOf(uploads.at(1).toObject()).contains("user-description.txt"));
        QVERIFY(!entriesOf(uploads.at(1).toObject()).contains("logs-chat.txt"));
    }

    // A refused upload: the status says why, and the button is usable again at once.
    void failedUpload()
    {
        QVERIFY(m_service.queueReply("POST", "/v2/tech/log-tracker", 500,
                                     QJsonObject{{"name", "Internal Server Error"}, {"message", "Disk full."}}));
        SettingsForm form;
        form.sendLogDialog();
        form.sendLogDialogWidget()->on_send_clicked();
        QVERIFY(waitFor([&] { return form.ui().sendLogsStatus->text().startsWith("Network error: "); }));
        QVERIFY2(form.ui().sendLogsStatus->text().contains("Disk full."), qPrintable(form.ui().sendLogsStatus->text()));
        QVERIFY(form.ui().sendLogsButton->isEnabled());
        form.resize(900, 500);
        form.show();
        form.findChild<QScrollArea*>()->ensureWidgetVisible(form.ui().sendLogsStatus);
        QVERIFY(!tovi::test::savePicture(&form, "shell-send-logs-failed").isNull());
    }

    // Cancel sends nothing.
    void cancel()
    {
        SettingsForm form;
        form.sendLogDialog();
        form.sendLogDialogWidget()->textEdit()->setPlainText("never mind");
        QTest::mouseClick(form.sendLogDialogWidget()->cancelButton(), Qt::LeftButton);
        QTest::qWait(300);
        QCOMPARE(m_service.logUploads().size(), 0);
        QVERIFY(!form.sendLogDialogWidget()->takeHasDescription());
    }

    // A page that goes in the middle of an upload (a sign-out) leaves no request behind: it ends
    // and goes once the service has answered.
    void pageGoneMidUpload()
    {
        QVERIFY(m_service.queueReply("POST", "/v2/tech/log-tracker", 200, QJsonObject{}, {}, 1500));
        auto* form = new SettingsForm();
        form->sendLogDialog();
        form->sendLogDialogWidget()->on_send_clicked();
        QPointer<LogSendAPI> request;
        QVERIFY(waitFor([&] { return (request = form->logSendRequest()) != nullptr; }));
        QVERIFY(waitFor([&] { return !m_service.requests("/v2/tech/log-tracker").isEmpty(); }));
        delete form;
        QVERIFY(request);
        QVERIFY(waitFor([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return request.isNull();
        }, 10000));
        QCOMPARE(m_service.requests("/v2/tech/log-tracker").size(), 1);
    }

    // The row's status is its last action's: a result shown for a while is not cleared by the
    // time of an earlier result, and "Sending logs..." stands until the upload ends. The times
    // are shortened; the earlier one runs out while the later text still stands.
    void statusOfTheLastAction()
    {
        QFile::remove(folder() + "/logs-updater.txt");
        SettingsForm form;
        const QLabel* status = form.ui().sendLogsStatus;
        QElapsedTimer since;

        // "Logs sent!", then no update log to show before its time is up.
        form.setStatusShownMs(1000, 1000);
        form.sendLogDialog();
        form.sendLogDialogWidget()->on_send_clicked();
        QVERIFY(waitFor([&] { return status->text() == "Logs sent!"; }));
        since.start();
        form.setStatusShownMs(60000, 60000);
        form.ui().showUpdateLogs->click();
        QCOMPARE(status->text(), QString("There is no update log yet."));
        QTest::qWait(qMax<int>(0, 1500 - int(since.elapsed())));
        QCOMPARE(status->text(), QString("There is no update log yet."));

        // A failure, then a new upload that takes longer than the failure is shown.
        form.setStatusShownMs(1000, 1000);
        QVERIFY(m_service.queueReply("POST", "/v2/tech/log-tracker", 500, QJsonObject{{"message", "Disk full."}}));
        QVERIFY(waitFor([&] { return form.ui().sendLogsButton->isEnabled(); }, 5000));
        form.sendLogDialog();
        form.sendLogDialogWidget()->on_send_clicked();
        QVERIFY(waitFor([&] { return status->text().startsWith("Network error: "); }));
        since.start();
        QVERIFY(m_service.queueReply("POST", "/v2/tech/log-tracker", 200, QJsonObject{}, {}, 2500));
        form.sendLogDialog();
        form.sendLogDialogWidget()->on_send_clicked();
        QCOMPARE(status->text(), QString("Sending logs..."));
        QTest::qWait(qMax<int>(0, 1500 - int(since.elapsed())));
        QCOMPARE(status->text(), QString("Sending logs..."));
        QVERIFY(waitFor([&] { return status->text() == "Logs sent!"; }));
        // Its own time ends it.
        QVERIFY(waitFor([&] { return status->text().isEmpty(); }, 10000));
    }

    // The viewer shows UTF-8 text up to a NUL byte, scrolled to its last line; a missing or
    // empty log opens nothing, and the page says there is nothing to show.
    void viewer()
    {
        QByteArray text;
        for (int i = 0; i < 200; ++i)
            text += "line " + QByteArray::number(i) + " caf\xc3\xa9\n";
        text += "last line";
        text += '\0';
        text += "after the nul";
        QVERIFY(tovi::test::writeFile(folder() + "/logs.txt", text));
        QVERIFY(tovi::test::writeFile(folder() + "/logs-updater.txt", ""));

        SettingsForm form;
        form.ui().showUpdateLogs->click();
        QVERIFY(!openViewer());
        QCOMPARE(form.ui().sendLogsStatus->text(), QString("There is no update log yet."));
        form.ui().sendLogsStatus->clear();
        QFile::remove(folder() + "/logs-updater.txt");
        form.ui().showUpdateLogs->click();
        QVERIFY(!openViewer());
        QCOMPARE(form.ui().sendLogsStatus->text(), QString("There is no update log yet."));
        form.resize(900, 500);
        form.show();
        form.findChild<QScrollArea*>()->ensureWidgetVisible(form.ui().sendLogsStatus);
        QVERIFY(!tovi::test::savePicture(&form, "shell-no-update-log").isNull());
        const QLabel* status = form.ui().sendLogsStatus;
        QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) <= status->contentsRect().width());

        form.ui().showLogsPushButton->click();
        LogViewer* viewer = openViewer();
        QVERIFY(viewer);
        QCOMPARE(viewer->windowTitle(), QString("Tovi Logs"));
        QCOMPARE(viewer->size(), QSize(900, 500));
        const QString shown = viewer->view()->toPlainText();
        QVERIFY(shown.contains(QString::fromUtf8("line 7 caf\xc3\xa9")));
        QVERIFY(shown.endsWith("last line"));
        QVERIFY(!shown.contains("after the nul"));
        QScrollBar* bar = viewer->view()->verticalScrollBar();
        QVERIFY(waitFor([bar] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
        QVERIFY(!tovi::test::savePicture(viewer, "shell-log-viewer").isNull());
        QPointer<LogViewer> closed(viewer);
        viewer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!closed);
    }
};

TOVI_TEST_MAIN(TestLogSend)
#include "tst_logsend.moc"
