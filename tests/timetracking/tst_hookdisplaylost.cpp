#include "TestSupport.h"

#include "LocalService.h"
#include "SignedInService.h"
#include "TimerChild.h"

#include <QJsonObject>

#include <csignal>

// The X server goes away under a tracking process whose input hook runs: the hook ends, the
// process ends by itself (no hang, no crash) and the running interval's STOP is in the queue.
// The display is an Xvfb of the test's own, so it can be killed; the program's windows are on it,
// or elsewhere (offscreen) while only the hook uses it.
namespace {

QString text(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

class TestHookDisplayLost : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;
    SignedInService m_signedIn{m_service};
    int m_run = 0;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_signedIn.start(5000), qPrintable(m_signedIn.errorString()));
    }

    void cleanupTestCase() { m_signedIn.stop(); }

    void init() { QVERIFY(m_signedIn.reset()); }

    void serverKilledUnderTheHook_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::newRow("windows on the dying display") << "xcb";
        QTest::newRow("windows elsewhere") << "offscreen";
    }

    void serverKilledUnderTheHook()
    {
        QFETCH(QString, platform);
        // The server prints its display number once it listens.
        QProcess xvfb;
        xvfb.setProcessChannelMode(QProcess::SeparateChannels);
        xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "+extension", "RECORD",
                                            "+extension", "XTEST", "-nolisten", "tcp", "-noreset"});
        QVERIFY(xvfb.waitForStarted(5000));
        QVERIFY(tovi::test::waitFor([&] { return xvfb.canReadLine(); }, 10000));
        const QString display = QStringLiteral(":") + QString::fromLatin1(xvfb.readLine().trimmed());

        const QString email = QStringLiteral("display-%1@tovi.test").arg(++m_run);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        TimerChild child(m_service, email);
        QVERIFY(child.start("hook", environment));
        QVERIFY(tovi::test::waitFor([&] {
            return child.hasLine("HOOK 0") && child.ticks() >= 2 && TimerChild::serviceTimers(m_service).size() == 1;
        }, 20000));

        xvfb.kill();
        QVERIFY(xvfb.waitForFinished(5000));
        // Well within the hook's grace and the tracker's wait: a hang would go on for ever.
        QVERIFY2(child.waitFinished(8000), "the tracking process did not end after its display went away");
        QCOMPARE(child.process().exitStatus(), QProcess::NormalExit);
        // The toolkit ends a program whose windows lost their display with 1; elsewhere the
        // program ends its own way.
        if (platform == QLatin1String("offscreen")) {
            QCOMPARE(child.process().exitCode(), 0);
            QVERIFY(child.hasLine("EXIT 0"));
        }
        const QDateTime lastTick = child.lastTick();

        int closed = -1;
        QVERIFY(TimerChild::resume(m_service, email, &closed));
        QCOMPARE(closed, 0); // the dying process wrote its STOP itself
        const QJsonArray timers = TimerChild::serviceTimers(m_service);
        QCOMPARE(timers.size(), 1);
        const QString end = timers.at(0).toObject().value("dta_end").toString();
        QVERIFY2(end == text(lastTick) || end == text(lastTick.addSecs(1)),
                 qPrintable(QStringLiteral("end %1, last tick %2").arg(end, text(lastTick))));
    }
};

TOVI_TEST_MAIN(TestHookDisplayLost)
#include "tst_hookdisplaylost.moc"
