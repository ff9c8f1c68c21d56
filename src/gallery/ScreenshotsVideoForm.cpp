#include "gallery/ScreenshotsVideoForm.h"

#include "gallery/GalleryPlacement.h"
#include "gallery/WindowBufferWarmup.h"

#include "api/BaseAPI.h"
#include "api/GetDrawImageAPI.h"
#include "api/PictureUrl.h"
#include "core/Globals.h"
#include "core/ScreenUtils.h"
#include "core/Settings.h"
#include "gallery/Ui_ScreenshotsVideoForm.h"
#include "kits/AVPlayer.h"
#include "kits/VideoFrameExtractor.h"
#include "platform/MemoryTrim.h"
#include "shell/MainWindow.h"
#include "widgets/ImageButtonBig.h"
#include "widgets/MouseEventFilter.h"
#include "widgets/UiMetrics.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStringListModel>
#include <QThreadPool>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// Fixed: the option lists; their indices are stored in the settings.
const QStringList kItemsEntries{"max", "6", "8", "10", "12", "14", "16", "18",
                                "20", "22", "24", "26", "28", "30", "36", "40"};
const QStringList kThumbEntries{"small", "medium", "normal", "big", "max"};
const QStringList kOpenAfterEntries{"Never", "Always", "After screenshot", "After video"};

// A refresh asked for while the page is busy is tried again this much later.
constexpr int kRetryRefreshMs = 1000;
constexpr int kBusyMs = 500;
// The mixed listing fetches this many of the newest screenshots and pages them itself.
constexpr int kMixedScreenshots = 1000;

int units(int k) { return UiMetrics::size(k); }

int thumbSide(int index)
{
    switch (index) {
    case 0: return units(80);
    case 1: return units(100);
    case 2: return units(135);
    case 3: return units(250);
    case 4: return units(300);
    default: return units(135);
    }
}

const QString kVideoId = QStringLiteral("-1");

// Negative when `a` is the earlier upload: ids are decimal numbers; anything else, longer after
// shorter, then by its characters.
int compareIds(const QString& a, const QString& b)
{
    bool aNumber = false;
    bool bNumber = false;
    const qlonglong x = a.toLongLong(&aNumber);
    const qlonglong y = b.toLongLong(&bNumber);
    if (aNumber && bNumber)
        return x < y ? -1 : (x > y ? 1 : 0);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

// The mixed list, newest first, undated ones last. Every tie is broken, so the order is total and
// the viewer's list, its exact reverse, steps through it one item at a time: on one date
// screenshots come before videos, a screenshot of a higher id (the later upload) before a lower
// one, and videos in the videos-only listing's order (the later path first). Each date becomes an
// instant once: comparing local date-times converts both every time, too slow for hundreds.
QList<DrawScreenItem> newestFirst(const QList<DrawScreenItem>& items)
{
    std::vector<std::pair<qint64, int>> keys;
    keys.reserve(size_t(items.size()));
    for (int i = 0; i < items.size(); ++i) {
        const QDateTime& date = items.at(i).dtaCreate;
        keys.emplace_back(date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), i);
    }
    std::sort(keys.begin(), keys.end(), [&items](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        const DrawScreenItem& x = items.at(a.second);
        const DrawScreenItem& y = items.at(b.second);
        const bool xVideo = x.id == kVideoId;
        const bool yVideo = y.id == kVideoId;
        if (xVideo != yVideo)
            return yVideo;
        if (xVideo)
            return x.url > y.url;
        const int byId = compareIds(x.id, y.id);
        if (byId != 0)
            return byId > 0;
        return x.url > y.url;
    });
    QList<DrawScreenItem> sorted;
    sorted.reserve(items.size());
    for (const auto& key : keys)
        sorted.append(items.at(key.second));
    return sorted;
}

QString comboStyle()
{
    return QStringLiteral("QComboBox { padding: %1px; background-color: white; border: 1px solid %2 }\n"
                          "    QComboBox::drop-down { border: 0px solid none }\n"
                          "    QComboBox::down-arrow { left: %3px; width: %4px; height: %4px; border: 0px solid none }\n"
                          "    QComboBox::down-arrow { image: url(:/assets/images/FontelloDirDown.png); }\n"
                          "    QComboBox::down-arrow:disabled { image: url(:/assets/images/FontelloDirDownDisabled.png); }")
        .arg(units(8))
        .arg(QColor(0xde, 0xde, 0xde).name(QColor::HexArgb))
        .arg(-units(5))
        .arg(units(14));
}

