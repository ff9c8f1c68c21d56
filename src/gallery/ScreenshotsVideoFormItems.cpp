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
#include "widgets/InfoDialog.h"
#include "kits/AVPlayer.h"
#include "kits/VideoFrameExtractor.h"
#include "platform/WorkerPriority.h"
#include "widgets/ImageButtonBig.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapCache.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThreadPool>
#include <QDrag>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QListWidget>
#include <QMimeData>
#include <QPixmapCache>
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

QString ScreenshotsVideoForm::thumbnailKey(const QString& url) const
{
    const QSize size = thumbnailTarget();
    return QStringLiteral("gallery-thumbnail:%1x%2:").arg(size.width()).arg(size.height()) + url;
}

void ScreenshotsVideoForm::listScreenshot(int slot, const DrawScreenItem& item, const QString& fullUrl)
{
    const quint64 listing = m_listing;
    ImageDownloader* downloader = Globals::instance().imageDownloader();
    connect(downloader, &ImageDownloader::urlFinished, this, &ScreenshotsVideoForm::onUrlFinished,
            Qt::UniqueConnection);
    if (slot < m_itemsPerPage)
        reserveSlot(slot);
    if (fullUrl.isEmpty()) {
        releaseSlot(slot);
        return;
    }
    if (keepsItem(slot, Screenshot, fullUrl, item.id))
        return;
    // Only the thumbnail is kept: the whole picture is decoded when the viewer opens, from the
    // bytes the download cache holds.
    QPixmap thumbnail;
    JpgExif record;
    if (QPixmapCache::find(thumbnailKey(fullUrl), &thumbnail) && PixmapCache::findExif(item.id, record)) {
        showScreenshotItem(slot, thumbnail, item.id, fullUrl);
        return;
    }
    QPointer<ScreenshotsVideoForm> self(this);
    downloader->getScaled(fullUrl, thumbnailTarget(),
                          [self, listing, slot, item, fullUrl](const QImage& loaded, const JpgExif& exif) {
                              if (!self)
                                  return;
                              // The cell stays while the picture is taken in and drawn.
                              if (listing == self->m_listing && !loaded.isNull())
                                  self->m_slotsShaping.insert(slot);
                              self->takeLater([self, listing, slot, item, fullUrl, loaded, exif] {
                                  self->onScreenshotDownloaded(listing, slot, item, fullUrl, loaded, exif);
                              });
                          });
    m_awaitedUrls.insert(fullUrl, slot);
}

void ScreenshotsVideoForm::onUrlFinished(const QString& url, const QByteArray& bytes)
{
    // Kept (within the cache's bound) for the viewer and drag-out.
    if (!bytes.isEmpty() && m_awaitedUrls.contains(url))
        DisplayImage::downloadCache().insert(url, bytes);
    // A slot whose picture came is being drawn (see releaseSlot); one still blank got none.
    const QList<int> waiting = m_awaitedUrls.values(url);
    m_awaitedUrls.remove(url);
    for (int slot : waiting)
        releaseSlot(slot);
}

void ScreenshotsVideoForm::reserveSlot(int slot)
{
    // The row only: the slot's widget shows with its picture (see SlotGridView).
    if (slot >= 0 && slot < m_ui->listWidget->count())
        m_ui->listWidget->setSlotRowHidden(slot, false);
}

void ScreenshotsVideoForm::releaseSlot(int slot)
{
    // Its own item gave no picture: the earlier one's goes.
    if (const auto stale = m_staleSlots.find(slot); stale != m_staleSlots.end() && !m_slotsShaping.contains(slot)) {
        m_staleSlots.erase(stale);
        emptySlot(slot);
        return;
    }
    ImageButtonBig* button = slotButton(slot);
    // A thumbnail on its way keeps the cell: giving it back and taking it again lays out and
    // repaints the whole grid twice, and moves every later cell meanwhile.
    if (!button || !button->isHidden() || m_slotsShaping.contains(slot))
        return;
    m_ui->listWidget->setSlotRowHidden(slot, true);
}

