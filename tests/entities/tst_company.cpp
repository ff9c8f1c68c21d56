#include "RandomJson.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "entities/Company.h"
#include "entities/EntityCollection.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>

namespace {

QJsonObject fullCompanyJson()
{
    return QJsonObject{
        {"id", 3},
        {"id_user", 17},
        {"uid", "northwind-labs"},
        {"name", "Northwind Labs"},
        {"timezone", "Europe/Berlin"},
        {"timezone_offset", 60},
        {"screens_interval", 600},
        {"screens_quality", "fullhd"},
        {"is_my", true},
    };
}

} // namespace

class TestCompany : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { Globals::instance().shutdown(); }

    void fromJsonReadsEveryField()
    {
        Company company;
        QCOMPARE(company.id(), -1);
        QCOMPARE(company.idUser(), -1);
        QCOMPARE(company.screensInterval(), 0);
        QCOMPARE(company.screensQuality(), 0);

        QSignalSpy updated(&company, &EntityBase::dataUpdated);
        company.fromJson(fullCompanyJson());
        QCOMPARE(company.id(), 3);
        QCOMPARE(company.idUser(), 17);
        QCOMPARE(company.uid(), QStringLiteral("northwind-labs"));
        QCOMPARE(company.name(), QStringLiteral("Northwind Labs"));
        QCOMPARE(company.timezone(), QStringLiteral("Europe/Berlin"));
        QCOMPARE(company.timezoneOffset(), 60);
        QCOMPARE(company.screensInterval(), 600);
        QVERIFY(company.takesScreenshots());
        QCOMPARE(company.screensQuality(), 1080);
        QCOMPARE(company.isMy(), true);
        QCOMPARE(updated.count(), 0);
    }

    void fromJsonDefaults_data()
    {
        QTest::addColumn<QJsonObject>("object");
        QTest::newRow("empty") << QJsonObject();
        QJsonObject nulls;
        QJsonObject mistyped;
        const QJsonObject full = fullCompanyJson();
        for (auto it = full.begin(); it != full.end(); ++it) {
            nulls.insert(it.key(), QJsonValue::Null);
            mistyped.insert(it.key(), it.value().isString() ? QJsonValue(QJsonObject{{"a", 1}})
                                                            : QJsonValue(it.value().toVariant().toString()));
        }
        QTest::newRow("nulls") << nulls;
        QTest::newRow("mistyped") << mistyped;
        QTest::newRow("fractions and huge numbers")
            << QJsonObject{{"id", 3.5}, {"id_user", 1e300}, {"timezone_offset", -2147483649.0},
                           {"screens_interval", 0.25}, {"screens_quality", 1e20}, {"is_my", 1}};
        QTest::newRow("arrays") << QJsonObject{{"id", QJsonArray{3}}, {"uid", QJsonArray{"x"}},
                                               {"screens_quality", QJsonArray{"fullhd"}},
                                               {"is_my", QJsonArray{true}}};
    }
    void fromJsonDefaults()
    {
        QFETCH(QJsonObject, object);
        Company company;
        company.fromJson(fullCompanyJson());
        company.fromJson(object);
        QCOMPARE(company.id(), -1);
        QCOMPARE(company.idUser(), -1);
        QCOMPARE(company.uid(), QString());
        QCOMPARE(company.name(), QString());
        QCOMPARE(company.timezone(), QString());
        QCOMPARE(company.timezoneOffset(), 0);
        QCOMPARE(company.screensInterval(), 0);
        QVERIFY(!company.takesScreenshots());
        QCOMPARE(company.screensQuality(), 720);
        QCOMPARE(company.isMy(), false);
    }

    void screensQuality_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("quality");
        QTest::newRow("fullhd") << QJsonValue("fullhd") << 1080;
        QTest::newRow("hd") << QJsonValue("hd") << 720;
        QTest::newRow("sd") << QJsonValue("sd") << 480;
        QTest::newRow("HD") << QJsonValue("HD") << 720;
        QTest::newRow("SD") << QJsonValue("SD") << 720;
        QTest::newRow("empty text") << QJsonValue("") << 720;
        QTest::newRow("number as text") << QJsonValue("480") << 720;
        QTest::newRow("1440") << QJsonValue(1440) << 1440;
        QTest::newRow("480.0") << QJsonValue(480.0) << 480;
        QTest::newRow("480.5") << QJsonValue(480.5) << 720;
        QTest::newRow("0") << QJsonValue(0) << 0;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << 720;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 720;
        QTest::newRow("boolean") << QJsonValue(true) << 720;
        QTest::newRow("object") << QJsonValue(QJsonObject{{"height", 480}}) << 720;
    }
    void screensQuality()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, quality);
        QJsonObject object{{"id", 1}};
        if (!value.isUndefined())
            object.insert("screens_quality", value);
        Company company;
        company.fromJson(object);
        QCOMPARE(company.screensQuality(), quality);
    }

    void screenshotInterval_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("takesScreenshots");
        QTest::newRow("600") << QJsonValue(600) << 600 << true;
        QTest::newRow("1") << QJsonValue(1) << 1 << true;
        QTest::newRow("0") << QJsonValue(0) << 0 << false;
        QTest::newRow("negative") << QJsonValue(-60) << -60 << false;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0 << false;
        QTest::newRow("text") << QJsonValue("600") << 0 << false;
        QTest::newRow("fraction") << QJsonValue(0.5) << 0 << false;
    }
    void screenshotInterval()
    {
        QFETCH(QJsonValue, value);
        QFETCH(int, interval);
        QFETCH(bool, takesScreenshots);
        QJsonObject object{{"id", 1}};
        if (!value.isUndefined())
            object.insert("screens_interval", value);
        Company company;
        company.fromJson(object);
        // The service's value is kept as sent; only the guard says whether it can be used.
        QCOMPARE(company.screensInterval(), interval);
        QCOMPARE(company.takesScreenshots(), takesScreenshots);

        Company restored;
        restored.fromVariant(company.toVariant());
        QCOMPARE(restored.screensInterval(), interval);
        QCOMPARE(restored.takesScreenshots(), takesScreenshots);
    }

    void isMy_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("isMy");
        QTest::newRow("true") << QJsonValue(true) << true;
        QTest::newRow("false") << QJsonValue(false) << false;
        QTest::newRow("number 1") << QJsonValue(1) << false;
        QTest::newRow("text true") << QJsonValue("true") << false;
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false;
    }
    void isMy()
    {
        QFETCH(QJsonValue, value);
        QFETCH(bool, isMy);
        Company company;
        company.fromJson(QJsonObject{{"id", 1}, {"is_my", value}});
        QCOMPARE(company.isMy(), isMy);
    }

    void cacheFormRoundTrip()
    {
        Company company;
        company.fromJson(fullCompanyJson());
        const QVariantMap form = company.toVariant().toMap();
        QStringList keys = form.keys();
        keys.sort();
        QCOMPARE(keys, QStringList({"id", "idUser", "is_my", "name", "screens_interval",
                                    "screens_quality", "timezone", "timezone_offset", "uid"}));
        // The resolved height is stored, not the service's name for it.
        QCOMPARE(form.value("screens_quality"), QVariant(1080));

        // Through the bytes the per-user cache stores.
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << company.toVariant();
        }
        QVariant stored;
        QDataStream in(bytes);
        in >> stored;

        Company restored;
        restored.fromVariant(stored);
        QCOMPARE(restored.id(), 3);
        QCOMPARE(restored.idUser(), 17);
        QCOMPARE(restored.uid(), QStringLiteral("northwind-labs"));
        QCOMPARE(restored.name(), QStringLiteral("Northwind Labs"));
        QCOMPARE(restored.timezone(), QStringLiteral("Europe/Berlin"));
        QCOMPARE(restored.timezoneOffset(), 60);
        QCOMPARE(restored.screensInterval(), 600);
        QCOMPARE(restored.screensQuality(), 1080);
        QCOMPARE(restored.isMy(), true);
    }

    void fromVariantEdges()
    {
        Company company;
        company.fromJson(fullCompanyJson());
        const QVariant before = company.toVariant();
        company.fromVariant(QVariant());
        QCOMPARE(company.toVariant(), before);

        // Missing keys read as zero: a form without "id" gives id 0, without quality 0.
        company.fromVariant(QVariantMap());
        QCOMPARE(company.id(), 0);
        QCOMPARE(company.idUser(), 0);
        QCOMPARE(company.uid(), QString());
        QCOMPARE(company.name(), QString());
        QCOMPARE(company.screensInterval(), 0);
        QVERIFY(!company.takesScreenshots());
        QCOMPARE(company.screensQuality(), 0);
        QCOMPARE(company.isMy(), false);

        // Mistyped values convert as QVariant does, without harm.
        company.fromVariant(QVariantMap{{"id", "12"}, {"screens_interval", "abc"},
                                        {"screens_quality", QVariantList{1}}, {"is_my", "true"}});
        QCOMPARE(company.id(), 12);
        QCOMPARE(company.screensInterval(), 0);
        QCOMPARE(company.screensQuality(), 0);
        QCOMPARE(company.isMy(), true);
    }

    void clearKeepsNameAndScreenshotSettings()
    {
        Company company;
        company.fromJson(fullCompanyJson());
        company.clear();
        QCOMPARE(company.id(), -1);
        QCOMPARE(company.idUser(), -1);
        QCOMPARE(company.uid(), QString());
        QCOMPARE(company.isMy(), false);
        QCOMPARE(company.name(), QStringLiteral("Northwind Labs"));
        QCOMPARE(company.timezone(), QStringLiteral("Europe/Berlin"));
        QCOMPARE(company.timezoneOffset(), 60);
        QCOMPARE(company.screensInterval(), 600);
        QCOMPARE(company.screensQuality(), 1080);
    }

    void companiesCollection()
    {
        EntityCollection companies(Company::makeNew);
        QJsonObject second = fullCompanyJson();
        second.insert("id", 4);
        second.insert("is_my", false);
        second.insert("screens_quality", 900);
        companies.setAll(QJsonArray{fullCompanyJson(), second, "not an object"});
        QCOMPARE(companies.count(), 3);
        QVERIFY(qobject_cast<Company*>(companies.at(0)));
        QCOMPARE(static_cast<Company*>(companies.byId(4))->screensQuality(), 900);
        // The element that was no object is a company without id, left out of the cache form.
        QCOMPARE(companies.idAt(2), -1);
        companies.setCurrentId(4);

        EntityCollection restored(Company::makeNew);
        restored.fromVariant(companies.toVariant());
        QCOMPARE(restored.count(), 2);
        QCOMPARE(restored.currentId(), 4);
        auto* current = static_cast<Company*>(restored.current());
        QVERIFY(current);
        QCOMPARE(current->screensQuality(), 900);
        QCOMPARE(current->isMy(), false);
        QCOMPARE(static_cast<Company*>(restored.at(0))->isMy(), true);
    }

    // Random JSON of every shape: no crash, no sanitizer report, the cache form always readable.
    void fuzzFromJson()
    {
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo() << "seed" << seed;
        RandomJson random(seed, fullCompanyJson().keys(), {"fullhd", "hd", "sd", "Europe/Berlin"});
        Company company;
        Company copy;
        EntityCollection companies(Company::makeNew);
        int rounds = 0;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3000) {
            const QJsonObject object = random.object();
            company.fromJson(object);
            copy.fromVariant(company.toVariant());
            QCOMPARE(copy.id(), company.id());
            QCOMPARE(copy.uid(), company.uid());
            QCOMPARE(copy.screensInterval(), company.screensInterval());
            QCOMPARE(copy.screensQuality(), company.screensQuality());
            QCOMPARE(copy.isMy(), company.isMy());
            QVERIFY(company.takesScreenshots() == (company.screensInterval() > 0));

            copy.fromVariant(random.object().toVariantMap());
            if (rounds % 16 == 0) {
                QJsonArray array;
                const int count = int(random.bounded(5));
                for (int i = 0; i < count; ++i)
                    array.append(random.bounded(4) ? QJsonValue(random.object()) : random.value());
                companies.setAll(array);
                companies.fromVariant(companies.toVariant());
            }
            ++rounds;
        }
        qInfo() << rounds << "random objects read";
    }
};

TOVI_TEST_MAIN(TestCompany)
#include "tst_company.moc"
