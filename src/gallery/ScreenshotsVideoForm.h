#pragma once

#include "api/DrawScreenItem.h"
#include "gallery/LocalVideoFiles.h"
#include "widgets/JpgExif.h"

#include <QDateTime>
#include <QImage>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CategoryDialogConfirm;
class DisplayImage;
class DisplayVideo;
class FullScreenDisplayBase;
class GetDrawImageAPI;
class ImageButtonBig;
class QCheckBox;
class QThreadPool;
class QMouseEvent;
struct Ui_ScreenshotsVideoForm;

namespace QtAV {
class AVPlayer;
class VideoFrame;
class VideoFrameExtractor;
} // namespace QtAV

// The page "My Screenshots and Videos": the user's screenshots on the service, the recordings in
// the local recording folder, or both merged by date, newest first, as a wrapping grid of
// thumbnails one page at a time. Items open full screen (with arrows to step through the others),
// are dragged out as files, selected and deleted after a confirmation. Its options (items per
// page, thumbnail size, when the capture overlay opens it) and its geometry persist in Settings.
// It opens at its stored place and size, or, where it has none (the main window's size then) or
// that place would cover the main window, beside the main window where the screen has room for it
// (GalleryPlacement): opened over the main window, as after every capture, it hid it, and got into
// the area of the next recording. Where no side has room, a place the user gave it stays, and one
// it has not goes as near beside as the screen lets it. Always whole on its screen.
//
// The slots of the grid are made once and reused: a listing fills those it needs as pictures
// arrive (downloads for screenshots, first-frame extraction on a worker pool for videos) and hides
// the others; a listing that shows videos reads the recording folder on a worker first. A slot
// that shows the item it is listed for again keeps it; one that showed another item keeps its
// picture, doing nothing when clicked, until its own comes (or is emptied when that never comes),
// so a listing of what the grid shows already, as on reopening the page, never blanks it. Every listing
// supersedes the earlier ones: their late replies, folder reads, pictures and thumbnails never
// reach the grid (they are still cached for later). A busy flag, set while the folder is read and
// for 500 ms after the last listing event, keeps page and mode changes from piling up.
//
// GUI thread only.
class ScreenshotsVideoForm : public QWidget
{
    Q_OBJECT
public:
    // Fixed: the listing modes and the slot states are plain numbers in the code that uses them.
    enum GalleryMode { Screenshots = 0, Videos = 1, Mixed = 2 };
    enum GalleryItemState { Screenshot = 0, Video = 1, Empty = 3 };

    explicit ScreenshotsVideoForm(QWidget* parent = nullptr);
    ~ScreenshotsVideoForm() override;

    // Lists the current page of the current mode.
    void updateFromServer();
    // Sign-out: hidden, nothing selected, not busy, page 1, no slots.
    void reset();
    void createButton(int count);
    void hideAllItems();
    void updateItemsPerPage();
    void clearSelection();
    void selectAll();
    // Reads the recording folder again and empties every slot.
    void loadVideoFiles();

    const Ui_ScreenshotsVideoForm& ui() const { return *m_ui; }
    int page() const { return m_page; }
    int selectedCount() const { return m_selectedCount; }
    bool isBusy() const { return m_busy; }
    GalleryMode mode() const { return m_mode; }
    int itemsPerPage() const { return m_itemsPerPage; }
    QSize buttonSize() const { return m_buttonSize; }
    QSize gridSize() const { return m_gridSize; }
    bool fitToWindow() const { return m_fitToWindow; }
    const QList<LocalVideo>& videoFiles() const { return m_videoFiles; }
    const QStringList& imageUrls() const { return m_imageUrls; }
    int slotCount() const;
    ImageButtonBig* slotButton(int slot) const;
    // Slots whose item shows, in slot order.
    QList<ImageButtonBig*> visibleButtons() const;
    // The open delete confirmation of the process, if any.
    static CategoryDialogConfirm* confirmDialog();
    // The text the confirmation asks with `count` selected items in `mode`.
    static QString confirmText(int count, GalleryMode mode);