void ScreenshotsVideoForm::onScreenshotDownloaded(quint64 listing, int slot, const DrawScreenItem& item,
                                                  const QString& fullUrl, const QImage& picture, JpgExif record)
{
    blockButtons();
    if (!record.date.isValid() || record.software.isEmpty()) {
        record.date = item.dtaCreate;
        record.software = QStringLiteral("UNKNOWN");
    }
    PixmapCache::insertExif(item.id, record);
    const bool current = listing == m_listing;
    // The picture is kept either way; a slot of a newer listing, or one the page no longer holds,
    // does not show it.
    const bool shown = current && !picture.isNull() && slot < m_itemsPerPage && slotButton(slot);
    if (current && !shown) {
        m_slotsShaping.remove(slot);
        releaseSlot(slot);
    }
    if (picture.isNull())
        return;
    Arrival arrival(listing, slot, Screenshot, fullUrl, item.id);
    arrival.shape = shown;
    arrival.keep = Arrival::Keep::Thumbnail;
    arrival.keepKey = thumbnailKey(fullUrl);
    shapeThumbnail(std::move(arrival), picture);
}

bool ScreenshotsVideoForm::showScreenshotItem(int slot, const QPixmap& picture, const QString& id,
                                              const QString& url)
{
    if (slot >= m_itemsPerPage || !slotButton(slot) || picture.isNull())
        return false;
    Arrival arrival(m_listing, slot, Screenshot, url, id);
    shapeThumbnail(std::move(arrival), picture.toImage());
    return true;
}

namespace {

// The format of an opaque pixmap here, asked on the GUI thread once.
QImage::Format opaquePixmapFormat()
{
    static const QImage::Format format = [] {
        QPixmap probe(1, 1);
        probe.fill(Qt::black);
        return probe.toImage().format();
    }();
    return format;
}

// The image in the format QPixmap::fromImage gives a pixmap of it: opaque pictures in the
// pixmap's own opaque format, others premultiplied. Made on a worker, the window's conversion then
// keeps the image as it is; done there, it copied every picture (and faulted in its pages).
QImage inPixmapFormat(const QImage& image, QImage::Format opaque)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return image.convertToFormat(opaque);
    QImage premultiplied = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < premultiplied.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(premultiplied.constScanLine(y));
        for (int x = 0; x < premultiplied.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return premultiplied;
        }
    }
    return image.convertToFormat(opaque);
}

} // namespace

void ScreenshotsVideoForm::shapeThumbnail(Arrival arrival, const QImage& source)
{
    if (arrival.shape && arrival.listing == m_listing)
        m_slotsShaping.insert(arrival.slot);
    m_shapeJobs.push_back({std::move(arrival), source, m_buttonSize, m_thumbRadius});
    scheduleTurn();
}

void ScreenshotsVideoForm::startShaping()
{
    if (m_shapeJobs.empty())
        return;
    const QImage::Format opaque = opaquePixmapFormat();
    // Scaled and rounded on a worker: hundreds of them would hold the window for seconds. A turn's
    // thumbnails go as one task and come back as one answer: the pool's and the event queue's
    // locks are shared with the workers, which run at a lower priority and, preempted while
    // holding one, held the window for tens of milliseconds.
    m_shapers->start([this, jobs = std::move(m_shapeJobs), opaque]() mutable {
        WorkerPriority::lowerCurrentThread();
        std::vector<Arrival> done;
        done.reserve(jobs.size());
        for (ShapeJob& job : jobs) {
            Arrival& arrival = job.arrival;
            const QImage& source = job.source;
            if (arrival.keep != Arrival::Keep::Nothing)
                arrival.kept = inPixmapFormat(source, opaque);
            if (arrival.shape && arrival.state == Video) {
                arrival.normal = PixmapUtils::videoThumbnailImage(source, job.size, job.radius, false, true);
                arrival.hover = PixmapUtils::videoThumbnailImage(source, job.size, job.radius, true, true);
            } else if (arrival.shape) {
                arrival.normal = PixmapUtils::roundedThumbnailFitImage(source, job.size, job.radius, false, Qt::black);
                arrival.hover = PixmapUtils::roundedThumbnailFitImage(source, job.size, job.radius, true, Qt::black);
            }
            done.push_back(std::move(arrival));
        }
        QMetaObject::invokeMethod(this, [this, done = std::move(done)]() mutable {
            for (Arrival& arrival : done)
                m_arrivals.push_back(std::move(arrival));
            scheduleTurn();
        }, Qt::QueuedConnection);
    });
    m_shapeJobs.clear();
}

