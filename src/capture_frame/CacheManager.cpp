#include "capture_frame/CacheManager.h"

#include "core/CacheStorage.h"
#include "core/Globals.h"
#include "core/Options.h"
#include "entities/User.h"
#include "widgets/PixmapCache.h"

#include <QDebug>
#include <QVariantList>

#include <algorithm>

CacheManager::CacheManager(QObject* parent)
    : QObject(parent)
{
    connect(&m_shareImageApi, &BaseAPI::started, this, &CacheManager::onUploadStarted);
    connect(&m_shareImageApi, &ShareImageAPI::shareImageError, this, [this](const QString& message) {
        // Reported with the failure that follows at once, which knows which upload it was.
        m_refused = true;
        m_refusal = message;
    });
    connect(&m_shareImageApi, &BaseAPI::finished, this, &CacheManager::onShareImageFinished);
    connect(&m_shareImageApi, &BaseAPI::error, this, &CacheManager::onShareImageFailed);
    // A 401 ends the call with neither signal (the user is signed out).
    connect(&m_shareImageApi, &BaseAPI::authenticationError, this, [this] { m_uploadRunning = false; });

    connect(&m_activateLinkApi, &BaseAPI::started, this, [this] {
        if (!m_waitingActivations.isEmpty())
            m_currentActivation = m_waitingActivations.takeFirst();
    });
    connect(&m_activateLinkApi, &BaseAPI::error, this, [this] {
        emit shareApiError(QStringLiteral("ActivateLinkAPI error for link: ") + m_currentActivation.hash);
    });
    connect(&m_activateLinkApi, &BaseAPI::finished, this, [this] {
        m_shareLink = m_currentActivation.link;
        emit loadingFinished();
    });
}

CacheManager::~CacheManager()
{
    m_images.clear();
}

bool CacheManager::isServiceId(const QString& name)
{
    bool ok = false;
    name.toLongLong(&ok, 10);
    return ok;
}

bool CacheManager::isCapture(const CachedImage& entry)
{
    return !entry.name.isEmpty() && !isServiceId(entry.name) && !entry.pixmap.isNull();
}

int CacheManager::captureCount() const
{
    return int(std::count_if(m_images.begin(), m_images.end(), &CacheManager::isCapture));
}

int CacheManager::listedPosition(int index) const
{
    int slot = 0;
    for (int i = 0; i < m_images.size(); ++i) {
        if (isCapture(m_images.at(i)))
            continue;
        if (slot == index)
            return i;
        ++slot;
    }
    return m_images.size() + index - slot;
}

QString CacheManager::userKey() const
{
    return QString::number(Globals::instance().options()->user()->id());
}

CachedImage CacheManager::makeEntry(const QString& name, const QString& software, const QDateTime& date,
                                    const QPixmap& pixmap)
{
    CachedImage entry;
    entry.name = name;
    entry.software = software;
    entry.date = date;
    entry.pixmap = pixmap;
    entry.serial = ++m_lastSerial;
    return entry;
}

void CacheManager::load()
{
    const QVariantList stored = CacheStorage::instance().getData(CacheStorage::ScreenshotsCacheType, userKey()).toList();
    m_images.clear();
    ++m_listingEpoch;
    const int propType = qMetaTypeId<ImagesProp>();
    int skipped = 0;
    for (int i = 0; i + 1 < stored.size(); i += 2) {
        const QVariant& first = stored.at(i);
        const QVariant& second = stored.at(i + 1);
        ImagesProp prop;
        if (first.userType() == propType)
            prop = first.value<ImagesProp>();
        else
            prop.name = first.toString();
        const QPixmap picture = second.userType() == QMetaType::QPixmap ? second.value<QPixmap>() : QPixmap();
        if (!prop.name.isEmpty() && picture.isNull()) {
            ++skipped;
            continue;
        }
        m_images.append(makeEntry(prop.name, prop.software, prop.date, picture));
    }
    if (stored.size() % 2 != 0)
        ++skipped;
    if (skipped > 0)
        qWarning() << "CacheManager::load left out" << skipped << "unreadable elements";
    m_loaded = true;
    qInfo() << "Cache loaded";
}

