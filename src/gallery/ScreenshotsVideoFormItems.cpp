// The items of the gallery page: where they come from, their thumbnails, drag-out, opening and
// the deletion request.
#include "gallery/ScreenshotsVideoForm.h"

#include "api/BaseAPI.h"
#include "api/DeleteImageAPI.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "gallery/DisplayImage.h"
#include "gallery/DisplayVideo.h"
#include "gallery/DragOutFiles.h"
#include "gallery/EventsListenerDrag.h"
#include "gallery/Ui_ScreenshotsVideoForm.h"
#include "kits/AVPlayer.h"
#include "kits/VideoFrameExtractor.h"
#include "widgets/ImageButtonBig.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapCache.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>

namespace {

// After a drag the dropped copy stays this long for the program that took it.
constexpr int kDragFileLifeMs = 2000;

// The size each video's cached first frame was scaled to cover; a larger thumbnail size asks for
// it again. Paths whose video gave no picture keep their gray square for the run.
QHash<QString, QSize>& thumbnailSizes()
{
    static QHash<QString, QSize> sizes;
    return sizes;
}

} // namespace

void ScreenshotsVideoForm::loadVideoFiles()
{
    m_videoFiles = LocalVideoFiles::list(Globals::instance().settings()->recordingDir());
    hideAllItems();
}

void ScreenshotsVideoForm::listScreenshot(int slot, const DrawScreenItem& item, const QString& fullUrl)
{
    const quint64 listing = m_listing;
    QPointer<ScreenshotsVideoForm> self(this);
    ImageDownloader* downloader = Globals::instance().imageDownloader();
    connect(downloader, &ImageDownloader::urlFinished, this, &ScreenshotsVideoForm::onUrlFinished,
            Qt::UniqueConnection);
    if (slot < m_itemsPerPage)
        reserveSlot(slot);
    const auto [picture, record] = downloader->getWithExif(
        item.id, fullUrl, [self, listing, slot, item, fullUrl](const QPixmap& loaded, const JpgExif& exif) {
            if (self)
                self->onScreenshotDownloaded(listing, slot, item, fullUrl, loaded, exif);
        });
    Q_UNUSED(record)
    if (!picture.isNull())
        showScreenshotItem(slot, picture, item.id, fullUrl);
    else if (fullUrl.isEmpty())
        releaseSlot(slot);
    else
        m_awaitedUrls.insert(fullUrl, slot);
}

void ScreenshotsVideoForm::onUrlFinished(const QString& url)
{
    // Pictures reach their slots before this; a slot still blank got none.
    const QList<int> waiting = m_awaitedUrls.values(url);
    m_awaitedUrls.remove(url);
    for (int slot : waiting)
        releaseSlot(slot);
}

void ScreenshotsVideoForm::reserveSlot(int slot)
{
    QListWidgetItem* item = m_ui->listWidget->item(slot);
    if (!item)
        return;
    // Unhiding a row lays out and repaints the whole list, even when it was not hidden.
    if (item->isHidden())
        item->setHidden(false);
    if (QWidget* cell = m_ui->listWidget->itemWidget(item))
        cell->show();
}

void ScreenshotsVideoForm::releaseSlot(int slot)
{
    ImageButtonBig* button = slotButton(slot);
    if (!button || !button->isHidden())
        return;
    QListWidgetItem* item = m_ui->listWidget->item(slot);
    if (!item->isHidden())
        item->setHidden(true);
}

void ScreenshotsVideoForm::onScreenshotDownloaded(quint64 listing, int slot, const DrawScreenItem& item,
                                                  const QString& fullUrl, const QPixmap& picture, JpgExif record)
{
    blockButtons();
    if (!record.date.isValid() || record.software.isEmpty()) {
        record.date = item.dtaCreate;
        record.software = QStringLiteral("UNKNOWN");
    }
    PixmapCache::insertExif(item.id, record);
    // The record is kept either way; the slot belongs to a newer listing.
    if (listing != m_listing)
        return;
    showScreenshotItem(slot, picture, item.id, fullUrl);
}

