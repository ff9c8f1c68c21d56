#include "TestSupport.h"

#include "LocalService.h"
#include "api/BaseAPI.h"
#include "api/PutSettingsAPI.h"
#include "core/AccessToken.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "core/Settings.h"
#include "core/Utils.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSettings>
#include <functional>

namespace {

const QString kPath = QStringLiteral("/v2/settings-global/update");

QKeySequence seq(const char* text) { return QKeySequence::fromString(QString::fromLatin1(text), QKeySequence::NativeText); }

// The client settings of one pushed body as a key → value map.
QJsonObject pushedSettings(const QJsonObject& request)
{
    QJsonObject merged;
    for (const QJsonValue& item : request.value("json").toObject().value("client_settings").toArray()) {
        const QJsonObject object = item.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            merged.insert(it.key(), it.value());
    }
    return merged;
}

} // namespace

using SettingsChange = std::function<void(Settings&)>;
Q_DECLARE_METATYPE(SettingsChange)

class TestSettingsSync : public QObject
{
    Q_OBJECT

    LocalService m_service;

    QJsonArray pushes() { return m_service.requests(kPath); }
    QJsonObject lastPush()
    {
        const QJsonArray all = pushes();
        return all.isEmpty() ? QJsonObject() : pushedSettings(all.last().toObject());
    }
    static PutSettingsAPI* request(Settings& s) { return s.findChild<PutSettingsAPI*>(); }
    static bool waitIdle(Settings& s)
    {
        return tovi::test::waitFor([&] { return !request(s) || !request(s)->isBusy(); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QVERIFY(LocalService::trustCa(m_service.caFile()));
        BaseAPI::setDefaultTimeoutMs(5000);
    }

    void init()
    {
        QVERIFY(m_service.reset());
        setApiUrl(m_service.apiUrl());
        Globals::instance().options()->token()->setValue(LocalService::demoToken());
        QSettings settings;
        settings.clear();
        settings.sync();
    }

    void pushCarriesTheWholeCurrentSet()
    {
        Settings s;
        s.setServerSync(true);
        s.setShowFloatingPanel(false);
        QVERIFY(waitIdle(s));
        QCOMPARE(request(s)->statusCode(), -1);

        const QJsonArray all = pushes();
        QCOMPARE(all.size(), 1);
        const QJsonObject push = all.first().toObject();
        QCOMPARE(push.value("method").toString(), "PUT");
        QCOMPARE(push.value("json").toObject().value("client_settings").toArray().size(), 21);
        const QJsonObject pushed = pushedSettings(push);
        QCOMPARE(pushed.value("showFloatingPanel"), QJsonValue(false));
        QCOMPARE(pushed.value("startStopKeySequence").toString(), "Ctrl+Alt+W");
        QCOMPARE(pushed.value("rectangleColor").toInt(), 0xff0000);
        QCOMPARE(pushed.value("rectangleWidth").toInt(), 10);
    }

    void whichSettersPush_data()
    {
        QTest::addColumn<SettingsChange>("change");
        QTest::addColumn<bool>("pushes");
        using F = SettingsChange;
        QTest::newRow("floating panel") << F([](Settings& s) { s.setShowFloatingPanel(false); }) << true;
        QTest::newRow("hint about app") << F([](Settings& s) { s.setShowHintAboutApp(false); }) << true;
        QTest::newRow("tracking elements") << F([](Settings& s) { s.setShowTimeTrackingElements(false); }) << true;
        QTest::newRow("colour") << F([](Settings& s) { s.setArrowColor(Qt::blue); }) << true;
        QTest::newRow("width") << F([](Settings& s) { s.setPolylineWidth(3); }) << true;
        QTest::newRow("auto tool") << F([](Settings& s) { s.setAutoSelectPainterTool(2); }) << true;
        QTest::newRow("what I type") << F([](Settings& s) { s.setShowWhatItypeOnVideo(false); }) << true;
        QTest::newRow("last area") << F([](Settings& s) { s.setShowLastSelectedArea(false); }) << true;
        QTest::newRow("effect") << F([](Settings& s) { s.setEffectOnVideo(2); }) << true;
        QTest::newRow("send comment") << F([](Settings& s) { s.setSendCommentKeySequence(seq("Ctrl+S")); }) << true;
        QTest::newRow("global sequence") << F([](Settings& s) { s.setVideoRecordKeySequence(seq("Ctrl+F9")); }) << true;
        QTest::newRow("refused sequence")
            << F([](Settings& s) { s.setVideoRecordKeySequence(s.captureFrameKeySequence()); }) << false;
        QTest::newRow("non-ASCII sequence")
            << F([](Settings& s) { s.setVideoRecordKeySequence(QKeySequence(Qt::CTRL | Qt::Key_Eacute)); }) << false;
        QTest::newRow("chat sequence") << F([](Settings& s) { s.setWindowWithChatKeySequence(seq("Ctrl+Q")); }) << false;
        QTest::newRow("auto tool on") << F([](Settings& s) { s.setAutoSelectPainterToolEnabled(true); }) << false;
        QTest::newRow("tray") << F([](Settings& s) { s.setCloseToTray(false); }) << false;
        QTest::newRow("fps") << F([](Settings& s) { s.setVideorecMaxFPS(30); }) << false;
    }
    void whichSettersPush()
    {
        QFETCH(SettingsChange, change);
        QFETCH(bool, pushes);
        Settings s;
        s.setServerSync(true);
        change(s);
        QCOMPARE(request(s)->isBusy(), pushes);
        QVERIFY(waitIdle(s));
        QCOMPARE(this->pushes().size(), pushes ? 1 : 0);
    }

    void pushWhileBusyIsDroppedAndTheNextCarriesIt()
    {
        Settings s;
        s.setServerSync(true);
        QVERIFY(m_service.queueReply("PUT", kPath, 200, QJsonObject{}, {}, 500));
        s.setTextSize(21);
        QVERIFY(request(s)->isBusy());
        s.setLineWidth(22);
        QVERIFY(waitIdle(s));
        QCOMPARE(pushes().size(), 1);
        QCOMPARE(lastPush().value("textSize").toInt(), 21);
        QCOMPARE(lastPush().value("lineWidth").toInt(), 10);

        s.setArrowLineWidth(23);
        QVERIFY(waitIdle(s));
        QCOMPARE(pushes().size(), 2);
        QCOMPARE(lastPush().value("lineWidth").toInt(), 22);
        QCOMPARE(lastPush().value("arrowLineWidth").toInt(), 23);
    }

    void syncOffSendsNothing()
    {
        Settings s;
        s.setShowFloatingPanel(false);
        s.syncToServer();
        s.setServerSync(true);
        s.setServerSync(false);
        s.setShowHintAboutApp(false);
        QVERIFY(!request(s));

        // Turned on again, the next push carries the changes made while it was off.
        s.setServerSync(true);
        s.setEffectOnVideo(1);
        QVERIFY(waitIdle(s));
        QCOMPARE(pushes().size(), 1);
        QCOMPARE(lastPush().value("showFloatingPanel"), QJsonValue(false));
    }

    void applyingTheServiceSettingsPushesNothing()
    {
        Settings s;
        s.setServerSync(true);
        QJsonArray array;
        array.append(QJsonObject{{"captureFrameKeySequence", "Ctrl+Alt+S"}});
        array.append(QJsonObject{{"windowWithChatKeySequence", "Ctrl+Alt+C"}});
        array.append(QJsonObject{{"textSize", 14}});
        s.applyClientSettings(array);
        QVERIFY(!request(s)->isBusy());
        QCoreApplication::processEvents();
        QCOMPARE(pushes().size(), 0);
        QVERIFY(s.serverSync());

        // The next push sends back what came, the chat sequence included.
        s.setShowFloatingPanel(false);
        QVERIFY(waitIdle(s));
        QCOMPARE(pushes().size(), 1);
        QCOMPARE(lastPush().value("captureFrameKeySequence").toString(), "Ctrl+Alt+S");
        QCOMPARE(lastPush().value("windowWithChatKeySequence").toString(), "Ctrl+Alt+C");
        QCOMPARE(lastPush().value("textSize").toInt(), 14);
    }
};

TOVI_TEST_MAIN(TestSettingsSync)
#include "tst_settingssync.moc"
