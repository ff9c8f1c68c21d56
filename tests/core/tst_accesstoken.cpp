#include "TestSupport.h"
#include "MemoryKeychain.h"

#include "core/AccessToken.h"
#include "core/Scrambler.h"

#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// Set in the child run of this executable: the token the child must find.
const char* const kChildExpects = "TOVI_TOKEN_CHILD_EXPECTS";
const QString kStoredKey = QStringLiteral("Authentication/access_token");
// 40 characters, like the service's tokens.
const QString kToken = QStringLiteral("b7Qe2XkP9sLm4RtV8wZc1NfH6yJd3GaU5oIrTe0q");


QVariant storedToken() { return QSettings().value(kStoredKey); }

void storeRaw(const QVariant& value)
{
    QSettings settings;
    if (value.isValid())
        settings.setValue(kStoredKey, value);
    else
        settings.remove(kStoredKey);
    settings.sync();
}

int fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}

QStringList g_messages;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    g_messages << message;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

} // namespace

class TestAccessToken : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // No session bus: the system keychain is missing, as on a bare machine, and a developer's
        // real keychain is never touched. Child runs inherit this.
        qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QFile::encodeName(m_noBus.path()) + "/bus");
        g_previousHandler = qInstallMessageHandler(captureMessage);
    }

    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void cleanup()
    {
        AccessToken::setKeychain(nullptr);
        storeRaw(QVariant());
        QSettings().remove(QStringLiteral("Authentication/keychain_outdated"));
        QVERIFY2(!g_messages.join('\n').contains(kToken), "the token reached the log");
        g_messages.clear();
    }

    // Without a keychain the token goes, scrambled, into a settings file only the user can read.
    void storedInRestrictedSettingsFile()
    {
        const QString path = QSettings().fileName();
        QVERIFY(tovi::test::writeFile(path, "[General]\nother=1\n",
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(fileMode(path), 0644);

        AccessToken token;
        QVERIFY(token.value().isEmpty());
        token.setValue(kToken);
        QCOMPARE(token.value(), kToken);

        const QVariant stored = storedToken();
        QCOMPARE(stored.userType(), int(QMetaType::QByteArray));
        QCOMPARE(stored.toByteArray().size(), 56);
        QCOMPARE(stored.toByteArray(), scrambleBytes(kToken.toLatin1(), 0x7A3C91E5u).toBase64());
        QVERIFY(!tovi::test::readFile(path).contains(kToken.toLatin1()));
        QVERIFY(!tovi::test::readFile(path).contains(kToken.toLatin1().toBase64()));
        QCOMPARE(fileMode(path), 0600);
        QCOMPARE(QSettings().value(QStringLiteral("other")).toInt(), 1);
    }

    // Written by this process, read by a new one; after removal the new one finds nothing.
    void survivesRestartAndRemoval()
    {
        AccessToken token;
        token.setValue(kToken);
        runChild(kToken);

        AccessToken::remove();
        QVERIFY(token.value().isEmpty());
        QVERIFY(!storedToken().isValid());
        QVERIFY(!tovi::test::readFile(QSettings().fileName()).contains("access_token"));
        runChild(QString());
    }

    // Helper run as a second process by survivesRestartAndRemoval.
    void childReadsToken()
    {
        if (!qEnvironmentVariableIsSet(kChildExpects))
            QSKIP("runs only as the child of survivesRestartAndRemoval");
        AccessToken token;
        QCOMPARE(token.value(), qEnvironmentVariable(kChildExpects));
    }

    void loadsStoredForms_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("absent") << QVariant() << QString();
        QTest::newRow("empty") << QVariant(QString()) << QString();
        QTest::newRow("byte array") << QVariant(encodeToken("abc123")) << QStringLiteral("abc123");
        QTest::newRow("plain text of the same Base64")
            << QVariant(QString::fromLatin1(encodeToken("abc123"))) << QStringLiteral("abc123");
        QTest::newRow("cut at a zero byte") << QVariant(encodeToken(QByteArray("abc\0def", 7))) << QStringLiteral("abc");
        QTest::newRow("zero byte first") << QVariant(encodeToken(QByteArray("\0def", 4))) << QString();
    }
    void loadsStoredForms()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        storeRaw(stored);
        AccessToken token;
        QCOMPARE(token.value(), expected);
    }

    void removeEmptiesEveryToken()
    {
        AccessToken first;
        first.setValue(QStringLiteral("t1"));
        AccessToken second;
        QCOMPARE(second.value(), QStringLiteral("t1"));
        AccessToken::remove();
        QVERIFY(first.value().isEmpty());
        QVERIFY(second.value().isEmpty());
        QVERIFY(AccessToken().value().isEmpty());
    }

    // With a keychain the settings file never keeps the token.
    void keychainHoldsToken()
    {
        MemoryKeychain keychain;
        AccessToken::setKeychain(&keychain);
        AccessToken token;
        token.setValue(QStringLiteral("k1"));
        QCOMPARE(keychain.stored, QStringLiteral("k1"));
        QVERIFY(!storedToken().isValid());
        QCOMPARE(AccessToken().value(), QStringLiteral("k1"));

        AccessToken::remove();
        QVERIFY(token.value().isEmpty());
        QVERIFY(!keychain.holds);
        QVERIFY(AccessToken().value().isEmpty());
    }

    // A token written while no keychain ran stays readable and moves into the keychain.
    void fileTokenMovesToKeychain()
    {
        MemoryKeychain keychain;
        keychain.available = false;
        AccessToken::setKeychain(&keychain);
        AccessToken().setValue(QStringLiteral("f1"));
        QVERIFY(storedToken().isValid());

        keychain.available = true;
        QCOMPARE(AccessToken().value(), QStringLiteral("f1"));
        QCOMPARE(keychain.stored, QStringLiteral("f1"));
        QVERIFY(!storedToken().isValid());
    }

    void keychainWinsOverFile()
    {
        MemoryKeychain keychain;
        keychain.holds = true;
        keychain.stored = QStringLiteral("new");
        storeRaw(encodeToken("old"));
        AccessToken::setKeychain(&keychain);
        QCOMPARE(AccessToken().value(), QStringLiteral("new"));
        QVERIFY(!storedToken().isValid());
    }

    // A sign-out or sign-in while the keychain does not answer (a locked one whose prompt outlasts
    // the wait) is not undone at the next start by the older token still in the keychain.
    void keychainMissedChange_data()
    {
        QTest::addColumn<QString>("newToken");
        QTest::newRow("signed out") << QString();
        QTest::newRow("signed in again") << QStringLiteral("new");
    }

    void keychainMissedChange()
    {
        QFETCH(QString, newToken);
        MemoryKeychain keychain;
        keychain.holds = true;
        keychain.stored = QStringLiteral("old");
        AccessToken::setKeychain(&keychain);
        keychain.available = false;
        if (newToken.isEmpty())
            AccessToken::remove();
        else
            AccessToken().setValue(newToken);

        // Still no keychain at the next start: the file answers.
        QCOMPARE(AccessToken().value(), newToken);
        keychain.available = true;
        QCOMPARE(AccessToken().value(), newToken);
        // The keychain caught up; the file keeps no token, and later starts agree.
        QCOMPARE(keychain.holds, !newToken.isEmpty());
        QCOMPARE(keychain.stored, newToken);
        QVERIFY(!storedToken().isValid());
        QCOMPARE(AccessToken().value(), newToken);
    }

    void removeClearsKeychainAndFile()
    {
        MemoryKeychain keychain;
        keychain.holds = true;
        keychain.stored = QStringLiteral("k");
        storeRaw(encodeToken("f"));
        AccessToken::setKeychain(&keychain);
        AccessToken::remove();
        QVERIFY(!keychain.holds);
        QVERIFY(!storedToken().isValid());
    }

private:
    void runChild(const QString& expected)
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildExpects), expected);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childReadsToken")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        QVERIFY2(output.contains("PASS   : TestAccessToken::childReadsToken()"), output.constData());
    }

    QTemporaryDir m_noBus;
};

TOVI_TEST_MAIN(TestAccessToken)
#include "tst_accesstoken.moc"