void ScreenshotsVideoForm::showScreenshotItem(int slot, const QPixmap& picture, const QString& id,
                                              const QString& url)
{
    ImageButtonBig* button = slotButton(slot);
    if (slot >= m_itemsPerPage || !button || picture.isNull())
        return;
    button->setThumbnailFit(picture, m_buttonSize, m_thumbRadius, Qt::black);
    button->setState(Screenshot);
    button->m_url = url;
    button->m_index = slot;
    button->resetHover();
    button->m_id = id;
    button->show();
    reserveSlot(slot);
    emit slotFilled(slot);
}

QSize ScreenshotsVideoForm::thumbnailTarget() const
{
    // Thumbnails are drawn at one device pixel per unit (see ClickableLabel).
    return m_buttonSize;
}

void ScreenshotsVideoForm::showVideoItem(int slot, const QString& path)
{
    QPixmap picture;
    const QSize made = thumbnailSizes().value(path);
    const QSize wanted = thumbnailTarget();
    const bool bigEnough = made.isEmpty() || (made.width() >= wanted.width() && made.height() >= wanted.height());
    reserveSlot(slot);
    if (PixmapCache::find(path, picture) && bigEnough) {
        placeVideo(slot, path, picture);
        return;
    }
    extractVideoThumbnail(path, slot);
}

void ScreenshotsVideoForm::placeVideo(int slot, const QString& path, const QPixmap& picture)
{
    ImageButtonBig* button = slotButton(slot);
    if (!button)
        return;
    button->setVideoThumbnail(picture, m_buttonSize, m_thumbRadius, 1);
    button->setState(Video);
    button->m_url = path;
    button->m_id.clear();
    button->show();
    reserveSlot(slot);
    button->resetHover();
    emit slotFilled(slot);
}

void ScreenshotsVideoForm::extractVideoThumbnail(const QString& path, int slot)
{
    auto* extractor = new QtAV::VideoFrameExtractor(this);
    const quint64 listing = m_listing;
    connect(extractor, &QtAV::VideoFrameExtractor::frameExtracted, extractor,
            [this, extractor, listing, path, slot](const QtAV::VideoFrame& frame) {
                onFrameExtracted(extractor, listing, path, slot, frame);
            });
    connect(extractor, &QtAV::VideoFrameExtractor::error, extractor,
            [this, extractor, listing, slot](const QString& message) {
                onExtractorError(extractor, listing, slot, message);
            });
    // Only as large as a thumbnail needs: a full 1080p frame per video would cost 8 MB each.
    extractor->setTargetSize(thumbnailTarget());
    extractor->setAsync(true);
    extractor->setSource(path);
    extractor->setPosition(0);
    extractor->setPrecision(10000);
    m_extractors.append(extractor);
}

void ScreenshotsVideoForm::onFrameExtracted(QtAV::VideoFrameExtractor* extractor, quint64 listing,
                                            const QString& path, int slot, const QtAV::VideoFrame& frame)
{
    QPixmap picture;
    if (frame.isValid()) {
        picture = QPixmap::fromImage(frame.toImage(QImage::Format_ARGB32));
        thumbnailSizes().insert(path, extractor->targetSize());
    } else {
        picture = QPixmap(UiMetrics::thumbnailSize);
        picture.fill(Qt::gray);
        thumbnailSizes().insert(path, QSize());
    }
    PixmapCache::insert(path, picture);
    blockButtons();
    extractor->deleteLater();
    if (listing != m_listing || slot >= m_ui->listWidget->count())
        return;
    placeVideo(slot, path, picture);
}

void ScreenshotsVideoForm::onExtractorError(QtAV::VideoFrameExtractor* extractor, quint64 listing, int slot,
                                            const QString& message)
{
    qDebug().noquote() << message;
    extractor->deleteLater();
    if (listing == m_listing)
        releaseSlot(slot);
}