QString filledButtonStyle()
{
    return QStringLiteral("QPushButton { background: %1; color: white; border-radius: %2px; border-width: 0px;\n"
                          "                  border-color: transparent; padding-top: %3px; padding-bottom: %3px;\n"
                          "                  padding-left: %4px; padding-right: %4px;}\n"
                          "    QPushButton:hover { background: %5; }\n"
                          "    QPushButton:disabled { background: transparent; border-color: transparent; color: transparent;}")
        .arg(QStringLiteral("#c44512"))
        .arg(units(3))
        .arg(units(8))
        .arg(1)
        .arg(QStringLiteral("#d57b57"));
}

QString outlinedButtonStyle()
{
    return QStringLiteral("QPushButton { background: %1; color: black; border-radius: %2px; border-width: 1px;\n"
                          "                  border-style: solid; border-color: #d3d3d3; padding-top: %3px; padding-bottom: %3px;\n"
                          "                  padding-left: %4px; padding-right: %4px;}\n"
                          "    QPushButton:hover { background: %5; }\n"
                          "    QPushButton:disabled { background: %5;}")
        .arg(QStringLiteral("#ffffff"))
        .arg(units(3))
        .arg(units(8))
        .arg(1)
        .arg(QStringLiteral("#d4d4d4"));
}

} // namespace

ScreenshotsVideoForm::ScreenshotsVideoForm(QWidget* parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui_ScreenshotsVideoForm>())
    , m_thumbRadius(units(5))
{
    // First: setting the options below lists already.
    m_folderReader = new QThreadPool(this);
    m_folderReader->setMaxThreadCount(1);
    m_ui->setupUi(this);
    Settings* settings = Globals::instance().settings();

    m_geometry = settings->screenGalleryGeometry();
    if (m_geometry.isValid())
        setGeometry(m_geometry);

    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral(".ScreenshotsVideoForm{background: white; background-color: white;} "));
    QFont titleFont = m_ui->label->font();
    titleFont.setPixelSize(units(18));
    m_ui->label->setFont(titleFont);

    const QString combo = comboStyle();
    m_ui->maxLoadedItems->setModel(new QStringListModel(kItemsEntries, m_ui->maxLoadedItems));
    m_ui->thumbSelector->setModel(new QStringListModel(kThumbEntries, m_ui->thumbSelector));
    m_ui->openAfterCombobox->setModel(new QStringListModel(kOpenAfterEntries, m_ui->openAfterCombobox));
    for (QComboBox* box : {m_ui->maxLoadedItems, m_ui->thumbSelector, m_ui->openAfterCombobox})
        box->setStyleSheet(combo);

    connect(m_ui->openAfterCombobox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ScreenshotsVideoForm::onOpenAfterChanged);
    const int openAfter = settings->galleryVisibleAfterScreenshot();
    if (openAfter >= 0 && openAfter <= 3)
        m_ui->openAfterCombobox->setCurrentIndex(openAfter);

    m_ui->maxLoadedItems->setCurrentIndex(0);
    m_itemsPerPage = 0;
    const int itemsIndex = settings->screenshotItemsIndex();
    if (itemsIndex > 0 && itemsIndex < kItemsEntries.size())
        m_ui->maxLoadedItems->setCurrentIndex(itemsIndex);
    if (m_ui->maxLoadedItems->currentIndex() > 0) {
        m_itemsPerPage = m_ui->maxLoadedItems->currentText().toInt();
        m_fitToWindow = false;
    }
    connect(m_ui->maxLoadedItems, &QComboBox::currentTextChanged, this, &ScreenshotsVideoForm::onItemsOptionChanged);

    m_ui->thumbSelector->setCurrentIndex(-1);
    connect(m_ui->thumbSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ScreenshotsVideoForm::onThumbOptionChanged);
    const int thumbIndex = settings->screenshotThumbsIndex();
    m_ui->thumbSelector->setCurrentIndex(thumbIndex >= 0 && thumbIndex < kThumbEntries.size() ? thumbIndex : 2);

    applyStyles();

    connect(m_ui->buttonDelete, &QPushButton::clicked, this, &ScreenshotsVideoForm::confirmDelete);
    connect(m_ui->buttonNext, &QPushButton::clicked, this, [this] { onPageButton(1); });
    connect(m_ui->buttonPrev, &QPushButton::clicked, this, [this] { onPageButton(-1); });
    connect(m_ui->buttonSelect, &QPushButton::clicked, this, [this] {
        if (m_selectedCount <= 0)
            selectAll();
        else
            clearSelection();
    });
    connect(m_ui->buttonBack, &QPushButton::clicked, this, [this] {
        clearSelection();
        hide();
    });

    m_ui->checkBoxScreenshots->setChecked(true);
    m_ui->checkBoxVideos->setChecked(true);
    for (QCheckBox* box : {m_ui->checkBoxScreenshots, m_ui->checkBoxVideos}) {
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonDblClick}) {
            box->installEventFilter(new MouseEventFilter(box, type, [this, box](QMouseEvent*) {
                return guardModeBox(box);
            }));
        }
    }
    connect(m_ui->checkBoxScreenshots, &QCheckBox::toggled, this, &ScreenshotsVideoForm::onScreenshotsToggled);
    connect(m_ui->checkBoxVideos, &QCheckBox::toggled, this, &ScreenshotsVideoForm::onVideosToggled);

    m_ui->buttonDelete->setEnabled(false);
    m_busyTimer.setSingleShot(true);
    m_busyTimer.setInterval(kBusyMs);
    m_turnTimer.setObjectName(QStringLiteral("galleryTurn"));
    m_turnTimer.setSingleShot(true);
    m_turnTimer.setInterval(0);
    connect(&m_turnTimer, &QTimer::timeout, this, &ScreenshotsVideoForm::runTurn);
    // Once the thumbnails stop coming, what decoding them left in the allocator goes back.
    m_settledTimer.setSingleShot(true);
    m_settledTimer.setInterval(kSettledMs);
    connect(&m_settledTimer, &QTimer::timeout, this, [this] { releaseFreeHeapLater(); });
    m_shapers = new QThreadPool(this);
    m_shapers->setMaxThreadCount(2);
    connect(&m_busyTimer, &QTimer::timeout, this, &ScreenshotsVideoForm::unbusy);
    connect(&Globals::instance(), &Globals::screenGalleryUpdate, this, &ScreenshotsVideoForm::updateGallery);
}

