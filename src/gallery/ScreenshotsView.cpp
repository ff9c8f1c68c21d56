#include "gallery/ScreenshotsView.h"

#include "api/DeleteImageAPI.h"
#include "api/GetDrawImageAPI.h"
#include "api/PictureUrl.h"
#include "capture_frame/CacheManager.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/User.h"
#include "widgets/GalleryButton.h"
#include "widgets/ImageButton.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapCache.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QPointer>

namespace {

// The entry a tile stands for; 0 for a tile without a picture.
const char* const kSerialProperty = "cacheSerial";

CacheManager* cache() { return Globals::instance().cacheManager(); }

// A listed picture whose own EXIF record says nothing takes the listing's date.
JpgExif withFallback(JpgExif record, const QDateTime& created)
{
    if (record.date.isNull() || !record.date.isValid() || record.software.isEmpty()) {
        record.date = created;
        record.software = QStringLiteral("UNKNOWN");
    }
    return record;
}

void styleTile(QLabel* tile)
{
    tile->setFixedSize(UiMetrics::thumbnailSize);
    tile->setCursor(Qt::PointingHandCursor);
    tile->setFocusPolicy(Qt::NoFocus);
}

} // namespace

ScreenshotsView::ScreenshotsView(QWidget* parent)
    : QListWidget(parent)
{
    setStyleSheet(QStringLiteral(
        "background: transparent;  color: transparent;  selection-color: transparent;  "
        "selection-background-color: transparent;  background-color: transparent;  "
        "border: 0px solid transparent;  show-decoration-selected: 0;"));
    setSpacing(UiMetrics::size(2));
    setUniformItemSizes(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setWrapping(false);
    setFlow(QListView::LeftToRight);
    setItemAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

    connect(&Globals::instance(), &Globals::updateScreenshotsGallery, this, &ScreenshotsView::createItems,
            Qt::DirectConnection);
    connect(model(), &QAbstractItemModel::dataChanged, this, &ScreenshotsView::fixSize);
    addOpenGalleryButton();
}

void ScreenshotsView::fixSize()
{
    const QSize thumb = UiMetrics::thumbnailSize;
    setFixedSize((spacing() + thumb.width()) * count() + UiMetrics::size(10), spacing() + thumb.height());
}

void ScreenshotsView::addOpenGalleryButton()
{
    rebuild(qMin(cache()->count(), int(CacheManager::kMaxImages)));
}

void ScreenshotsView::rebuild(int thumbnails, const QList<int>& withoutPicture)
{
    clear();
    if (thumbnails <= 0) {
        fixSize();
        return;
    }
    auto* gallery = new GalleryButton(this);
    gallery->setObjectName(QStringLiteral("opengalleryButton"));
    styleTile(gallery);
    gallery->setHoverBackgroundColor(Qt::transparent);
    gallery->setBackgroundColor(Qt::transparent);
    connect(gallery, &ClickableLabel::clicked, this, &ScreenshotsView::cancel);

    for (int row = 0; row <= thumbnails; ++row) {
        auto* item = new QListWidgetItem(this);
        item->setSizeHint(UiMetrics::thumbnailSize);
    }
    setItemWidget(item(thumbnails), gallery);
    gallery->setThumbnailFit(QPixmap(QStringLiteral(":/assets/images/openGallery.png")), UiMetrics::thumbnailSize,
                             UiMetrics::size(3), Qt::transparent);
    for (int row = 0; row < thumbnails; ++row)
        makeTile(row, !withoutPicture.contains(row));
    fixSize();
}

void ScreenshotsView::createItems(int i)
{
    makeTile(i, true);
}

void ScreenshotsView::makeTile(int row, bool withPicture)
{
    // The last row is the open-gallery tile.
    if (row < 0 || row >= count() - 1)
        return;
    auto* tile = new ImageButton(this);
    tile->setObjectName(QStringLiteral("ImageButton%1").arg(row));
    styleTile(tile);
    tile->setHoverBackgroundColor(Qt::transparent);
    tile->setBackgroundColor(Qt::transparent);
    const int inset = UiMetrics::size(7);
    tile->closeButton()->move(UiMetrics::thumbnailSize.width() - inset - tile->closeButton()->width(), inset);
    connect(tile, &ClickableLabel::clicked, this, [this, tile] { onTileClicked(tile); });
    connect(tile, &ImageButton::buttonClose, this, [this, tile] { onTileClosed(tile); });
    setItemWidget(item(row), tile);
    qDebug() << "screenshots item added:" << row;

    const QPixmap picture = withPicture ? cache()->pixmap(row) : QPixmap();
    tile->setProperty(kSerialProperty, picture.isNull() ? quint64(0) : cache()->serial(row));
    if (!picture.isNull())
        tile->setThumbnailFit(picture, UiMetrics::thumbnailSize, UiMetrics::size(3), Qt::black);
}

void ScreenshotsView::onTileClicked(ImageButton* tile)
{
    const int index = cache()->indexOfSerial(tile->property(kSerialProperty).toULongLong());
    if (index < 0 || cache()->pixmap(index).isNull())
        return;
    emit clickedIdx(index);
}

void ScreenshotsView::onTileClosed(ImageButton* tile)
{
    if (tile->state() == ImageButton::LocalVideo)
        return;
    const quint64 serial = tile->property(kSerialProperty).toULongLong();
    const int index = serial == 0 ? -1 : cache()->indexOfSerial(serial);
    if (index < 0)
        return;
    const QString name = cache()->name(index);
    cache()->removeScreenShot(index);
    // Deferred: the tile whose glyph was clicked goes with the rebuild.
    QMetaObject::invokeMethod(this, &ScreenshotsView::addOpenGalleryButton, Qt::QueuedConnection);
    if (CacheManager::isServiceId(name))
        deleteOnService(name);
}

void ScreenshotsView::deleteOnService(const QString& id)
{
    auto* api = new DeleteImageAPI(this);
    connect(api, &BaseAPI::finished, this, [this, api] {
        load();
        api->deleteLater();
    });
    connect(api, &BaseAPI::error, api, &QObject::deleteLater);
    connect(api, &QObject::destroyed, this, [api] {
        if (!QObject::disconnect(api, nullptr, nullptr, nullptr))
            qDebug() << "DeleteImageAPI obj not disconnected!";
    });
    enqueueApiRequest(api, QStringList{id});
}

void ScreenshotsView::load()
{
    auto* api = new GetDrawImageAPI(this);
    connect(api, &BaseAPI::finished, this, [this, api] { onListReply(api); });
    connect(api, &BaseAPI::error, api, &QObject::deleteLater);
    connect(api, &QObject::destroyed, this, [api] {
        if (!QObject::disconnect(api, nullptr, nullptr, nullptr))
            qDebug() << "obj is not disconnect";
    });
    enqueueApiRequest(api, 5);
}

void ScreenshotsView::onListReply(GetDrawImageAPI* api)
{
    clear();
    const QList<DrawScreenItem> items = api->items();
    api->deleteLater();

    CacheManager* manager = cache();
    const int userId = Globals::instance().options()->user()->id();
    const quint64 epoch = manager->listingEpoch();
    QList<int> awaited;
    for (int i = 0; i < items.size(); ++i) {
        const DrawScreenItem& item = items.at(i);
        if (manager->containsAt(item.id, i))
            continue;
        const QString id = item.id;
        const QDateTime created = item.dtaCreate;
        const auto picture = Globals::instance().imageDownloader()->getWithExif(
            id, withAccessToken(item.url), [id, created, i, userId, epoch](const QPixmap& pixmap, const JpgExif& exif) {
                // Another user's cache by now: the picture is not theirs.
                if (Globals::instance().options()->user()->id() != userId)
                    return;
                const JpgExif record = withFallback(exif, created);
                PixmapCache::insertExif(id, record);
                CacheManager* cache = Globals::instance().cacheManager();
                // The list changed under this listing (a capture of ours reached the service, say):
                // its position would overwrite another picture. The next listing brings it.
                if (cache->listingEpoch() != epoch) {
                    qInfo() << "ScreenshotsView: picture" << id << "of an older listing not written";
                    return;
                }
                const int position = cache->addPixmapToIndex(pixmap, id, i, record);
                if (position >= 0)
                    emit Globals::instance().updateScreenshotsGallery(position);
            });
        if (picture.first.isNull()) {
            awaited.append(i);
            continue;
        }
        manager->addPixmapToIndex(picture.first, id, i, withFallback(picture.second, created));
    }

    // Listed positions still waiting for their picture, as list positions.
    QList<int> withoutPicture;
    for (int index : qAsConst(awaited))
        withoutPicture.append(manager->listedPosition(index));

    rebuild(qMin(manager->captureCount() + int(items.size()), int(CacheManager::kMaxImages)), withoutPicture);
}

#include "moc_ScreenshotsView.cpp"