void ScreenshotsVideoForm::onDragAndDrop(ImageButtonBig* button)
{
    if (button->state() == Video) {
        const QUrl url = QUrl::fromLocalFile(button->m_url);
        if (button->m_url.isEmpty() || !QFileInfo(button->m_url).isFile() || !url.isValid())
            return;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setUrls({url});
        drag->setMimeData(mime);
        drag->setPixmap(button->pixmap(Qt::ReturnByValue));
        new EventsListenerDrag(drag, this);
        // The recording itself is offered; nothing is copied or removed.
        drag->exec(Qt::CopyAction);
        return;
    }
    if (button->state() != Screenshot)
        return;
    QPixmap picture;
    if (!PixmapCache::find(button->m_url, picture))
        return;
    const QPixmap dragPicture = button->pixmap(Qt::ReturnByValue);
    JpgExif record;
    QString name;
    if (PixmapCache::findExif(button->m_id, record)) {
        name = QStringLiteral("tovi-screen-") + record.date.toString(QStringLiteral("yyyy-MM-dd-hh-mm-ss"));
    } else {
        name = button->m_id;
        record.software = QStringLiteral("UNKNOWN");
        record.date = QDateTime::currentDateTime();
    }
    const QString path = DragOutFiles::writeJpeg(name + QStringLiteral(".jpg"), picture, record);
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setUrls({url});
    drag->setMimeData(mime);
    drag->setPixmap(dragPicture);
    new EventsListenerDrag(drag, this);
    QPointer<QDrag> guard(drag);
    drag->exec(Qt::CopyAction);
    if (guard) {
        QObject* dragObject = drag;
        connect(drag, &QObject::destroyed, this, [this, dragObject, url] { onDragObjectDestroyed(dragObject, url); });
    } else {
        onDragObjectDestroyed(nullptr, url);
    }
}

void ScreenshotsVideoForm::onDragObjectDestroyed(QObject* drag, const QUrl& url)
{
    if (drag)
        disconnect(drag, nullptr, nullptr, nullptr);
    if (QFileInfo::exists(url.toLocalFile()))
        QTimer::singleShot(kDragFileLifeMs, this, [this, url] { removeDragFile(url); });
}

void ScreenshotsVideoForm::removeDragFile(const QUrl& url) { QFile::remove(url.toLocalFile()); }

void ScreenshotsVideoForm::openItem(ImageButtonBig* button)
{
    if (button->state() == Video) {
        if (!QFileInfo(button->m_url).isFile())
            return;
        QtAV::AVPlayer* player = sharedPlayer();
        player->setFile(button->m_url);
        auto* viewer = new DisplayVideo(player, -1, QDateTime(), nullptr, false, true);
        QPointer<QtAV::AVPlayer> guard(player);
        connect(viewer, &DisplayVideo::aboutToClose, this, [this, guard] {
            if (guard)
                onVideoViewerClosed(guard);
        });
        addViewerArrows(viewer, false);
        emit viewerOpened(viewer);
        viewer->show();
    } else if (button->state() == Screenshot) {
        QPixmap picture;
        if (!PixmapCache::find(button->m_url, picture) || picture.isNull())
            return;
        auto* viewer = new DisplayImage(picture, button->m_url, nullptr);
        addViewerArrows(viewer, true);
        emit viewerOpened(viewer);
        viewer->show();
    }
}

void ScreenshotsVideoForm::onVideoViewerClosed(QtAV::AVPlayer* player)
{
    player->setRenderer(nullptr);
    player->stop();
}

void ScreenshotsVideoForm::sendDeleteRequest(const QStringList& ids)
{
    auto* request = new DeleteImageAPI(this);
    connect(request, &BaseAPI::finished, this, [this, request] {
        clearSelection();
        updateFromServer();
        request->deleteLater();
    });
    connect(request, &BaseAPI::error, request, &QObject::deleteLater);
    connect(request, &QObject::destroyed, this, [this, request] { disconnect(request, nullptr, this, nullptr); });
    enqueueApiRequest(request, ids);
}
