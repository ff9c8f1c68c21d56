#include "gallery/DisplayImage.h"

#include "api/LogMasking.h"
#include "core/Globals.h"
#include "core/WholeFile.h"
#include "kits/WaitingSpinnerWidget.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapUtils.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

ImageBytesCache& DisplayImage::downloadCache()
{
    static ImageBytesCache cache;
    return cache;
}

DisplayImage::DisplayImage(const QString& url, qint64 authorId, const QDateTime& date, QWidget* parent)
    : FullScreenDisplayBase(authorId, date, parent, true, true)
{
    build();
    watchDownloads();
    load(url);
    connect(this, &FullScreenDisplayBase::clicked, this, &QWidget::close);
    connect(this, &FullScreenDisplayBase::downloadSig, this, &DisplayImage::saveImage);
}

DisplayImage::DisplayImage(const QString& url, QWidget* parent)
    : FullScreenDisplayBase(-1, QDateTime(), parent, false, true)
{
    build();
    watchDownloads();
    load(url);
    connect(this, &FullScreenDisplayBase::clicked, this, &QWidget::close);
}

void DisplayImage::watchDownloads()
{
    connect(Globals::instance().imageDownloader(), &ImageDownloader::urlFinished, this,
            [this](const QString& finished, const QByteArray& bytes) {
                if (finished != m_url)
                    return;
                if (!bytes.isEmpty())
                    downloadCache().insert(finished, bytes);
                // The downloader hands an unreadable picture to nobody; the spinner would turn on.
                if (m_picture.isNull() && m_imageLabel->text().isEmpty() && m_spinner->isSpinning()) {
                    m_imageLabel->setText(tr("Error: %1").arg(tr("the picture could not be read")));
                    m_spinner->stop();
                }
            });
}

void DisplayImage::showUrl(const QString& url)
{
    if (url == m_url && !m_picture.isNull())
        return;
    load(url);
}

void DisplayImage::load(const QString& url)
{
    m_url = url;
    m_picture = QPixmap();
    m_imageLabel->clear();
    m_spinner->start();

    QPixmap pixmap;
    if (downloadCache().contains(url)) {
        qDebug().noquote() << "DisplayImage::DisplayImage url" << maskSecrets(url)
                           << "is cached, loading from cached data...";
        pixmap.loadFromData(downloadCache().value(url));
        if (pixmap.isNull()) {
            downloadCache().remove(url);
            qDebug() << "DisplayImage::DisplayImage pixmap loaded from cache is null, downloading again...";
        }
    }
    if (pixmap.isNull()) {
        QPointer<DisplayImage> self(this);
        pixmap = Globals::instance().imageDownloader()->get(
            url,
            [self, url](const QPixmap& loaded) {
                if (!self) {
                    qDebug() << "DisplayImage::DisplayImage downloading url succeed but parent "
                                "DisplayImage already destroyed";
                    return;
                }
                // A picture stepped away from meanwhile.
                if (self->m_url != url)
                    return;
                self->showPixmap(loaded);
                self->m_spinner->stop();
            },
            {},
            [self, url](QNetworkReply::NetworkError, const QString& message) {
                // Qt's text names the address, token included.
                const QString shown = maskSecrets(message);
                if (!self) {
                    qDebug().noquote() << QStringLiteral("DisplayImage::DisplayImage downloading url failed with "
                                                         "network error '%1' but parent DisplayImage already "
                                                         "destroyed")
                                              .arg(shown);
                    return;
                }
                if (self->m_url != url)
                    return;
                self->m_imageLabel->setText(tr("Error: %1").arg(shown));
                self->m_spinner->stop();
            });
    }
    if (!pixmap.isNull()) {
        showPixmap(pixmap);
        m_spinner->stop();
    }
}

DisplayImage::DisplayImage(const QPixmap& pixmap, const QString& url, QWidget* parent)
    : FullScreenDisplayBase(-1, QDateTime(), parent, false, true)
    , m_url(url)
{
    build();
    showPixmap(pixmap);
    connect(this, &FullScreenDisplayBase::clicked, this, &QWidget::close);
}

void DisplayImage::build()
{
    m_imageLabel = new QLabel(this);
    m_imageLabel->setStyleSheet(QStringLiteral("color: white;"));
    m_spinner = new WaitingSpinnerWidget(this, true, true);
    m_spinner->setColor(Qt::white);

    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_imageLabel);
    row->addStretch();
    column->addStretch();
    column->addLayout(row);
    column->addStretch();
}

void DisplayImage::setImage(const QPixmap& pixmap, const QString& url)
{
    m_spinner->stop();
    m_imageLabel->setText(QString());
    showPixmap(pixmap);
    m_url = url;
}

void DisplayImage::showPixmap(const QPixmap& pixmap)
{
    m_picture = pixmap;
    const qreal ratio = devicePixelRatioF();
    QSize displaySize;
    QSize canvas;
    PixmapUtils::fitSize(displaySize, canvas, pixmap.size(), QSize(-1, -1), size());
    const QSize pixels(qRound(displaySize.width() * ratio), qRound(displaySize.height() * ratio));
    m_displayed = pixmap.isNull() ? QPixmap()
                                  : pixmap.scaled(pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_displayed.setDevicePixelRatio(ratio);
    m_imageLabel->setPixmap(m_displayed);
}

QByteArray DisplayImage::bytesToSave(const QByteArray& downloaded, const QPixmap& picture, const QString& path)
{
    if (!downloaded.isEmpty())
        return downloaded;
    if (picture.isNull())
        return {};
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "jpeg")
        format = "jpg";
    if (!QImageWriter::supportedImageFormats().contains(format))
        format = "png";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, format.constData()))
        return {};
    return bytes;
}

bool DisplayImage::writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    if (bytes.isEmpty()) {
        *error = QStringLiteral("nothing to write");
        return false;
    }
    return WholeFile::write(path, bytes, error);
}

void DisplayImage::saveImage()
{
    // The viewer goes first; what the save needs is taken along, so nothing below touches it.
    close();
    const QString url = m_url;
    const QPixmap picture = m_picture;
    const QString defaultName = safeFileName(m_fileName);

    QString folder = Globals::instance().lastFolder().toLocalFile();
    if (folder.isEmpty())
        folder = QDir::homePath();
    const QString start = folder + QLatin1Char('/') + defaultName;
    const QString path = QFileDialog::getSaveFileName(nullptr, tr("Save Image"), start,
                                                      tr("Image Files (*.png *.jpg *.bmp);;All Files (*)"));
    if (path.isEmpty())
        return;
    QString error;
    const QByteArray bytes = bytesToSave(downloadCache().value(url), picture, path);
    if (!writeFile(path, bytes, &error)) {
        qWarning().noquote() << "DisplayImage::saveImage" << QFileInfo(path).fileName() << error;
        QMessageBox::information(nullptr, tr("Unable to save image"), tr("Error saving image"), QMessageBox::Ok);
        return;
    }
    Globals::instance().setLastFolder(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

#include "moc_DisplayImage.cpp"
