#include "TestSupport.h"

#include "LocalService.h"
#include "widgets/ImageDownloader.h"

#include <QImage>

// Pictures of the local service over HTTPS: each download has its own network access manager,
// which trusts what the process trusts (the service's authority, as the configuration adds it).
class TestImageDownloaderService : public QObject
{
    Q_OBJECT
private:
    LocalService m_service;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        QVERIFY(LocalService::trustCa(m_service.caFile()));
    }

    void servicePictures()
    {
        ImageDownloader downloader;
        QSignalSpy finished(&downloader, &ImageDownloader::downloadingFinished);
        QList<QImage> avatars;
        QStringList errors;
        const QString avatar = m_service.baseUrl() + "/files/avatars/demo.png";
        const QString logo = m_service.baseUrl() + "/files/logos/demo.png";
        const QString missing = m_service.baseUrl() + "/files/avatars/none.jpg";
        auto onError = [&](QNetworkReply::NetworkError code, const QString&) {
            errors << QString::number(code);
        };
        downloader.get(avatar, [&](const QPixmap& p) { avatars << p.toImage(); }, {}, onError);
        downloader.get(logo, [&](const QPixmap& p) { avatars << p.toImage(); }, {}, onError);
        downloader.get(missing, [&](const QPixmap&) { errors << "picture"; }, {}, onError);
        QVERIFY(tovi::test::waitFor([&] { return finished.count() == 1; }));

        QCOMPARE(avatars.size(), 2);
        for (const QImage& image : avatars) {
            QCOMPARE(image.size(), QSize(96, 96));
            QCOMPARE(qAlpha(image.pixel(0, 0)), 0);             // outside the disc
            QCOMPARE(image.pixel(48, 48), qRgba(255, 255, 255, 255)); // its white centre
        }
        QCOMPARE(errors, QStringList({QString::number(QNetworkReply::ContentNotFoundError)}));
    }
};

TOVI_TEST_MAIN(TestImageDownloaderService)
#include "tst_imagedownloader_service.moc"
