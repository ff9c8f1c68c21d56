// The program's writers of stored files on a disk that fails under them (EIO, a full disk): the
// file they would replace stays whole and the writer says it failed, with the disk's reason.
// The disk is the LD_PRELOAD library of tests/support/failwrites, loaded into this suite.
#include "FailingDiskPreload.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include "core/Globals.h"
#include "gallery/DisplayImage.h"
#include "gallery/DragOutFiles.h"
#include "gallery/VideoFileSaver.h"
#include "platform/Autostart.h"
#include "recording/FileMetadata.h"
#include "timetracking/KeptActionsFile.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <unistd.h>

namespace {

const bool kPreloaded = tovi::test::startAgainWithFailingDisk(TOVI_FAILWRITES, "tst_wholefile");

// What a writer's call came to: whether it took the write for done, and what it said.
struct Outcome {
    bool claimedDone = false;
    QString said;
};

using tovi::test::LogCapture;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QByteArray smallPng(const QColor& colour)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray lastFolderBytes(const QUrl& url)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << url;
    return bytes;
}

ActionRow keptRow(int idTimer)
{
    ActionRow row;
    row.id = idTimer;
    row.idStartAction = idTimer;
    row.idTimer = idTimer;
    row.type = 1;
    row.data = QVariantMap{{QStringLiteral("timer"), idTimer}};
    row.companyUid = QStringLiteral("company");
    return row;
}

// A writer of the program: where it writes, bytes of an earlier good file there, and the call
// that replaces it.
struct Writer {
    std::function<QString()> target;
    QByteArray good;
    std::function<Outcome(int round)> write;
};

} // namespace

Q_DECLARE_METATYPE(Writer)

class TestWholeFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_world;
    QString m_switch;
    QTimer m_boxCloser;

    void failDisk(const QString& folder, const QByteArray& error)
    {
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_PREFIX", QDir(folder).absolutePath().toUtf8() + '/'));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_ERRNO", error));
        QVERIFY(tovi::test::writeFile(m_switch, "on"));
    }
    void mendDisk() { QFile::remove(m_switch); }

    static QString userFolder(const QString& name)
    {
        const QString folder = QDir::tempPath() + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        return folder;
    }

    static QList<QPair<const char*, Writer>> writers()
    {
        QList<QPair<const char*, Writer>> all;
        all.append({"the last folder of the file dialogs", Writer{
            [] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/lastFolder"); },
            lastFolderBytes(QUrl::fromLocalFile(QStringLiteral("/home/good/folder"))),
            [](int round) {
                const QUrl url = QUrl::fromLocalFile(QStringLiteral("/home/new/folder%1").arg(round));
                LogCapture log;
                Globals::instance().setLastFolder(url);
                return Outcome{Globals::instance().lastFolder() == url && !log.text().contains(QLatin1String("can't store")),
                               log.text()};
            }}});

        all.append({"a picture saved from the viewer", Writer{
            [] { return userFolder(QStringLiteral("Pictures")) + QStringLiteral("/saved.png"); },
            smallPng(Qt::darkGreen),
            [](int round) {
                QString error;
                const bool done = DisplayImage::writeFile(userFolder(QStringLiteral("Pictures")) + QStringLiteral("/saved.png"),
                                                          smallPng(QColor(round, 0, 200)), &error);
                return Outcome{done, error};
            }}});

        all.append({"the autostart entry", Writer{
            [] { return Autostart::entryPath(); },
            Autostart::entryText(QStringLiteral("/opt/an earlier tovi/tovi")),
            [](int) {
                LogCapture log;
                const bool done = Autostart().setAutostart(true);
                return Outcome{done, log.text()};
            }}});

        all.append({"a screenshot restamped", Writer{
            [] { return userFolder(QStringLiteral("Shots")) + QStringLiteral("/shot.png"); },
            smallPng(Qt::darkRed),
            [](int) {
                LogCapture log;
                updateFileMetadata(userFolder(QStringLiteral("Shots")) + QStringLiteral("/shot.png"));
                return Outcome{!log.text().contains(QLatin1String("failed")), log.text()};
            }}});

        all.append({"a video saved from the gallery", Writer{
            [] { return userFolder(QStringLiteral("Videos")) + QStringLiteral("/saved.mp4"); },
            QByteArray(3000, 'g'),
            [](int round) {
                const QString source = userFolder(QStringLiteral("Downloads")) + QStringLiteral("/video.mp4");
                tovi::test::writeFile(source, QByteArray(2000 + round, 'n'));
                LogCapture log;
                auto* saver = new VideoFileSaver(QUrl::fromLocalFile(source),
                                                 userFolder(QStringLiteral("Videos")) + QStringLiteral("/saved.mp4"));
                QSignalSpy done(saver, &VideoFileSaver::done);
                if (!saver->start())
                    return Outcome{false, log.text()};
                if (done.isEmpty() && !done.wait(20000))
                    return Outcome{true, QStringLiteral("no answer from the saver")};
                return Outcome{done.first().at(0).toBool(), done.first().at(1).toString()};
            }}});

        all.append({"a picture dragged out of the gallery", Writer{
            [] { return DragOutFiles::folder() + QStringLiteral("/dragged.jpg"); },
            QByteArray(5000, 'd'),
            [](int round) {
                LogCapture log;
                QPixmap picture(32, 20);
                picture.fill(QColor(round, 100, 0));
                const QString path = DragOutFiles::writeJpeg(QStringLiteral("dragged.jpg"), picture,
                                                             JpgExif{QStringLiteral("Tovi"), QDateTime::currentDateTime()});
                return Outcome{!path.isEmpty(), log.text()};
            }}});

        all.append({"the actions kept outside the data folder", Writer{
            [] { return KeptActionsFile(QStringLiteral("/data/queue.db")).path(); },
            QByteArray(),
            [](int round) {
                LogCapture log;
                const bool done = KeptActionsFile(QStringLiteral("/data/queue.db")).save({keptRow(round), keptRow(round + 1)});
                return Outcome{done, log.text()};
            }}});
        return all;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(kPreloaded);
        QVERIFY(m_world.isValid());
        // Every writer's folder is in the suite's own world, also when it runs outside the test command.
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QString folder = m_world.filePath(QString::fromLatin1(name));
            QVERIFY(QDir().mkpath(folder));
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            qputenv(name, folder.toUtf8());
        }
        m_switch = m_world.filePath(QStringLiteral("disk-failing"));
        QVERIFY(tovi::test::setFailingDisk("TOVI_FAILWRITES_SWITCH", m_switch.toUtf8()));
        // A writer that fails tells the user in a message box; it is closed as a user would.
        connect(&m_boxCloser, &QTimer::timeout, this, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        m_boxCloser.start(50);
    }

    void cleanup() { mendDisk(); }

    void failingDiskKeepsTheEarlierFile_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<int>("error");
        for (const auto& [name, writer] : writers()) {
            QTest::addRow("%s, EIO", name) << writer << EIO;
            QTest::addRow("%s, a full disk", name) << writer << ENOSPC;
        }
    }
    void failingDiskKeepsTheEarlierFile()
    {
        QFETCH(Writer, writer);
        QFETCH(int, error);
        const QString target = writer.target();
        const QString folder = QFileInfo(target).absolutePath();
        QByteArray good = writer.good;
        if (good.isEmpty()) {
            // A file only the writer itself writes well.
            QVERIFY(writer.write(0).claimedDone);
            good = readAll(target);
        } else {
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(tovi::test::writeFile(target, good));
        }
        QVERIFY(!good.isEmpty());
        const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);

        failDisk(folder, error == EIO ? "EIO" : "ENOSPC");
        const Outcome outcome = writer.write(error);
        mendDisk();

        QVERIFY2(readAll(target) == good,
                 qPrintable(QStringLiteral("the earlier file was replaced by %1 bytes").arg(readAll(target).size())));
        QVERIFY2(!outcome.claimedDone, qPrintable(QStringLiteral("the write was taken for done; said: ") + outcome.said));
        // The disk's own reason, in the log line or the error the user is shown.
        QVERIFY2(outcome.said.contains(QString::fromLocal8Bit(std::strerror(error))), qPrintable(outcome.said));
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);
    }

    // The same writers replace the file when the disk takes the writes: the test above sees each
    // writer at work, not one that writes nothing.
    void healthyDiskReplacesTheFile_data()
    {
        QTest::addColumn<Writer>("writer");
        for (const auto& [name, writer] : writers())
            QTest::addRow("%s", name) << writer;
    }
    void healthyDiskReplacesTheFile()
    {
        QFETCH(Writer, writer);
        const QString target = writer.target();
        const QByteArray earlier = writer.good.isEmpty() ? QByteArrayLiteral("an earlier file") : writer.good;
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(tovi::test::writeFile(target, earlier));
        const Outcome outcome = writer.write(7);
        QVERIFY2(outcome.claimedDone, qPrintable(outcome.said));
        const QByteArray now = readAll(target);
        QVERIFY(now != earlier);
        QVERIFY(!now.isEmpty());
    }
};

TOVI_TEST_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