void ScreenshotsVideoForm::keepArrival(Arrival& arrival)
{
    if (arrival.keep == Arrival::Keep::Nothing || arrival.kept.isNull())
        return;
    const QPixmap picture = QPixmap::fromImage(std::move(arrival.kept));
    if (arrival.keep == Arrival::Keep::Thumbnail) {
        QPixmapCache::insert(arrival.keepKey, picture);
    } else {
        PixmapCache::insert(arrival.url, picture);
        thumbnailSizes().insert(arrival.url, arrival.madeFor);
    }
    arrival.keep = Arrival::Keep::Nothing;
}

void ScreenshotsVideoForm::takeLater(std::function<void()> delivery)
{
    m_deliveries.push_back(std::move(delivery));
    scheduleTurn();
}

bool ScreenshotsVideoForm::takeNextDelivery()
{
    if (m_deliveries.empty())
        return false;
    const std::function<void()> delivery = std::move(m_deliveries.front());
    m_deliveries.pop_front();
    delivery();
    return true;
}

bool ScreenshotsVideoForm::placeNextArrival()
{
    while (!m_arrivals.empty()) {
        Arrival arrival = std::move(m_arrivals.front());
        m_arrivals.pop_front();
        keepArrival(arrival);
        if (!arrival.shape || arrival.listing != m_listing)
            continue;
        m_slotsShaping.remove(arrival.slot);
        m_staleSlots.erase(arrival.slot);
        ImageButtonBig* button = slotButton(arrival.slot);
        // The page may hold fewer items since (a smaller window).
        if (!button || arrival.slot >= m_itemsPerPage)
            continue;
        button->setPixmaps(QPixmap::fromImage(arrival.normal), QPixmap::fromImage(arrival.hover));
        button->setState(arrival.state);
        button->m_url = arrival.url;
        if (arrival.state == Screenshot)
            button->m_index = arrival.slot;
        button->m_id = arrival.id;
        button->resetHover();
        reserveSlot(arrival.slot);
        // Shown inside its hidden cell, then the cell: Qt asks the X server where the pointer is
        // for each widget shown on its own (an enter or leave may be due), a round trip that
        // waits for the server.
        button->show();
        m_ui->listWidget->showSlotWidget(arrival.slot, button->parentWidget());
        emit slotFilled(arrival.slot);
        return true;
    }
    return false;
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
    if (bigEnough && keepsItem(slot, Video, path, QString()))
        return;
    if (PixmapCache::find(path, picture) && bigEnough) {
        placeVideo(slot, path, picture);
        return;
    }
    extractVideoThumbnail(path, slot);
}

void ScreenshotsVideoForm::placeVideo(int slot, const QString& path, const QPixmap& picture)
{
    if (!slotButton(slot))
        return;
    shapeThumbnail(Arrival(m_listing, slot, Video, path), picture.toImage());
}

