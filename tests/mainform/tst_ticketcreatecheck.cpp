#include "TestSupport.h"

#include "mainform/TicketCreateCheck.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

// What the creator sent: a subject, and a paragraph with a picture it uploaded.
const QString kSentHtml = QStringLiteral(
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\"><html><head><style type=\"text/css\">p, li { white-space: "
    "pre-wrap; }</style></head><body><div>The totals are cut off,</div><div>on every page.</div><div "
    "class=\"bu-image-wrapper\"><img class=\"bu-image\" data-id=\"55\" src=\"https://files.example/55.png\" "
    "/></div></body></html>");
const QDateTime kSentAt = QDateTime(QDate(2026, 12, 18), QTime(10, 0, 0), Qt::UTC);

// A ticket of project 11 by the demo user (1), made at the send, as the service lists it: its
// description the words a reader sees of the first comment.
QJsonObject made(int id, const QJsonObject& changes = {})
{
    QJsonObject ticket{{"id", id},
                       {"id_project", 11},
                       {"id_user", 1},
                       {"name", "Printed invoices"},
                       {"description", "The totals are cut off,\non every page."},
                       {"dta_create", "2026-12-18 10:00:01"}};
    for (auto it = changes.begin(); it != changes.end(); ++it)
        ticket.insert(it.key(), it.value());
    return ticket;
}

TicketCreateCheck::Sent sent(const QString& name = QStringLiteral("Printed invoices"))
{
    TicketCreateCheck::Sent sent;
    sent.projectId = 11;
    sent.authorId = 1;
    sent.name = name;
    sent.html = kSentHtml;
    sent.sentAt = kSentAt;
    sent.madeBefore = {300};
    return sent;
}

} // namespace

// Which ticket of a project's newest, read after a create's answer was lost, is the one sent: the
// user's own in that project, made since the send, with the subject and words sent; and which
// lists can tell that it is not there.
class TestTicketCreateCheck : public QObject
{
    Q_OBJECT
private slots:
    void match_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonArray>("tickets");
        QTest::addColumn<int>("found");
        QTest::newRow("made at the send") << "Printed invoices" << QJsonArray{made(402), made(401, {{"dta_create", "2026-12-17 09:00:00"}})} << 402;
        QTest::newRow("the subject in another case, blanks around it")
            << "  printed   invoices " << QJsonArray{made(402)} << 402;
        QTest::newRow("made late, by a slow front") << "Printed invoices" << QJsonArray{made(402, {{"dta_create", "2026-12-18 10:04:00"}})} << 402;
        QTest::newRow("the clocks a little apart")
            << "Printed invoices" << QJsonArray{made(402, {{"dta_create", "2026-12-18 09:59:30"}})} << 402;
        QTest::newRow("another member's, the same subject and words")
            << "Printed invoices" << QJsonArray{made(402, {{"id_user", 2}})} << -1;
        QTest::newRow("the user's own, made long before")
            << "Printed invoices" << QJsonArray{made(402, {{"dta_create", "2026-12-18 09:50:00"}})} << -1;
        QTest::newRow("one the creator made before") << "Printed invoices" << QJsonArray{made(300)} << -1;
        QTest::newRow("another project's") << "Printed invoices" << QJsonArray{made(402, {{"id_project", 12}})} << -1;
        QTest::newRow("another subject") << "Printed invoices" << QJsonArray{made(402, {{"name", "Printed receipts"}})} << -1;
        QTest::newRow("other words")
            << "Printed invoices" << QJsonArray{made(402, {{"description", "The totals are right."}})} << -1;
        QTest::newRow("without a date") << "Printed invoices" << QJsonArray{made(402, {{"dta_create", QJsonValue()}})} << -1;
        QTest::newRow("without a subject, named by the service")
            << "" << QJsonArray{made(402, {{"name", "The totals are cut off,"}})} << 402;
        QTest::newRow("the newest of two alike") << "Printed invoices" << QJsonArray{made(403), made(402)} << 403;
    }
    void match()
    {
        QFETCH(QString, name);
        QFETCH(QJsonArray, tickets);
        const QDateTime earliest = TicketCreateCheck::earliestCreation(sent(name), 0);
        QTEST(TicketCreateCheck::match(sent(name), tickets, earliest).value("id").toInt(-1), "found");
    }

    // The service's clock runs ahead: a ticket stamped two minutes after the send by this
    // machine's clock was made at the send.
    void serviceClockAhead()
    {
        const QJsonArray tickets{made(402, {{"dta_create", "2026-12-18 10:02:00"}})};
        QCOMPARE(TicketCreateCheck::match(sent(), tickets, TicketCreateCheck::earliestCreation(sent(), 120)).value("id").toInt(),
                 402);
        const QJsonArray before{made(402, {{"dta_create", "2026-12-18 10:00:01"}})};
        QVERIFY(TicketCreateCheck::match(sent(), before, TicketCreateCheck::earliestCreation(sent(), 120)).isEmpty());
    }

    // Only the project's tickets, newest made first, reaching back before the send (or all of
    // them), tell that the ticket is not there.
    void listOfTheProject_data()
    {
        QTest::addColumn<QJsonArray>("tickets");
        QTest::addColumn<bool>("more");
        QTest::addColumn<bool>("tells");
        const QJsonObject old = made(401, {{"dta_create", "2026-12-01 09:00:00"}});
        QTest::newRow("back to before the send") << QJsonArray{made(402), old} << true << true;
        QTest::newRow("all of them") << QJsonArray{made(402)} << false << true;
        QTest::newRow("none") << QJsonArray{} << false << true;
        QTest::newRow("only newer ones, more to come") << QJsonArray{made(403), made(402)} << true << false;
        QTest::newRow("oldest first") << QJsonArray{old, made(402)} << false << false;
        QTest::newRow("another project's") << QJsonArray{made(402, {{"id_project", 12}}), old} << true << false;
        QTest::newRow("naming no project") << QJsonArray{QJsonObject{{"id", 402}}, old} << true << false;
    }
    void listOfTheProject()
    {
        QFETCH(QJsonArray, tickets);
        QFETCH(bool, more);
        QTEST(TicketCreateCheck::isListOf(sent(), tickets, more, TicketCreateCheck::earliestCreation(sent(), 0)), "tells");
    }
};

TOVI_TEST_MAIN(TestTicketCreateCheck)
#include "tst_ticketcreatecheck.moc"