ScreenshotsVideoForm::~ScreenshotsVideoForm()
{
    // Thumbnails still being drawn report to this page.
    m_shapers->clear();
    m_shapers->waitForDone();
    m_folderReader->clear();
    m_folderReader->waitForDone();
    // Requests still under way are children, deleted after this object's members: their
    // "destroyed" handlers would start the busy timer of a page half gone.
    for (BaseAPI* request : findChildren<BaseAPI*>(QString(), Qt::FindDirectChildrenOnly))
        disconnect(request, nullptr, this, nullptr);
}

void ScreenshotsVideoForm::applyStyles()
{
    m_ui->buttonDelete->setStyleSheet(filledButtonStyle());
    const QString outlined = outlinedButtonStyle();
    for (QPushButton* button : {m_ui->buttonPrev, m_ui->buttonNext, m_ui->buttonSelect, m_ui->buttonBack})
        button->setStyleSheet(outlined);
    const QSize wide(units(135), units(42));
    for (QPushButton* button : {m_ui->buttonNext, m_ui->buttonPrev, m_ui->buttonSelect, m_ui->buttonDelete})
        button->setFixedSize(wide);
    m_ui->buttonBack->setFixedSize(units(100), units(42));
    m_ui->buttonBack->hide();

    QListWidget* list = m_ui->listWidget;
    list->setFrameShape(QFrame::NoFrame);
    list->setLineWidth(0);
    list->setResizeMode(QListView::Adjust);
    list->setFlow(QListView::LeftToRight);
    list->setWrapping(true);
    list->setUniformItemSizes(true);
    list->setItemAlignment(Qt::AlignTop | Qt::AlignHCenter);
    list->setSpacing(units(10));
    list->setGridSize(m_gridSize);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // For the list and its scroll bar only: a sheet without a selector reaches every slot widget
    // too, and each of hundreds then paints through the style sheet style.
    list->setStyleSheet(QStringLiteral(
        "QListWidget, QListWidget QScrollBar { background: transparent;  color: transparent;  "
        "selection-color: transparent;  selection-background-color: transparent;  background-color: "
        "transparent;  border: 0px solid transparent;  show-decoration-selected: 0; }"));
}

QtAV::AVPlayer* ScreenshotsVideoForm::sharedPlayer()
{
    if (MainWindow* window = Globals::instance().mainWindow())
        return window->player();
    if (!m_ownPlayer)
        m_ownPlayer = new QtAV::AVPlayer(this);
    return m_ownPlayer;
}

int ScreenshotsVideoForm::slotCount() const { return int(m_cells.size()); }