void CacheManager::save()
{
    QVariantList list;
    list.reserve(m_images.size() * 2);
    for (const CachedImage& entry : qAsConst(m_images)) {
        list.append(QVariant::fromValue(entry.prop()));
        list.append(QVariant::fromValue(entry.pixmap));
    }
    qInfo() << "Saving cache...";
    CacheStorage::instance().save(CacheStorage::ScreenshotsCacheType, QVariant(list), userKey());
}

void CacheManager::clear()
{
    m_images.clear();
    ++m_listingEpoch;
    m_loaded = false;
}

void CacheManager::trim()
{
    while (m_images.size() > kMaxImages)
        m_images.removeLast();
}

QPixmap CacheManager::push(const QPixmap& image, const QRect& area)
{
    const bool inside = !image.isNull() && image.rect().intersects(area);
    // The whole picture is shared, not copied.
    const QPixmap part = !inside ? QPixmap() : area == image.rect() ? image : image.copy(area);
    if (part.isNull()) {
        qWarning() << "CacheManager::push not added!" << image.isNull();
        return QPixmap();
    }
    qDebug() << "CacheManager::push()";
    // Fixed: the name the service keeps as the file name.
    const QString name = QStringLiteral("tovi-screen-%1.%2")
                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")),
                                  QStringLiteral("jpg"));
    m_images.prepend(makeEntry(name, QString(), QDateTime(), part));
    trim();
    save();
    return part;
}

int CacheManager::addPixmapToIndex(const QPixmap& image, const QString& name, int index, const JpgExif& exif)
{
    if (index < 0 || image.isNull()) {
        qWarning() << "CacheManager::addPixmapToIndex exif not added!" << image.isNull() << index;
        return -1;
    }
    qDebug() << "CacheManager::addPixmapToIndex exif";

    // The listing's positions: every entry except the captures still on their way.
    QList<int> listed;
    for (int i = 0; i < m_images.size(); ++i) {
        if (!isCapture(m_images.at(i)))
            listed.append(i);
    }
    while (listed.size() <= index) {
        m_images.append(makeEntry(QString(), QString(), QDateTime(), QPixmap()));
        listed.append(m_images.size() - 1);
    }
    const int position = listed.at(index);
    CachedImage& entry = m_images[position];
    // The same picture listed again (an upload of ours, say) stays the entry whoever holds its
    // serial (a gallery tile, a caller waiting for its upload) knows.
    const quint64 kept = !name.isEmpty() && entry.name == name ? entry.serial : 0;
    entry = makeEntry(name, exif.software, exif.date, image);
    if (kept != 0)
        entry.serial = kept;
    const quint64 written = entry.serial;

    // The trim drops listed entries from the end, never a capture.
    while (m_images.size() > kMaxImages) {
        int last = m_images.size() - 1;
        while (last >= 0 && isCapture(m_images.at(last)))
            --last;
        if (last < 0)
            break;
        m_images.removeAt(last);
    }
    save();
    return indexOfSerial(written);
}

bool CacheManager::containsAt(const QString& name, int index) const
{
    const int position = index < 0 ? -1 : listedPosition(index);
    if (position < 0 || position >= m_images.size())
        return false;
    const CachedImage& entry = m_images.at(position);
    return entry.name == name && entry.date.isValid() && !entry.date.isNull();
}

void CacheManager::removeScreenShot(int index)
{
    qDebug() << "CacheManager::removeScreenShot";
    if (index < 0 || index >= m_images.size())
        return;
    m_images.removeAt(index);
    ++m_listingEpoch;
    save();
}

QPixmap CacheManager::pixmap(int index) const
{
    return index >= 0 && index < m_images.size() ? m_images.at(index).pixmap : QPixmap();
}

QPixmap CacheManager::newestPixmap() const
{
    return m_images.isEmpty() ? QPixmap() : m_images.first().pixmap;
}

QString CacheManager::name(int index) const
{
    return index >= 0 && index < m_images.size() ? m_images.at(index).name : QString();
}

quint64 CacheManager::serial(int index) const
{
    return index >= 0 && index < m_images.size() ? m_images.at(index).serial : 0;
}

