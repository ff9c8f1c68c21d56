#include "TestSupport.h"
#include "RequestOutcome.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "api/CategoriesDeletePutAPI.h"
#include "api/CategoriesLivenUpPutAPI.h"
#include "api/CategoriesPutAPI.h"
#include "api/TicketCategoryAPI.h"
#include "api/TicketCategoryPostAPI.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using Outcome = RequestOutcome;
using tovi::test::run;
using tovi::test::runFailing;

} // namespace

class TestCategoryRequests : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};

    void checkHeaders(const QJsonObject& request, bool json)
    {
        const QJsonObject headers = request.value("headers").toObject();
        QCOMPARE(headers.value("authorization").toString(), QString("Bearer tovi-demo-token"));
        QCOMPARE(headers.value("client-device").toString(), QString("timetracker"));
        QCOMPARE(headers.value("client-company").toString(), QString("tovi-demo"));
        if (json) {
            QCOMPARE(headers.value("content-type").toString(), QString("application/json"));
            QVERIFY(request.value("body").toString().contains('\n'));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(), qPrintable(m_signedIn.errorString()));
    }

    void cleanupTestCase()
    {
        m_signedIn.stop();
    }

    void init()
    {
        QVERIFY(m_signedIn.reset());
    }

    // The two filters in their order and nothing else; parallel lists in the reply's order.
    void list()
    {
        TicketCategoryAPI api;
        QVERIFY(run(&api, 11, 0));
        const QJsonObject request = m_service.lastRequest("/v2/categories");
        QCOMPARE(request.value("method").toString(), QString("GET"));
        QCOMPARE(request.value("url").toString(), QString("/v2/categories?filters[id_project]=11&filters[is_auto]=0"));
        QVERIFY(request.value("body").toString().isEmpty());
        checkHeaders(request, false);
        QCOMPARE(api.names(), (QStringList{"Design", "Copy & text", "Backend"}));
        QCOMPARE(api.ids(), (QList<int>{1, 5, 2}));
        QCOMPARE(api.counts(), (QList<int>{4, 3, 2}));

        // Calling again without setParams appends; setParams starts over.
        Outcome again(&api);
        api.call();
        QVERIFY(again.waitEnded());
        QCOMPARE(api.ids(), (QList<int>{1, 5, 2, 1, 5, 2}));
        QCOMPARE(m_service.lastRequest("/v2/categories").value("url").toString(),
                 QString("/v2/categories?filters[id_project]=11&filters[is_auto]=0"));

        QVERIFY(run(&api, 11, 1));
        QCOMPARE(api.names(), QStringList{"Imported"});
        QCOMPARE(api.counts(), QList<int>{1});
    }

    // Three categories, then two after setParams: exactly two entries; missing keys read 0.
    void listReplaced()
    {
        TicketCategoryAPI api;
        QVERIFY(m_service.queueReply("GET", "/v2/categories", 200,
                                     QJsonObject{{"categories", QJsonArray{QJsonObject{{"id", 1}, {"name", "a"}, {"cnt_use", 1}},
                                                                          QJsonObject{{"id", 2}, {"name", "b"}, {"cnt_use", 2}},
                                                                          QJsonObject{{"id", 3}, {"name", "c"}, {"cnt_use", 3}}}}}));
        QVERIFY(run(&api, 12, 0));
        QCOMPARE(api.ids().size(), 3);
        QVERIFY(m_service.queueReply("GET", "/v2/categories", 200,
                                     QJsonObject{{"categories", QJsonArray{QJsonObject{{"name", "x"}},
                                                                          QJsonObject{{"id", 9}, {"name", "y"}, {"cnt_use", 4}}}}}));
        QVERIFY(run(&api, 12, 0));
        QCOMPARE(api.names(), (QStringList{"x", "y"}));
        QCOMPARE(api.ids(), (QList<int>{0, 9}));
        QCOMPARE(api.counts(), (QList<int>{0, 4}));

        QVERIFY(m_service.queueReply("GET", "/v2/categories", 200, QJsonValue("<html>")));
        QVERIFY(run(&api, 12, 0));
        QVERIFY(api.names().isEmpty());

        // A failure after setParams leaves the lists empty.
        QVERIFY(runFailing(&api, 999, 0));
        QCOMPARE(api.statusCode(), 404);
        QCOMPARE(api.errorMessage(), QString("Project not found."));
        QVERIFY(api.ids().isEmpty());
    }

    // Only a project and a name: "cnt_use" 0; the stored name and the new id come back.
    void create()
    {
        TicketCategoryPostAPI api;
        QCOMPARE(api.id(), -1);
        QVERIFY(run(&api, 12, QString("  Q&A \"beta\"  ")));
        const QJsonObject request = m_service.lastRequest("/v2/categories");
        QCOMPARE(request.value("method").toString(), QString("POST"));
        QCOMPARE(request.value("url").toString(), QString("/v2/categories"));
        QCOMPARE(request.value("json").toObject(),
                 (QJsonObject{{"id_project", 12}, {"name", "  Q&A \"beta\"  "}, {"cnt_use", 0}}));
        checkHeaders(request, true);
        QCOMPARE(api.name(), QString("Q&A \"beta\""));
        QVERIFY(api.id() > 7);
        QCOMPARE(api.idProject(), 12);

        // The same name again is refused: id back to -1, the field error in the error fields.
        QVERIFY(runFailing(&api, 12, QString("Q&A \"beta\""), 3));
        QCOMPARE(api.statusCode(), 417);
        QCOMPARE(api.errorName(), QString("name"));
        QCOMPARE(api.id(), -1);
        QCOMPARE(api.cntUse(), 3);
        QCOMPARE(m_service.lastRequest("/v2/categories").value("json").toObject().value("cnt_use").toInt(), 3);

        QVERIFY(m_service.queueReply("POST", "/v2/categories", 200, QJsonObject{{"ok", true}}));
        QVERIFY(run(&api, 12, QString("Other")));
        QCOMPARE(api.id(), -1);
        QVERIFY(api.name().isEmpty());
    }

    void change()
    {
        CategoriesPutAPI put;
        QVERIFY(run(&put, 7, QString("Scanners & printers"), 9));
        QJsonObject request = m_service.lastRequest("/v2/categories/7");
        QCOMPARE(request.value("method").toString(), QString("PUT"));
        QCOMPARE(request.value("url").toString(), QString("/v2/categories/7"));
        QCOMPARE(request.value("json").toObject(), (QJsonObject{{"name", "Scanners & printers"}, {"cnt_use", 9}}));
        checkHeaders(request, true);
        QVERIFY(runFailing(&put, 999, QString("x"), 0));
        QCOMPARE(put.statusCode(), 404);

        CategoriesDeletePutAPI del;
        QVERIFY(run(&del, QStringList{"4", "9"}) == false); // 4 is already deleted, 9 unknown
        QCOMPARE(del.statusCode(), 404);
        request = m_service.lastRequest("/v2/categories/delete");
        QCOMPARE(request.value("method").toString(), QString("PUT"));
        QCOMPARE(request.value("json").toObject(), (QJsonObject{{"ids", QJsonArray{"4", "9"}}}));
        QVERIFY(request.value("json").toObject().value("ids").toArray().first().isString());
        checkHeaders(request, true);
        QVERIFY(run(&del, QStringList{"1", "2"}));

        CategoriesLivenUpPutAPI liven;
        QVERIFY(run(&liven, QStringList{"1", "4"}));
        request = m_service.lastRequest("/v2/categories/liven-up");
        QCOMPARE(request.value("method").toString(), QString("PUT"));
        QCOMPARE(request.value("json").toObject(), (QJsonObject{{"ids", QJsonArray{"1", "4"}}}));
        checkHeaders(request, true);

        TicketCategoryAPI list;
        QVERIFY(run(&list, 11, 0));
        QCOMPARE(list.ids(), (QList<int>{1, 5, 4}));
    }
};

TOVI_TEST_MAIN(TestCategoryRequests)
#include "tst_categoryrequests.moc"