ImageButtonBig* ScreenshotsVideoForm::slotButton(int slot) const
{
    if (slot < 0 || slot >= slotCount())
        return nullptr;
    return m_cells[size_t(slot)]->findChild<ImageButtonBig*>(QString(), Qt::FindDirectChildrenOnly);
}

QList<ImageButtonBig*> ScreenshotsVideoForm::visibleButtons() const
{
    QList<ImageButtonBig*> buttons;
    for (int i = 0; i < slotCount(); ++i) {
        ImageButtonBig* button = slotButton(i);
        // A slot still showing an earlier listing's picture shows no item.
        if (button && !button->isHidden() && button->state() != Empty && !m_ui->listWidget->item(i)->isHidden())
            buttons << button;
    }
    return buttons;
}

void ScreenshotsVideoForm::unbusy()
{
    // Busy until the folder is read: its listing follows.
    if (videoFolderPending())
        return;
    m_busy = false;
}

void ScreenshotsVideoForm::blockButtons()
{
    m_busyTimer.start();
    m_busy = true;
}

void ScreenshotsVideoForm::createButton(int count)
{
    m_slotsWanted = std::max(m_slotsWanted, slotCount() + count);
    SlotGridView* list = m_ui->listWidget;
    // Every row at once, hidden and still without its widget: each row added moves every
    // widget the list already holds, so rows come before widgets.
    for (int row = list->count(); row < m_slotsWanted; ++row) {
        auto* item = new QListWidgetItem;
        if (m_gridSize.width() >= 0 && m_gridSize.height() >= 0)
            item->setSizeHint(m_gridSize);
        list->addItem(item);
        list->setSlotRowHidden(row, true);
    }
    if (slotCount() < m_slotsWanted)
        scheduleTurn();
}

void ScreenshotsVideoForm::fillSlot(int slot, std::function<void()> fill)
{
    // Filled a few at a time with the slots still to make: a listing of hundreds starts as many
    // downloads and extractions, too much for one turn.
    m_pendingFills.insert_or_assign(slot, std::move(fill));
    scheduleTurn();
}

void ScreenshotsVideoForm::scheduleTurn()
{
    if (!m_turnTimer.isActive())
        m_turnTimer.start();
}

void ScreenshotsVideoForm::runTurn()
{
    QElapsedTimer spent;
    spent.start();
    // What shows first, then what feeds the workers, then what needs new widgets.
    const std::initializer_list<bool (ScreenshotsVideoForm::*)()> steps{
        &ScreenshotsVideoForm::placeNextArrival, &ScreenshotsVideoForm::takeNextDelivery,
        &ScreenshotsVideoForm::fillNextSlot, &ScreenshotsVideoForm::makeNextSlot};
    int placed = 0;
    bool stepped = false;
    for (const auto step : steps) {
        const bool placing = step == &ScreenshotsVideoForm::placeNextArrival;
        bool first = true;
        while ((first || spent.nsecsElapsed() < kTurnBudgetNs) && (!placing || placed < kCellsPerTurn)) {
            if (!(this->*step)())
                break;
            first = false;
            stepped = true;
            if (placing)
                ++placed;
        }
    }
    startShaping();
    const bool fillsLeft = !m_pendingFills.empty() && m_pendingFills.begin()->first < slotCount();
    if (!m_arrivals.empty() || !m_deliveries.empty() || fillsLeft || slotCount() < m_slotsWanted)
        m_turnTimer.start();
    else if (stepped)
        m_settledTimer.start();
}

bool ScreenshotsVideoForm::fillNextSlot()
{
    if (m_pendingFills.empty() || m_pendingFills.begin()->first >= slotCount())
        return false;
    const std::function<void()> fill = std::move(m_pendingFills.begin()->second);
    m_pendingFills.erase(m_pendingFills.begin());
    fill();
    return true;
}

bool ScreenshotsVideoForm::makeNextSlot()
{
    QListWidget* list = m_ui->listWidget;
    if (slotCount() >= m_slotsWanted || slotCount() >= list->count())
        return false;
    // A cell, shown with its button once the slot has a picture (see placeNextArrival). Hidden
    // and placed nowhere until then.
    auto* cell = new QWidget(list->viewport());
    cell->hide();
    cell->setGeometry(QRect());
    auto* button = new ImageButtonBig(cell);
    button->setFixedSize(m_buttonSize);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    button->setBackgroundColor(Qt::transparent);
    button->setHoverBackgroundColor(Qt::transparent);
    ClickableLabel* check = button->checkButton();
    check->move(button->width() - units(7) - check->width(), units(7));

    button->installEventFilter(new MouseEventFilter(button, QEvent::MouseButtonPress,
                                                    [this, button](QMouseEvent* event) {
                                                        return onItemPressed(button, event);
                                                    }));
    connect(button, &ImageButtonBig::selected, this, &ScreenshotsVideoForm::onItemSelected);
    connect(button, &ClickableLabel::clicked, this, [this, button] { openItem(button); });
    connect(button, &ImageButtonBig::dragAndDrop, this, [this, button] { onDragAndDrop(button); });

    button->setState(Empty);
    button->hide();
    // Polished now, within the turn's budget: the request Qt posts for each new widget otherwise
    // polished a turn's cells, through the style sheet, in one go after it.
    cell->ensurePolished();
    m_cells.push_back(cell);
    return true;
}

