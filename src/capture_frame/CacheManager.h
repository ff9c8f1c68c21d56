#pragma once

#include "api/ActivateLinkAPI.h"
#include "api/ShareImageAPI.h"
#include "capture_frame/ImagesProp.h"
#include "widgets/JpgExif.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QRect>
#include <QString>

// One screenshot of the cache: its name, software text and date, and the picture. `serial` tells
// entries apart in memory (two captures of one second share a name); it is not stored.
struct CachedImage
{
    QString name;
    QString software;
    QDateTime date;
    QPixmap pixmap;
    quint64 serial = 0;

    ImagesProp prop() const { return {name, software, date}; }
};

// The signed-in user's five newest screenshots, newest first, kept in memory and as one record of
// the user's cache database, and their uploads to the service.
//
// Storage: every change of the list (push, addPixmapToIndex, removeScreenShot, an entry renamed
// to its service id) saves the whole list at once; the database serialises and writes the
// pictures on its worker thread, and a load or the file's closing waits for a save on its way. The record is type 16 under the user's id; its layout (pairs of ImagesProp and
// pixmap) is read by earlier versions too.
//
// Uploads: one at a time through the upload request's queue. Each reply is matched to the entry
// it was made for (not by name), renames that entry to the service id and saves. A share keeps
// its own link and hash until its activation answers. Entries still on their way to the service
// (a file-like name and a picture: "captures") are never overwritten or dropped by the service's
// listing (addPixmapToIndex); placeholders (no picture) are never uploaded.
//
// GUI thread only.
class CacheManager : public QObject
{
    Q_OBJECT
public:
    // Fixed: the number of entries kept.
    static constexpr int kMaxImages = 5;

    explicit CacheManager(QObject* parent = nullptr);
    ~CacheManager() override;

    // Replaces the list by the signed-in user's stored one. Pairs that cannot be read (an odd
    // element at the end, a named entry without a readable picture) are left out.
    void load();
    void save();
    // Empties the list in memory only.
    void clear();
    // Between a load and a clear: only then does the list in memory stand for the user's stored
    // one, and a sign-out may write it back.
    bool isLoaded() const { return m_loaded; }
    int count() const { return m_images.size(); }

    // Adds the part `area` of `image` as the newest entry, trims to five and saves. Returns that
    // part: a null pixmap when nothing was added (a null image or an area outside it).
    QPixmap push(const QPixmap& image, const QRect& area);
    // Writes a screenshot of the service's listing at `index` of that listing and saves; returns
    // the list position it took, or -1 when it was not kept. Positions of the listing pass over
    // captures still on their way to the service, which stay in front; positions beyond the end
    // are filled with placeholders; the trim to five never drops a capture here.
    int addPixmapToIndex(const QPixmap& image, const QString& name, int index, const JpgExif& exif);
    // True when position `index` of the service's listing (as addPixmapToIndex counts it) holds
    // `name` with a valid date.
    bool containsAt(const QString& name, int index) const;
    // Removes the entry at list position `index` and saves; nothing outside the list.
    void removeScreenShot(int index);

    QPixmap pixmap(int index) const;
    QPixmap newestPixmap() const;
    QString name(int index) const;
    quint64 serial(int index) const;
    // The list position of the entry with this serial, -1 when it left the list.
    int indexOfSerial(quint64 serial) const;

    // Whether a name is a service id (base-10 integer): such an entry is on the service.
    static bool isServiceId(const QString& name);
    // A capture still on its way to the service: a file-like name and a picture.
    static bool isCapture(const CachedImage& entry);
    int captureCount() const;
    // The list position of entry `index` of the service's listing (as addPixmapToIndex counts),
    // or the position it will take when the list is not that long yet.
    int listedPosition(int index) const;
    // Changes whenever entries join or leave the listing's positions other than through
    // addPixmapToIndex (an upload done, a removal, a load): a listing read before then counts its
    // positions over another list and must not write into this one.
    quint64 listingEpoch() const { return m_listingEpoch; }

    // Uploads the newest entry with (shared) or without a public link. Nothing on an empty cache.
    void requestSharedLink();
    void requestPrivateLink();
    // Uploads, without public links, every entry with a picture that the service does not have
    // and that is not already on its way, and starts a new batch count. Always true.
    bool uploadPending();
    // The link of the newest share whose activation answered.
    QString shareLink() const { return m_shareLink; }
    // Upload replies still expected from the last batch; -1 when none runs.
    int pendingUploads() const { return m_pendingUploads; }

    const QList<CachedImage>& images() const { return m_images; }

signals:
    // An upload was refused, a share's upload failed, or a link activation failed.
    void shareApiError(const QString& error);
    // The newest share's link is active; shareLink() returns it.
    void loadingFinished();
    // Every upload of the last uploadPending batch has been answered with an id.
    void reloadWebGallery();

private:
    struct Upload
    {
        quint64 serial = 0;
        bool shared = false;
        // 0: not part of a batch.
        quint64 batch = 0;
    };
    struct Activation
    {
        QString hash;
        QString link;
    };

    void requestLink(bool shared, const char* logName);
    void enqueueUpload(const CachedImage& entry, bool shared, quint64 batch);
    bool isUploading(quint64 serial) const;
    void onUploadStarted();
    void onShareImageFinished();
    void onShareImageFailed();
    void trim();
    CachedImage makeEntry(const QString& name, const QString& software, const QDateTime& date,
                          const QPixmap& pixmap);
    QString userKey() const;

    QList<CachedImage> m_images;
    bool m_loaded = false;
    int m_pendingUploads = -1;
    ShareImageAPI m_shareImageApi;
    ActivateLinkAPI m_activateLinkApi;

    quint64 m_lastSerial = 0;
    quint64 m_listingEpoch = 0;
    quint64 m_batch = 0;
    // Uploads handed to the request's queue, in its order; the front one is taken when it starts.
    QList<Upload> m_waitingUploads;
    Upload m_currentUpload;
    bool m_uploadRunning = false;
    QString m_refusal;
    bool m_refused = false;
    QList<Activation> m_waitingActivations;
    Activation m_currentActivation;
    QString m_shareLink;
};