    // The shared player videos open in: the main window's, or one of the page's own without it.
    QtAV::AVPlayer* sharedPlayer();

public slots:
    void unbusy();
    void blockButtons();
    void updateGallery(bool image);
    void updateImage();
    void updateVideo();
    void updateMixed();

signals:
    // The page opened a viewer (shown right after).
    void viewerOpened(FullScreenDisplayBase* viewer);
    // A slot of the current listing shows its picture.
    void slotFilled(int slot);
    // A listing's reply or the recording folder has been read and its slots are being filled.
    void listed();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Page, options and modes.
    void applyStyles();
    void onItemsOptionChanged(const QString& text);
    void onThumbOptionChanged(int index);
    void onOpenAfterChanged(int index);
    void onScreenshotsToggled(bool checked);
    void onVideosToggled(bool checked);
    void setMode(GalleryMode mode);
    bool guardModeBox(QCheckBox* box) const;
    void onPageButton(int step);
    void refresh(GalleryMode mode);
    void clearList();
    // A new listing starts: the earlier ones' late results are dropped from now on.
    quint64 beginListing();
    void onScreenshotsReply(GetDrawImageAPI* request, quint64 listing);
    void onMixedReply(GetDrawImageAPI* request, quint64 listing);
    // The recording folder is read on a worker for each listing that shows videos: a stat of
    // every file held the window for tens of milliseconds with a few hundred recordings.
    void readVideoFolder(quint64 listing);
    void releaseFreeHeapLater();
    void onVideoFolderRead(quint64 listing, const QList<LocalVideo>& videos);
    bool videoFolderPending() const { return m_folderAsked == m_listing && m_folderRead != m_listing; }
    void listVideos();
    void listMixed();
    // A listing of `count` items takes the slots: those below `count` that show an item keep
    // their picture until their new one comes, the rest are emptied.
    void takeSlots(int count);
    void emptySlot(int slot);
    // The slot showed `url` (and `id`) of `state` before its listing: it shows it again, at once.
    bool keepsItem(int slot, int state, const QString& url, const QString& id);

    // The page's own work on the GUI thread (slots made, items listed, what the workers hand back
    // taken in, thumbnails placed) runs in turns of one zero-delay timer, each within a small
    // budget, so the window paints and takes input between them. A turn does at least one step of
    // each kind that waits, then more while its budget lasts.
    static constexpr qint64 kTurnBudgetNs = 2000000;
    // Thumbnails placed in one turn: each shown cell is painted before the next turn.
    static constexpr int kCellsPerTurn = 4;
    void scheduleTurn();
    void runTurn();
    bool makeNextSlot();
    bool fillNextSlot();
    bool takeNextDelivery();
    bool placeNextArrival();
    void fillSlot(int slot, std::function<void()> fill);

    // Items.
    void listScreenshot(int slot, const DrawScreenItem& item, const QString& fullUrl);
    // A slot's thumbnails, drawn on a worker and placed later, a few each turn.
    struct Arrival
    {
        // What the window keeps of a picture that came in: a screenshot's thumbnail source under
        // its key, or a video's first frame under its path.
        enum class Keep { Nothing, Thumbnail, VideoFrame };

        Arrival(quint64 listing, int slot, int state, QString url, QString id = {})
            : listing(listing)
            , slot(slot)
            , state(state)
            , url(std::move(url))
            , id(std::move(id))
        {
        }

        quint64 listing = 0;
        int slot = 0;
        int state = Empty;
        QImage normal;
        QImage hover;
        QString url;
        QString id;
        // False for a picture only kept (a slot of an earlier listing, or none).
        bool shape = true;
        Keep keep = Keep::Nothing;
        QString keepKey;
        // The picture to keep, made by the worker in the format a pixmap holds: taken in by the
        // window as it is, with no copy or conversion there.
        QImage kept;
        // The size a video's frame was scaled to cover.
        QSize madeFor;
    };
    // What the workers hand back (decoded pictures, extracted frames) is taken in by the turns:
    // dozens of them land in one turn of the event loop.
    void takeLater(std::function<void()> delivery);
    std::deque<std::function<void()>> m_deliveries;
    // Drawn on a worker with the others of the turn, when the turn ends.
    void shapeThumbnail(Arrival arrival, const QImage& source);
    void startShaping();
    struct ShapeJob
    {
        Arrival arrival;
        QImage source;
        QSize size;
        int radius = 0;
    };
    std::vector<ShapeJob> m_shapeJobs;
    // False when the slot takes no picture (none, or the page holds fewer items now).
    bool showScreenshotItem(int slot, const QPixmap& picture, const QString& id, const QString& url);
    void onScreenshotDownloaded(quint64 listing, int slot, const DrawScreenItem& item, const QString& fullUrl,
                                const QImage& picture, JpgExif record);
    void keepArrival(Arrival& arrival);
    void showVideoItem(int slot, const QString& path);
    void placeVideo(int slot, const QString& path, const QPixmap& picture);
    void extractVideoThumbnail(const QString& path, int slot);
    // `madeFor`: the size the frame was scaled to cover.
    void onFrameExtracted(const QSize& madeFor, quint64 listing, const QString& path, int slot,
                          const QtAV::VideoFrame& frame);
    void onExtractorError(QtAV::VideoFrameExtractor* extractor, quint64 listing, int slot, const QString& message);
    // A listed slot takes its grid cell at once and stays blank until its picture arrives, so a
    // picture shows by painting its own cell, not by moving every later one. A slot whose picture
    // never comes gives its cell back.
    void reserveSlot(int slot);
    void releaseSlot(int slot);
    void onUrlFinished(const QString& url, const QByteArray& bytes);
    // The cache key of a screenshot's thumbnail at the current size.
    QString thumbnailKey(const QString& url) const;
    // A screenshot's whole picture from the pixmap or download cache; null when neither has it.
    static QPixmap fullPicture(const QString& url);
    QSize thumbnailTarget() const;
    void onDragAndDrop(ImageButtonBig* button);
    void openItem(ImageButtonBig* button);
    void onVideoViewerClosed(QtAV::AVPlayer* player);
    void onDragObjectDestroyed(QObject* drag, const QUrl& url);
    void removeDragFile(const QUrl& url);