void ScreenshotsVideoForm::hideAllItems()
{
    m_staleSlots.clear();
    for (int i = 0; i < m_ui->listWidget->count(); ++i)
        emptySlot(i);
}

void ScreenshotsVideoForm::emptySlot(int slot)
{
    if (ImageButtonBig* button = slotButton(slot)) {
        button->parentWidget()->hide();
        button->hide();
        button->setState(Empty);
    }
    m_ui->listWidget->setSlotRowHidden(slot, true);
}

void ScreenshotsVideoForm::takeSlots(int count)
{
    for (int i = 0; i < m_ui->listWidget->count(); ++i) {
        ImageButtonBig* button = slotButton(i);
        if (i >= count) {
            m_staleSlots.erase(i);
            emptySlot(i);
        } else if (button && !button->isHidden() && button->state() != Empty) {
            // Shown, but no item of this listing until its own comes: a click opens nothing.
            m_staleSlots[i] = button->state();
            button->setState(Empty);
        }
    }
}

bool ScreenshotsVideoForm::keepsItem(int slot, int state, const QString& url, const QString& id)
{
    const auto stale = m_staleSlots.find(slot);
    ImageButtonBig* button = slotButton(slot);
    if (stale == m_staleSlots.end() || !button || stale->second != state || button->m_url != url
        || (state == Screenshot && button->m_id != id))
        return false;
    m_staleSlots.erase(stale);
    button->setState(state);
    if (state == Screenshot)
        button->m_index = slot;
    reserveSlot(slot);
    emit slotFilled(slot);
    return true;
}

void ScreenshotsVideoForm::clearList()
{
    m_staleSlots.clear();
    m_slotsWanted = 0;
    m_pendingFills.clear();
    // The list's own clear deletes the cells it was given later; they must not be shown
    // meanwhile. Those never shown go the same way.
    SlotGridView* list = m_ui->listWidget;
    for (int row = 0; row < slotCount(); ++row) {
        if (!list->itemWidget(list->item(row)))
            m_cells[size_t(row)]->deleteLater();
    }
    m_cells.clear();
    list->clear();
}

void ScreenshotsVideoForm::updateItemsPerPage()
{
    if (!m_fitToWindow)
        return;
    const QSize list = m_ui->listWidget->size();
    const int columns = m_gridSize.width() > 0 ? list.width() / m_gridSize.width() : 0;
    const int rows = m_gridSize.height() > 0 ? list.height() / m_gridSize.height() : 0;
    const int count = (columns == 0 && rows == 0) ? 0 : std::max(columns, 1) * std::max(rows, 1);
    m_itemsPerPage = count;
    int shown = 0;
    for (int i = 0; i < slotCount(); ++i) {
        if (ImageButtonBig* button = slotButton(i); button && !button->isHidden())
            ++shown;
    }
    if (shown == count)
        return;
    hideAllItems();
    clearSelection();
    m_page = 1;
}

quint64 ScreenshotsVideoForm::beginListing()
{
    ++m_listing;
    // Thumbnails still decoding for an earlier listing would only wait in line before the new ones.
    for (const QPointer<QtAV::VideoFrameExtractor>& extractor : std::as_const(m_extractors)) {
        if (extractor)
            extractor->deleteLater();
    }
    m_extractors.clear();
    m_awaitedUrls.clear();
    m_pendingFills.clear();
    // Pictures still to be kept stay; they are shown no more.
    m_arrivals.erase(std::remove_if(m_arrivals.begin(), m_arrivals.end(),
                                    [](const Arrival& arrival) { return arrival.keep == Arrival::Keep::Nothing; }),
                     m_arrivals.end());
    m_shapeJobs.erase(std::remove_if(m_shapeJobs.begin(), m_shapeJobs.end(),
                                     [](const ShapeJob& job) { return job.arrival.keep == Arrival::Keep::Nothing; }),
                      m_shapeJobs.end());
    for (ShapeJob& job : m_shapeJobs)
        job.arrival.shape = false;
    m_slotsShaping.clear();
    m_folderReader->clear();
    m_mixedScreens.clear();
    m_mixedScreensIn = false;
    // The mixed listing gathers up to a thousand entries page by page: a mode or page change
    // must not leave it fetching.
    if (GetDrawImageAPI* request = m_listingRequest) {
        m_listingRequest = nullptr;
        disconnect(request, nullptr, this, nullptr);
        request->abort();
        request->deleteLater();
    }
    return m_listing;
}