int CacheManager::indexOfSerial(quint64 serial) const
{
    for (int i = 0; i < m_images.size(); ++i) {
        if (m_images.at(i).serial == serial)
            return i;
    }
    return -1;
}

void CacheManager::requestSharedLink()
{
    requestLink(true, "CacheManager::requestSharedLink");
}

void CacheManager::requestPrivateLink()
{
    requestLink(false, "CacheManager::requestPrivateLink");
}

void CacheManager::requestLink(bool shared, const char* logName)
{
    if (m_images.isEmpty() || m_images.first().pixmap.isNull()) {
        qWarning() << logName << "nothing to upload";
        if (shared)
            emit shareApiError(tr("There is no screenshot to share."));
        return;
    }
    const CachedImage& entry = m_images.first();
    qDebug() << logName << entry.name << entry.software << entry.date << entry.pixmap;
    enqueueUpload(entry, shared, 0);
}

void CacheManager::enqueueUpload(const CachedImage& entry, bool shared, quint64 batch)
{
    // Queued before the call: the request's started signal takes it when this upload goes out,
    // which may be at once.
    m_waitingUploads.append({entry.serial, shared, batch});
    enqueueApiRequest(&m_shareImageApi, entry.name, entry.pixmap, shared);
}

bool CacheManager::isUploading(quint64 serial) const
{
    if (m_uploadRunning && m_currentUpload.serial == serial)
        return true;
    for (const Upload& upload : m_waitingUploads) {
        if (upload.serial == serial)
            return true;
    }
    return false;
}

bool CacheManager::uploadPending()
{
    const quint64 batch = ++m_batch;
    m_pendingUploads = 0;
    for (const CachedImage& entry : qAsConst(m_images)) {
        if (!isCapture(entry) || isUploading(entry.serial))
            continue;
        ++m_pendingUploads;
        enqueueUpload(entry, false, batch);
    }
    return true;
}

void CacheManager::onUploadStarted()
{
    m_refused = false;
    m_refusal.clear();
    m_uploadRunning = true;
    m_currentUpload = m_waitingUploads.isEmpty() ? Upload() : m_waitingUploads.takeFirst();
}

void CacheManager::onShareImageFinished()
{
    m_uploadRunning = false;
    const Upload upload = m_currentUpload;
    const int id = m_shareImageApi.id();
    if (id != -1) {
        const QString idText = QString::number(id);
        const int index = indexOfSerial(upload.serial);
        if (index >= 0 && m_images.at(index).name != idText) {
            CachedImage& entry = m_images[index];
            // No longer a capture: it takes the first of the listing's positions.
            if (isCapture(entry))
                ++m_listingEpoch;
            entry.name = idText;
            entry.software = QStringLiteral("Tovi %1").arg(Globals::versionWithOs());
            entry.date = m_shareImageApi.dateTime();
            PixmapCache::insertExif(idText, JpgExif{entry.software, entry.date});
            // At once: a quit before the next save would upload it again.
            save();
        }
        if (upload.batch != 0 && upload.batch == m_batch && m_pendingUploads > 0) {
            if (--m_pendingUploads == 0) {
                m_pendingUploads = -1;
                emit reloadWebGallery();
            }
        }
    }
    if (m_shareImageApi.isShared()) {
        m_waitingActivations.append({m_shareImageApi.hash(), m_shareImageApi.link()});
        enqueueApiRequest(&m_activateLinkApi, m_shareImageApi.hash());
    }
    emit Globals::instance().screenGalleryUpdate(true);
}

void CacheManager::onShareImageFailed()
{
    m_uploadRunning = false;
    const bool refused = m_refused && !m_refusal.isEmpty();
    QString message = m_refusal;
    m_refused = false;
    m_refusal.clear();
    // A refusal with the service's reason is reported for every upload; any other failure only
    // for a share, whose overlay waits for an answer.
    if (!refused && !m_currentUpload.shared)
        return;
    if (message.isEmpty()) {
        const int status = m_shareImageApi.statusCode();
        message = status > 0 ? tr("The screenshot could not be uploaded (HTTP %1).").arg(status)
                             : tr("The screenshot could not be uploaded: %1").arg(m_shareImageApi.errorMessage());
    }
    emit shareApiError(message);
}

#include "moc_CacheManager.cpp"