    // Selection, deletion and viewer arrows.
    void onItemSelected(bool selected);
    bool onItemPressed(ImageButtonBig* button, QMouseEvent* event);
    void setSelectionLook();
    void confirmDelete();
    void deleteSelected();
    void sendDeleteRequest(const QStringList& ids, bool videosRemoved);
    // Says why, once at a time; the page lists again when videos went meanwhile.
    void onDeleteFailed(const QString& reason, bool videosRemoved);
    void addViewerArrows(FullScreenDisplayBase* viewer, bool image);
    void stepImage(DisplayImage* viewer, int step);
    void stepVideo(DisplayVideo* viewer, int step);

    std::unique_ptr<Ui_ScreenshotsVideoForm> m_ui;
    int m_page = 1;
    int m_selectedCount = 0;
    bool m_busy = false;
    GalleryMode m_mode = Mixed;
    QList<LocalVideo> m_videoFiles;
    QSize m_buttonSize{-1, -1};
    int m_thumbRadius;
    int m_itemsPerPage = 0;
    QSize m_gridSize{-1, -1};
    bool m_fitToWindow = true;
    QTimer m_busyTimer;
    QRect m_geometry;
    // The merged list of the mixed mode, newest first.
    QList<DrawScreenItem> m_mixedItems;
    QStringList m_imageUrls;

    quint64 m_listing = 0;
    // Slots of the current listing waiting for a download, by its address.
    QMultiHash<QString, int> m_awaitedUrls;
    QList<QPointer<QtAV::VideoFrameExtractor>> m_extractors;
    QPointer<GetDrawImageAPI> m_listingRequest;
    QThreadPool* m_folderReader = nullptr;
    // The listings the recording folder was last asked for and read for.
    quint64 m_folderAsked = 0;
    quint64 m_folderRead = 0;
    // The mixed listing's screenshots, kept until the folder is read.
    QList<DrawScreenItem> m_mixedScreens;
    bool m_mixedScreensIn = false;
    QTimer m_turnTimer;
    static constexpr int kSettledMs = 1000;
    QTimer m_settledTimer;
    std::deque<Arrival> m_arrivals;
    // Slots of the current listing whose picture came and is being taken in, drawn or placed:
    // their cells stay reserved though their buttons are still hidden.
    QSet<int> m_slotsShaping;
    QThreadPool* m_shapers = nullptr;
    int m_slotsWanted = 0;
    // The cells of rows 0 to slotCount() - 1, children of the grid's viewport. A cell is handed to
    // the grid when it first shows: the list shows every widget it is given, and each widget
    // shown while the pointer is over the window costs a round trip to the X server (Qt asks
    // where the pointer is); a cell so cost one when made and another when it showed.
    std::vector<QWidget*> m_cells;
    // Items listed for slots, by slot: filled in slot order once their slot is made.
    std::map<int, std::function<void()>> m_pendingFills;
    // Slots still showing the picture of an earlier listing's item, with that item's state.
    std::map<int, int> m_staleSlots;
    QPointer<QWidget> m_deleteFailedDialog;
    QtAV::AVPlayer* m_ownPlayer = nullptr;
};
