#include "TestSupport.h"

#include "gallery/DragOutFiles.h"
#include "gallery/LocalVideoFiles.h"
#include "widgets/ImageDownloader.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>

#include <unistd.h>

// The pieces of a gallery item that need no page: dates read out of recording names, the listing
// of the recording folder, and the files a screenshot is dragged out as.
class TestGalleryItems : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    static QDateTime at(int year, int month, int day, int hour, int minute, int second = 0)
    {
        return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void dateFromFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("listed");
        QTest::addColumn<QDateTime>("date");
        const QDateTime june = at(2026, 6, 15, 12, 0);
        QTest::newRow("continuous, one-digit seconds")
            << "contiuous_1305_0945_7.mp4" << june << true << at(2026, 5, 13, 9, 45, 7);
        QTest::newRow("continuous, two-digit seconds")
            << "contiuous_1305_0945_37.mp4" << june << true << at(2026, 5, 13, 9, 45, 37);
        QTest::newRow("manual") << "Tovi_0101_0000.mp4" << june << true << at(2026, 1, 1, 0, 0);
        QTest::newRow("manual, counter read as seconds")
            << "Tovi_1305_0945_2.mp4" << june << true << at(2026, 5, 13, 9, 45, 2);
        QTest::newRow("parts after the third ignored")
            << "Tovi_1305_0945_12_x.mp4" << june << true << at(2026, 5, 13, 9, 45, 12);
        // A name later than now is from the year before: December seen in January.
        QTest::newRow("December seen in January")
            << "contiuous_3112_2359_59.mp4" << at(2027, 1, 1, 0, 5) << true << at(2026, 12, 31, 23, 59, 59);
        QTest::newRow("New Year seen on New Year")
            << "Tovi_0101_0000.mp4" << at(2027, 1, 1, 0, 5) << true << at(2027, 1, 1, 0, 0);
        QTest::newRow("a minute ahead")
            << "Tovi_1506_1201.mp4" << june << true << at(2025, 6, 15, 12, 1);
        QTest::newRow("29 February, last leap year")
            << "Tovi_2902_1000.mp4" << at(2027, 3, 1, 0, 0) << true << at(2024, 2, 29, 10, 0);
        QTest::newRow("no underscore") << "holiday.mp4" << june << false << QDateTime();
        QTest::newRow("no date in the pieces") << "clip_a.mp4" << june << true << QDateTime();
        QTest::newRow("month 13") << "Tovi_0113_1000.mp4" << june << true << QDateTime();
    }
    void dateFromFileName()
    {
        QFETCH(QString, name);
        QFETCH(QDateTime, now);
        QFETCH(bool, listed);
        QFETCH(QDateTime, date);
        bool wasListed = !listed;
        const QDateTime got = LocalVideoFiles::dateFromFileName(name, now, &wasListed);
        QCOMPARE(wasListed, listed);
        QCOMPARE(got.isValid(), date.isValid());
        if (date.isValid())
            QCOMPARE(got, date);
    }

    // Every file is listed, also two of one date; oldest first, undated ones before all.
    void listing()
    {
        const QString folder = m_dir.filePath(QStringLiteral("videos"));
        QVERIFY(QDir().mkpath(folder));
        const QStringList names{
            QStringLiteral("Tovi_1305_0945.mp4"),
            QStringLiteral("contiuous_1305_0945_00.mp4"), // the same second as the manual one
            QStringLiteral("Tovi_1305_0945_1.mp4"),
            QStringLiteral("clip_a.mp4"),
            QStringLiteral("clip_b.mp4"),
            QStringLiteral("holiday.mp4"),
            QStringLiteral("Tovi_1405_0800.txt"),
            QStringLiteral("contiuous_3112_2359_59.mp4"),
        };
        for (const QString& name : names)
            QVERIFY(tovi::test::writeFile(folder + QLatin1Char('/') + name, "x"));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("Tovi_0101_0101.mp4"))); // a folder, not a file

        const QList<LocalVideo> videos = LocalVideoFiles::list(folder, at(2026, 6, 15, 12, 0));
        QStringList order;
        for (const LocalVideo& video : videos) {
            QVERIFY(QFileInfo(video.path).isAbsolute());
            order << QFileInfo(video.path).fileName();
        }
        QCOMPARE(order, (QStringList{
                            QStringLiteral("clip_a.mp4"),
                            QStringLiteral("clip_b.mp4"),
                            QStringLiteral("contiuous_3112_2359_59.mp4"),
                            QStringLiteral("Tovi_1305_0945.mp4"),
                            QStringLiteral("contiuous_1305_0945_00.mp4"),
                            QStringLiteral("Tovi_1305_0945_1.mp4"),
                        }));
        QCOMPARE(videos.at(2).date, at(2025, 12, 31, 23, 59, 59));
        QCOMPARE(videos.at(3).date, videos.at(4).date);

        QVERIFY(LocalVideoFiles::list(m_dir.filePath(QStringLiteral("missing"))).isEmpty());
        QVERIFY(LocalVideoFiles::list(QString()).isEmpty());
    }

    // A dragged-out screenshot goes into a private folder of ours, truncated, with its EXIF
    // record; a longer old file or a planted link elsewhere changes nothing.
    void dragOutJpeg()
    {
        const QString folder = DragOutFiles::folder();
        QVERIFY(!folder.isEmpty());
        QCOMPARE(QFileInfo(folder).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                                     | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        QCOMPARE(QFileInfo(folder).ownerId(), uint(getuid()));

        const QString name = QStringLiteral("tovi-screen-2024-05-06-07-15-00.jpg");
        const QString path = folder + QLatin1Char('/') + name;
        QVERIFY(tovi::test::writeFile(path, QByteArray(4 * 1024 * 1024, 'z')));
        // A planted link in the shared temporary folder under the same name stays untouched.
        const QString victim = m_dir.filePath(QStringLiteral("victim"));
        QVERIFY(tovi::test::writeFile(victim, "keep"));
        const QString shared = QDir::tempPath() + QLatin1Char('/') + name;
        QFile::remove(shared);
        QVERIFY(QFile::link(victim, shared));

        QPixmap picture(320, 200);
        picture.fill(Qt::darkGreen);
        const JpgExif record{QStringLiteral("Tovi"), at(2024, 5, 6, 7, 15)};
        QCOMPARE(DragOutFiles::writeJpeg(name, picture, record), path);
        const QByteArray bytes = tovi::test::readFile(path);
        QVERIFY(bytes.size() < 1024 * 1024);
        QVERIFY(bytes.startsWith("\xFF\xD8"));
        QCOMPARE(QImage::fromData(bytes).size(), QSize(320, 200));
        const JpgExif back = ImageDownloader::readExif(bytes);
        QCOMPARE(back.software, record.software);
        QCOMPARE(back.date, record.date);
        QCOMPARE(tovi::test::readFile(victim), QByteArray("keep"));
        QFile::remove(shared);

        // Names that would leave the folder are refused.
        QVERIFY(DragOutFiles::writeJpeg(QStringLiteral("../escape.jpg"), picture, record).isEmpty());
        QVERIFY(DragOutFiles::writeJpeg(QStringLiteral(".hidden.jpg"), picture, record).isEmpty());
        QVERIFY(DragOutFiles::writeJpeg(QString(), picture, record).isEmpty());
    }
};

TOVI_TEST_MAIN(TestGalleryItems)
#include "tst_galleryitems.moc"