void ScreenshotsVideoForm::updateFromServer()
{
    if (m_itemsPerPage <= 0) {
        updateItemsPerPage();
        if (m_itemsPerPage <= 0)
            return;
    }
    if (slotCount() < m_itemsPerPage)
        createButton(m_itemsPerPage - slotCount());
    m_busy = true;
    const quint64 listing = beginListing();
    if (m_mode == Videos || m_mode == Mixed)
        readVideoFolder(listing);

    if (m_mode == Screenshots || m_mode == Mixed) {
        auto* request = new GetDrawImageAPI(this);
        m_listingRequest = request;
        const bool mixed = m_mode == Mixed;
        if (mixed) {
            request->setPaginated(false);
            request->setFollowPages(true);
        }
        connect(request, &BaseAPI::finished, this, [this, request, listing, mixed] {
            if (mixed)
                onMixedReply(request, listing);
            else
                onScreenshotsReply(request, listing);
        });
        connect(request, &BaseAPI::error, request, &QObject::deleteLater);
        connect(request, &QObject::destroyed, this, [this, request] {
            disconnect(request, nullptr, this, nullptr);
            blockButtons();
        });
        if (mixed)
            enqueueApiRequest(request, kMixedScreenshots, 1);
        else
            enqueueApiRequest(request, m_itemsPerPage, m_page);
    }
    blockButtons();
}

void ScreenshotsVideoForm::readVideoFolder(quint64 listing)
{
    m_folderAsked = listing;
    const QString folder = Globals::instance().settings()->recordingDir();
    // The page waits for this pool before it goes, so the answer never reaches a deleted page.
    m_folderReader->start([this, listing, folder] {
        const QList<LocalVideo> videos = LocalVideoFiles::list(folder);
        QMetaObject::invokeMethod(
            this, [this, listing, videos] { onVideoFolderRead(listing, videos); }, Qt::QueuedConnection);
    });
}

void ScreenshotsVideoForm::onVideoFolderRead(quint64 listing, const QList<LocalVideo>& videos)
{
    if (listing != m_listing)
        return; // a newer listing reads the folder again
    m_folderRead = listing;
    m_videoFiles = videos;
    if (m_mode == Videos)
        listVideos();
    else if (m_mode == Mixed && m_mixedScreensIn)
        listMixed();
    blockButtons();
}

void ScreenshotsVideoForm::listVideos()
{
    const int skip = (m_page - 1) * m_itemsPerPage;
    const int total = m_videoFiles.size();
    takeSlots(std::clamp(total - skip, 0, std::max(m_itemsPerPage, 0)));
    for (int slot = 0; slot < m_itemsPerPage && slot < total - skip; ++slot) {
        const QString path = m_videoFiles.at(total - 1 - skip - slot).path;
        fillSlot(slot, [this, slot, path] { showVideoItem(slot, path); });
    }
    m_ui->buttonPrev->setEnabled(m_page > 1 && total > 0);
    m_ui->buttonNext->setEnabled(qint64(m_page) * m_itemsPerPage < total);
    emit listed();
}

void ScreenshotsVideoForm::onScreenshotsReply(GetDrawImageAPI* request, quint64 listing)
{
    request->deleteLater();
    if (listing != m_listing)
        return; // a newer listing owns the grid
    m_ui->buttonNext->setEnabled(request->hasMore());
    m_page = request->currentPage();
    m_ui->buttonPrev->setEnabled(m_page > 1);
    const QList<DrawScreenItem>& items = request->items();
    takeSlots(std::min(int(items.size()), std::max(m_itemsPerPage, 0)));
    m_imageUrls.clear();
    for (int i = 0; i < items.size(); ++i) {
        const QString fullUrl = withAccessToken(items.at(i).url);
        m_imageUrls.append(fullUrl);
        const DrawScreenItem item = items.at(i);
        fillSlot(i, [this, i, item, fullUrl] { listScreenshot(i, item, fullUrl); });
    }
    blockButtons();
    emit listed();
}

