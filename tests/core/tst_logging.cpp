#include "TestSupport.h"

#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace {
QStringList captured;
void captureHandler(QtMsgType, const QMessageLogContext&, const QString& message) { captured << message; }
}

class TestLogging : public QObject
{
    Q_OBJECT
private:
    QString folder() const { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

private slots:
    // Runs first: a failed set-up must leave Qt's own output in force.
    void unusableFolderKeepsDefaultOutput()
    {
        const QByteArray savedHome = qgetenv("XDG_DATA_HOME");
        const QString blocker = QDir::tempPath() + "/not-a-folder";
        QVERIFY(tovi::test::writeFile(blocker, "x"));
        qputenv("XDG_DATA_HOME", blocker.toUtf8());
        captured.clear();
        qInstallMessageHandler(captureHandler);
        initLogs();
        qInfo() << "after failed set-up";
        qInstallMessageHandler(nullptr);
        qputenv("XDG_DATA_HOME", savedHome);

        QCOMPARE(captured.size(), 3);
        QVERIFY(captured[0].endsWith(" isn't created;"));
        QVERIFY(captured[1].startsWith("Log initialization failed: "));
        QCOMPARE(captured[2], QString("after failed set-up"));
    }

    void levelsAndLiteralText()
    {
        initLogs();
        qDebug() << "a debug line";
        qInfo() << "an info line";
        qWarning() << "a warning line";
        qCritical() << "a critical line";
        qInfo().noquote() << "braces {} and {0} and %1 stay";
        qInstallMessageHandler(nullptr);

        const QString text = QString::fromUtf8(tovi::test::readFile(folder() + "/logs.txt"));
        QVERIFY2(text.contains("[log] [debug] a debug line"), qPrintable(text));
        QVERIFY(text.contains("[log] [info] an info line"));
        QVERIFY(text.contains("[log] [warning] a warning line"));
        QVERIFY(text.contains("[log] [error] a critical line"));
        QVERIFY(text.contains("braces {} and {0} and %1 stay"));
    }

    void threadsDoNotInterleave()
    {
        initLogs();
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            threads << QThread::create([t]() {
                for (int i = 0; i < 500; ++i)
                    qInfo().noquote() << QStringLiteral("thread-%1-line-%2-end").arg(t).arg(i);
            });
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        qInstallMessageHandler(nullptr);
        const QStringList lines = QString::fromUtf8(tovi::test::readFile(folder() + "/logs.txt")).split('\n');
        int count = 0;
        for (const QString& line : lines) {
            if (line.contains("thread-")) {
                QVERIFY2(line.endsWith("-end"), qPrintable(line));
                ++count;
            }
        }
        QCOMPARE(count, 2000);
    }

    // A secret that a caller logs as it is (a download's URL with the token, a body with the
    // password) is masked on its way into the file; the rest of the line stays.
    void sinkMasksSecrets_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("kept");
        QTest::newRow("picture url") << "Downloading https://h/v2/screens/7.jpg?access_token=tok-ABC123&w=300"
                                     << "tok-ABC123" << "https://h/v2/screens/7.jpg?access_token=***&w=300";
        QTest::newRow("comment file") << "comment file https://h/files/a.png?size=2&access_token=T0KEN%2Bx"
                                      << "T0KEN" << "comment file https://h/files/a.png?size=2&access_token=***";
        QTest::newRow("json body") << "body {\"email\":\"a@b.c\",\"password\":\"p4ss\"}" << "p4ss"
                                   << "body {\"email\":\"a@b.c\",\"password\":\"***\"}";
        QTest::newRow("header") << "Authorization: Bearer abc.def" << "abc.def" << "Authorization: Bearer ***";
    }
    void sinkMasksSecrets()
    {
        QFETCH(QString, line);
        QFETCH(QString, secret);
        QFETCH(QString, kept);
        initLogs();
        qInfo().noquote() << line;
        qInfo().noquote() << "a line without any";
        qInstallMessageHandler(nullptr);
        const QString text = QString::fromUtf8(tovi::test::readFile(folder() + "/logs.txt"));
        QVERIFY2(!text.contains(secret), qPrintable(text.right(400)));
        QVERIFY2(text.contains(kept), qPrintable(text.right(400)));
        QVERIFY(text.contains("a line without any"));
    }

    void rotatesAtFiveMebibytes()
    {
        initLogs();
        const QString chunk(1000, QLatin1Char('x'));
        // A little over three full files: the oldest must go.
        for (int i = 0; i < 4 * 5300; ++i)
            qInfo().noquote() << chunk;
        qInfo().noquote() << "the newest line";
        qInstallMessageHandler(nullptr);

        const QString dir = folder();
        QVERIFY(QFile::exists(dir + "/logs.txt"));
        QVERIFY(QFile::exists(dir + "/logs.1.txt"));
        QVERIFY(QFile::exists(dir + "/logs.2.txt"));
        QVERIFY(QFile::exists(dir + "/logs.3.txt"));
        QVERIFY(!QFile::exists(dir + "/logs.4.txt"));
        for (const char* name : {"/logs.txt", "/logs.1.txt", "/logs.2.txt", "/logs.3.txt"})
            QVERIFY(QFileInfo(dir + name).size() <= 5 * 1024 * 1024);
        QVERIFY(tovi::test::readFile(dir + "/logs.txt").contains("the newest line"));
    }
};

TOVI_TEST_MAIN(TestLogging)
#include "tst_logging.moc"
