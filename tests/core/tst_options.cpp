#include "TestSupport.h"

#include "core/AccessToken.h"
#include "core/Options.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_messages << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // No session bus, so no system keychain: the token lives in the settings file.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(m_noBus.path()) + "/bus");
        g_previousHandler = qInstallMessageHandler(captureMessage);
    }

    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void initialState()
    {
        std::unique_ptr<Options> options(new Options());
        QVERIFY(options->parent() == nullptr);
        QVERIFY(options->user() != nullptr);
        QVERIFY(options->user()->parent() == nullptr);
        QCOMPARE(options->user()->idCompany(), -1);
        QVERIFY(options->user()->email().isEmpty());
        QVERIFY(options->token()->value().isEmpty());
        QVERIFY(options->companyUid().isEmpty());
        QCOMPARE(options->timezoneOffset(), 0);
        QCOMPARE(options->timezoneOffsetSecs(), 0);
        QCOMPARE(options->serverTimeDifference(), 0);
        QCOMPARE(options->screensInterval(), 60);
        QCOMPARE(options->screensQuality(), 30);
    }

    void setters()
    {
        Options options;
        options.setCompanyUid(QStringLiteral("c0ffee"));
        options.setServerTimeDifference(-17);
        options.setScreensInterval(5);
        options.setScreensQuality(1080);
        options.user()->setEmail(QStringLiteral("a@example.org"));
        options.user()->setIdCompany(12);
        QCOMPARE(options.companyUid(), QStringLiteral("c0ffee"));
        QCOMPARE(options.serverTimeDifference(), -17);
        QCOMPARE(options.screensInterval(), 5);
        QCOMPARE(options.screensQuality(), 1080);
        QCOMPARE(options.user()->email(), QStringLiteral("a@example.org"));
        QCOMPARE(options.user()->idCompany(), 12);
    }

    void timezoneOffset_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("seconds");
        QTest::newRow("west of UTC, half hour") << -90 << -5400;
        QTest::newRow("UTC") << 0 << 0;
        QTest::newRow("east of UTC") << 330 << 19800;
    }
    void timezoneOffset()
    {
        QFETCH(int, minutes);
        QFETCH(int, seconds);
        Options options;
        options.setTimezoneOffset(777);
        options.setTimezoneOffset(minutes);
        QCOMPARE(options.timezoneOffset(), minutes);
        QCOMPARE(options.timezoneOffsetSecs(), seconds);
    }

    // Only a newer stamp than any before logs and asks for the company to be reloaded.
    void companyUpdated()
    {
        Options options;
        QSignalSpy spy(&options, &Options::companyHasToBeUpdated);
        const QString line = QStringLiteral("Options::setCompanyUpdated = ");

        g_messages.clear();
        options.setCompanyUpdated(5);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(g_messages.filter(line), QStringList{line + QStringLiteral(" 0 => 5")});

        g_messages.clear();
        options.setCompanyUpdated(5);
        options.setCompanyUpdated(4);
        options.setCompanyUpdated(0);
        QCOMPARE(spy.count(), 1);
        QVERIFY(g_messages.filter(line).isEmpty());

        options.setCompanyUpdated(6);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(g_messages.filter(line), QStringList{line + QStringLiteral(" 5 => 6")});

        // Stamps beyond the signed range stay unsigned.
        g_messages.clear();
        options.setCompanyUpdated(18446744073709551615ULL);
        QCOMPARE(spy.count(), 3);
        QCOMPARE(g_messages.filter(line), QStringList{line + QStringLiteral(" 6 => 18446744073709551615")});
    }

    // A token stored before start-up is there as soon as the signed-in state exists.
    void storedTokenAvailable()
    {
        {
            QSettings settings;
            settings.setValue(QStringLiteral("Authentication/access_token"), encodeToken("stored-token"));
            settings.sync();
        }
        std::unique_ptr<Options> options(new Options());
        QCOMPARE(options->token()->value(), QStringLiteral("stored-token"));

        options->token()->setValue(QStringLiteral("renewed"));
        QCOMPARE(Options().token()->value(), QStringLiteral("renewed"));
        AccessToken::remove();
        QVERIFY(options->token()->value().isEmpty());
    }

private:
    QTemporaryDir m_noBus;
};

TOVI_TEST_MAIN(TestOptions)
#include "tst_options.moc"