void ScreenshotsVideoForm::onMixedReply(GetDrawImageAPI* request, quint64 listing)
{
    request->deleteLater();
    blockButtons();
    if (listing != m_listing || m_itemsPerPage <= 0)
        return;
    m_mixedScreens = request->items().mid(0, kMixedScreenshots);
    m_mixedScreensIn = true;
    if (m_folderRead == listing)
        listMixed();
}

void ScreenshotsVideoForm::listMixed()
{
    QList<DrawScreenItem> merged = m_mixedScreens;
    m_mixedScreens.clear();
    m_mixedScreensIn = false;
    for (const LocalVideo& video : std::as_const(m_videoFiles))
        merged.append({kVideoId, video.path, video.date});
    m_mixedItems = newestFirst(merged);
    // The viewer's arrows walk the screenshots oldest first: the grid's order reversed.
    m_imageUrls.clear();
    for (auto it = m_mixedItems.crbegin(); it != m_mixedItems.crend(); ++it) {
        if (it->id != kVideoId)
            m_imageUrls.append(withAccessToken(it->url));
    }

    m_ui->buttonPrev->setEnabled(m_page > 1);
    m_ui->buttonNext->setEnabled(qint64(m_page) * m_itemsPerPage < m_mixedItems.size());
    const int skip = (m_page - 1) * m_itemsPerPage;
    takeSlots(std::clamp(int(m_mixedItems.size()) - skip, 0, std::max(m_itemsPerPage, 0)));
    for (int slot = 0; slot < m_itemsPerPage && skip + slot < m_mixedItems.size(); ++slot) {
        const DrawScreenItem item = m_mixedItems.at(skip + slot);
        fillSlot(slot, [this, slot, item] {
            if (item.id == kVideoId)
                showVideoItem(slot, item.url);
            else
                listScreenshot(slot, item, withAccessToken(item.url));
        });
    }
    blockButtons();
    emit listed();
}

void ScreenshotsVideoForm::onPageButton(int step)
{
    if (m_busy)
        return;
    clearSelection();
    m_page = std::max(1, m_page + step);
    updateFromServer();
}

void ScreenshotsVideoForm::onItemsOptionChanged(const QString& text)
{
    if (text == QLatin1String("max")) {
        m_fitToWindow = true;
        m_itemsPerPage = 0;
    } else {
        m_fitToWindow = false;
        m_itemsPerPage = text.toInt();
    }
    if (m_ui->maxLoadedItems->currentIndex() >= 0) {
        Settings* settings = Globals::instance().settings();
        settings->setScreenshotItemsIndex(m_ui->maxLoadedItems->currentIndex());
        settings->save();
    }
    clearSelection();
    clearList();
    m_page = 1;
    m_ui->listWidget->updateGeometry();
    updateFromServer();
}

void ScreenshotsVideoForm::onThumbOptionChanged(int index)
{
    const int side = thumbSide(index);
    if (m_ui->thumbSelector->currentIndex() >= 0) {
        Settings* settings = Globals::instance().settings();
        settings->setScreenshotThumbsIndex(m_ui->thumbSelector->currentIndex());
        settings->save();
    }
    m_buttonSize = QSize(side, side);
    clearSelection();
    m_page = 1;
    clearList();
    QListWidget* list = m_ui->listWidget;
    list->setUniformItemSizes(false);
    list->setUniformItemSizes(true);
    const int cell = side + units(10);
    m_gridSize = QSize(cell, cell);
    list->setGridSize(m_gridSize);
    list->setSpacing(units(10));
    list->updateGeometry();
    if (m_fitToWindow)
        m_itemsPerPage = 0;
    updateFromServer();
}

void ScreenshotsVideoForm::onOpenAfterChanged(int index)
{
    if (index < 0 || index > 3)
        return;
    Settings* settings = Globals::instance().settings();
    settings->setGalleryVisibleAfterScreenshot(index);
    settings->save();
}

bool ScreenshotsVideoForm::guardModeBox(QCheckBox* box) const
{
    QCheckBox* other = box == m_ui->checkBoxScreenshots ? m_ui->checkBoxVideos : m_ui->checkBoxScreenshots;
    return m_busy || (box->isChecked() && !other->isChecked());
}

void ScreenshotsVideoForm::onScreenshotsToggled(bool checked)
{
    clearSelection();
    m_page = 1;
    setMode(!checked ? Videos : (m_ui->checkBoxVideos->isChecked() ? Mixed : Screenshots));
}