void ScreenshotsVideoForm::extractVideoThumbnail(const QString& path, int slot)
{
    auto* extractor = new QtAV::VideoFrameExtractor(this);
    const quint64 listing = m_listing;
    connect(extractor, &QtAV::VideoFrameExtractor::frameExtracted, extractor,
            [this, extractor, listing, path, slot](const QtAV::VideoFrame& frame) {
                const QSize madeFor = extractor->targetSize();
                extractor->deleteLater();
                takeLater([this, madeFor, listing, path, slot, frame] {
                    onFrameExtracted(madeFor, listing, path, slot, frame);
                });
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

void ScreenshotsVideoForm::onFrameExtracted(const QSize& madeFor, quint64 listing, const QString& path, int slot,
                                            const QtAV::VideoFrame& frame)
{
    Arrival arrival(listing, slot, Video, path);
    QImage picture;
    if (frame.isValid()) {
        picture = frame.toImage(QImage::Format_ARGB32);
        arrival.madeFor = madeFor;
    } else {
        picture = QImage(UiMetrics::thumbnailSize, QImage::Format_RGB32);
        picture.fill(Qt::gray);
    }
    blockButtons();
    arrival.shape = listing == m_listing && slot < m_ui->listWidget->count() && slotButton(slot);
    arrival.keep = Arrival::Keep::VideoFrame;
    shapeThumbnail(std::move(arrival), picture);
}

void ScreenshotsVideoForm::onExtractorError(QtAV::VideoFrameExtractor* extractor, quint64 listing, int slot,
                                            const QString& message)
{
    qDebug().noquote() << message;
    extractor->deleteLater();
    if (listing == m_listing)
        releaseSlot(slot);
}

QPixmap ScreenshotsVideoForm::fullPicture(const QString& url)
{
    QPixmap picture;
    if (PixmapCache::find(url, picture))
        return picture;
    const QByteArray bytes = DisplayImage::downloadCache().value(url);
    if (!bytes.isEmpty())
        picture.loadFromData(bytes);
    return picture;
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
    const QPixmap picture = fullPicture(button->m_url);
    if (picture.isNull())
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
    // An open viewer covers the page: a click that reaches the page meanwhile was made before the
    // viewer showed (a double click's second click) and opens nothing more.
    if (auto* open = qobject_cast<QWidget*>(Globals::instance().fullScreenDisplay()); open && open->isVisible()) {
        qInfo() << "ScreenshotsVideoForm: a viewer is open already; the click opens nothing more";
        return;
    }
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
        if (button->m_url.isEmpty())
            return;
        QPixmap picture;
        // Whole when another part of the program has it; else from the download cache or fetched.
        auto* viewer = PixmapCache::find(button->m_url, picture) ? new DisplayImage(picture, button->m_url, nullptr)
                                                                  : new DisplayImage(button->m_url, nullptr);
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

void ScreenshotsVideoForm::sendDeleteRequest(const QStringList& ids, bool videosRemoved)
{
    auto* request = new DeleteImageAPI(this);
    connect(request, &BaseAPI::finished, this, [this, request] {
        clearSelection();
        updateFromServer();
        request->deleteLater();
    });
    connect(request, &BaseAPI::error, this, [this, request, videosRemoved] {
        onDeleteFailed(request->isConnectionError() ? QString() : request->errorMessage(), videosRemoved);
    });
    connect(request, &BaseAPI::error, request, &QObject::deleteLater);
    connect(request, &QObject::destroyed, this, [this, request] { disconnect(request, nullptr, this, nullptr); });
    enqueueApiRequest(request, ids);
}

void ScreenshotsVideoForm::onDeleteFailed(const QString& reason, bool videosRemoved)
{
    qWarning().noquote() << "ScreenshotsVideoForm: deleting screenshots failed:"
                         << (reason.isEmpty() ? QStringLiteral("no answer") : reason);
    // The screenshots stay selected for another try; videos already removed leave the page.
    if (videosRemoved) {
        clearSelection();
        updateFromServer();
    }
    if (m_deleteFailedDialog)
        return;
    auto* dialog = new InfoDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setText(reason.isEmpty() ? tr("The screenshots could not be deleted: the service could not be reached.")
                                     : tr("The screenshots could not be deleted: %1").arg(reason.simplified().left(200)));
    m_deleteFailedDialog = dialog;
    dialog->show();
}