void ScreenshotsVideoForm::onVideosToggled(bool checked)
{
    clearSelection();
    m_page = 1;
    setMode(!checked ? Screenshots : (m_ui->checkBoxScreenshots->isChecked() ? Mixed : Videos));
}

void ScreenshotsVideoForm::setMode(GalleryMode mode)
{
    m_mode = mode;
    hideAllItems();
    updateFromServer();
}

void ScreenshotsVideoForm::updateGallery(bool image)
{
    if (!isVisible())
        return;
    if (m_mode == Mixed)
        updateMixed();
    else if (image)
        updateImage();
    else
        updateVideo();
}

void ScreenshotsVideoForm::updateImage() { refresh(Screenshots); }

void ScreenshotsVideoForm::updateVideo() { refresh(Videos); }

void ScreenshotsVideoForm::updateMixed() { refresh(Mixed); }

void ScreenshotsVideoForm::refresh(GalleryMode mode)
{
    if (!isVisible() || m_mode != mode)
        return;
    if (m_busy) {
        QTimer::singleShot(kRetryRefreshMs, this, [this, mode] { refresh(mode); });
        return;
    }
    clearSelection();
    clearList();
    m_page = 1;
    m_ui->listWidget->updateGeometry();
    updateFromServer();
}

void ScreenshotsVideoForm::reset()
{
    hide();
    clearSelection();
    m_busy = false;
    m_page = 1;
    beginListing();
    clearList();
}

void ScreenshotsVideoForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateItemsPerPage();
    updateFromServer();
}

void ScreenshotsVideoForm::showEvent(QShowEvent* event)
{
    QRect chosen;
    if (m_geometry.isValid()) {
        const QRect screens = ScreenUtils::activeScreensRect();
        chosen = m_geometry;
        if (!screens.intersects(m_geometry)) {
            const int w = m_geometry.right() - m_geometry.left();
            const int h = m_geometry.bottom() - m_geometry.top();
            chosen.moveTopLeft(QPoint((screens.left() + screens.right()) / 2 - w / 2,
                                      (screens.top() + screens.bottom()) / 2 - h / 2));
        }
    }
    // Opened after every capture, over the main window it hid it and got into the next
    // recording's area: without a place of its own, or where that place covers the main window,
    // it goes beside the main window at its size, or as near as the screen lets it; a place the
    // user gave it stays where no side has room for it. Its size is kept either way.
    QWidget* window = Globals::instance().mainWindow();
    QMargins frame;
    if (window) {
        const QRect outer = window->frameGeometry();
        const QRect inner = window->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                         outer.bottom() - inner.bottom());
    }
    if (window && window->isVisible() && !window->isMinimized()) {
        const QRect mainFrame = window->frameGeometry();
        if (!chosen.isValid() || chosen.marginsAdded(frame).intersects(mainFrame)) {
            QScreen* screen = ScreenUtils::screenAt(mainFrame.center());
            const QRect area = ScreenUtils::availableGeometry(screen ? screen : ScreenUtils::primaryScreen());
            const QRect beside = GalleryPlacement::beside(mainFrame, frame, area,
                                                          chosen.isValid() ? chosen.size() : window->size());
            if (!chosen.isValid() || !beside.marginsAdded(frame).intersects(mainFrame))
                chosen = beside;
        }
    }
    if (chosen.isValid()) {
        QScreen* screen = ScreenUtils::screenAt(chosen.center());
        setGeometry(GalleryPlacement::wholeIn(
            chosen, frame, ScreenUtils::availableGeometry(screen ? screen : ScreenUtils::primaryScreen())));
    }
    QWidget::showEvent(event);
    WindowBufferWarmup::start(this);
    activateWindow();
    raise();
}

void ScreenshotsVideoForm::hideEvent(QHideEvent* event)
{
    const QRect current = geometry();
    if (current.isValid() && current != m_geometry) {
        Settings* settings = Globals::instance().settings();
        settings->setScreenGalleryGeometry(current);
        settings->save();
    }
    m_geometry = current;
    QWidget::hideEvent(event);
    m_busy = false;
    clearSelection();
    releaseFreeHeapLater();
}

void ScreenshotsVideoForm::releaseFreeHeapLater()
{
    // On a worker: giving back the pages of every thread's heap held the window for over a
    // hundred milliseconds here, most of it waiting for the other cores to drop their mappings.
    QThreadPool::globalInstance()->start([] { releaseFreeHeap(); });
}

#include "moc_ScreenshotsVideoForm.cpp"
