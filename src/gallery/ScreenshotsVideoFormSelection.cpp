// Selection, deletion after a confirmation, and the arrows of the viewers the page opens.
#include "gallery/ScreenshotsVideoForm.h"

#include "gallery/DisplayImage.h"
#include "gallery/DisplayVideo.h"
#include "gallery/Ui_ScreenshotsVideoForm.h"
#include "kits/AVPlayer.h"
#include "mainform/CategoryDialogConfirm.h"
#include "widgets/ClickableLabel.h"
#include "widgets/EventFilter.h"
#include "widgets/ImageButtonBig.h"
#include "widgets/PixmapCache.h"
#include "widgets/UiMetrics.h"

#include <QFile>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QWheelEvent>

namespace {

QPointer<CategoryDialogConfirm>& confirmDialogSlot()
{
    static QPointer<CategoryDialogConfirm> dialog;
    return dialog;
}

const QChar kRightArrow(0xE835);
const QChar kLeftArrow(0xE834);

ClickableLabel* makeArrow(QWidget* viewer, QChar glyph)
{
    auto* arrow = new ClickableLabel(viewer);
    const int side = UiMetrics::size(40);
    arrow->setFixedSize(side, side);
    arrow->setCornerRadius(ClickableLabel::AllCorners, UiMetrics::size(20));
    QFont font = arrow->font();
    font.setFamily(QStringLiteral("Fontello"));
    font.setPixelSize(UiMetrics::size(19));
    arrow->setFont(font);
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setText(QString(glyph));
    arrow->setBackgroundColor(QColor(96, 96, 96, 80));
    arrow->setHoverBackgroundColor(QColor(170, 170, 170, 127));
    arrow->setTextColor(QColor(0xdb, 0xdb, 0xdb));
    arrow->setHoverTextColor(Qt::white);
    arrow->setCursor(Qt::PointingHandCursor);
    return arrow;
}

} // namespace

CategoryDialogConfirm* ScreenshotsVideoForm::confirmDialog() { return confirmDialogSlot(); }

QString ScreenshotsVideoForm::confirmText(int count, GalleryMode mode)
{
    // Whole sentences: the article follows the word ("an element"), in every language its own way.
    if (count == 1)
        return mode == Screenshots ? tr("Delete a screenshot?") : mode == Videos ? tr("Delete a video?") : tr("Delete an element?");
    const QString words = mode == Screenshots ? tr("screenshots") : mode == Videos ? tr("videos") : tr("elements");
    return tr("Delete %1 %2?").arg(count).arg(words);
}

void ScreenshotsVideoForm::setSelectionLook()
{
    if (m_selectedCount > 0) {
        m_ui->buttonSelect->setText(tr("Deselect all"));
        m_ui->buttonDelete->setEnabled(true);
    } else {
        m_ui->buttonDelete->setEnabled(false);
        m_ui->buttonSelect->setText(tr("Select all"));
    }
}

void ScreenshotsVideoForm::clearSelection()
{
    for (int i = 0; i < slotCount(); ++i) {
        if (ImageButtonBig* button = slotButton(i))
            button->setSelected(false);
    }
    m_selectedCount = 0;
    m_ui->buttonSelect->setText(tr("Select all"));
    m_ui->buttonDelete->setEnabled(false);
}

void ScreenshotsVideoForm::selectAll()
{
    int visible = 0;
    for (int i = 0; i < slotCount(); ++i) {
        ImageButtonBig* button = slotButton(i);
        if (!button)
            continue;
        button->setSelected(true);
        if (!button->isHidden())
            ++visible;
    }
    if (slotCount() == 0) {
        m_selectedCount = 0;
        return;
    }
    m_selectedCount = visible;
    if (visible > 0) {
        m_ui->buttonSelect->setText(tr("Deselect all"));
        m_ui->buttonDelete->setEnabled(true);
    }
}

void ScreenshotsVideoForm::onItemSelected(bool selected)
{
    m_selectedCount = std::max(0, m_selectedCount + (selected ? 1 : -1));
    setSelectionLook();
}

bool ScreenshotsVideoForm::onItemPressed(ImageButtonBig* button, QMouseEvent*)
{
    if (!m_ui->buttonDelete->isEnabled())
        return false;
    // Once something is selected, a press anywhere on an item selects it instead of opening it.
    emit button->checkButton()->clicked();
    return true;
}

void ScreenshotsVideoForm::confirmDelete()
{
    const int n = m_selectedCount;
    if (n <= 0)
        return;
    if (CategoryDialogConfirm* open = confirmDialogSlot()) {
        open->close();
        return;
    }
    auto* dialog = new CategoryDialogConfirm(1, this, confirmText(n, m_mode));
    confirmDialogSlot() = dialog;
    connect(dialog, &QObject::destroyed, this, [this, dialog] {
        disconnect(dialog, nullptr, this, nullptr);
        confirmDialogSlot() = nullptr;
    });
    connect(dialog, &CategoryDialogConfirm::accepted, this, &ScreenshotsVideoForm::deleteSelected);
    dialog->show();
    dialog->raise();
}

void ScreenshotsVideoForm::deleteSelected()
{
    QList<ImageButtonBig*> chosen;
    for (int i = 0; i < slotCount(); ++i) {
        ImageButtonBig* button = slotButton(i);
        if (button && !button->isHidden() && button->isSelected())
            chosen << button;
    }
    bool videosRemoved = false;
    if (m_mode == Videos || m_mode == Mixed) {
        for (ImageButtonBig* button : std::as_const(chosen)) {
            if (button->state() == Video)
                videosRemoved = QFile::remove(button->m_url) || videosRemoved;
        }
    }
    QStringList ids;
    if (m_mode == Screenshots || m_mode == Mixed) {
        for (ImageButtonBig* button : std::as_const(chosen)) {
            if (button->state() == Screenshot && !button->m_id.isEmpty())
                ids << button->m_id;
        }
    }
    // The service refuses an empty list; there is nothing to ask it then.
    if (ids.isEmpty()) {
        clearSelection();
        updateFromServer();
    } else {
        sendDeleteRequest(ids, videosRemoved);
    }
    if (CategoryDialogConfirm* dialog = confirmDialogSlot())
        dialog->deleteLater();
}

void ScreenshotsVideoForm::addViewerArrows(FullScreenDisplayBase* viewer, bool image)
{
    if (image ? m_imageUrls.isEmpty() : m_videoFiles.size() <= 1)
        return;
    ClickableLabel* right = makeArrow(viewer, kRightArrow);
    ClickableLabel* left = makeArrow(viewer, kLeftArrow);
    if (image) {
        auto* display = static_cast<DisplayImage*>(viewer);
        connect(right, &ClickableLabel::clicked, this, [this, display] { stepImage(display, -1); });
        connect(left, &ClickableLabel::clicked, this, [this, display] { stepImage(display, +1); });
    } else {
        auto* display = static_cast<DisplayVideo*>(viewer);
        connect(right, &ClickableLabel::clicked, this, [this, display] { stepVideo(display, -1); });
        connect(left, &ClickableLabel::clicked, this, [this, display] { stepVideo(display, +1); });
    }
    viewer->installEventFilter(new EventFilter(viewer, QEvent::KeyPress, [left, right](QEvent* event) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Right)
            emit right->clicked();
        else if (key == Qt::Key_Left)
            emit left->clicked();
        return false;
    }));
    viewer->installEventFilter(new EventFilter(viewer, QEvent::Wheel, [left, right](QEvent* event) {
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta > 0)
            emit left->clicked();
        else if (delta < 0)
            emit right->clicked();
        return false;
    }));
    right->move(viewer->width() - 1 - right->width() - UiMetrics::size(10), (viewer->height() - 1) / 2);
    left->move(UiMetrics::size(10), (viewer->height() - 1) / 2);
}

void ScreenshotsVideoForm::stepImage(DisplayImage* viewer, int step)
{
    const int d = m_imageUrls.lastIndexOf(viewer->url());
    int target = -1;
    if (step < 0) {
        if (d < 1)
            return;
        target = d - 1;
    } else {
        if (d + 1 >= m_imageUrls.size())
            return;
        target = d + 1;
    }
    QPixmap picture;
    if (PixmapCache::find(m_imageUrls.at(target), picture))
        viewer->setImage(picture, m_imageUrls.at(target));
    else
        viewer->showUrl(m_imageUrls.at(target));
}

void ScreenshotsVideoForm::stepVideo(DisplayVideo* viewer, int step)
{
    QStringList paths;
    for (const LocalVideo& video : std::as_const(m_videoFiles))
        paths << video.path;
    QtAV::AVPlayer* player = viewer->player();
    const int d = player ? paths.lastIndexOf(player->file()) : -1;
    if (step < 0) {
        if (d > 0)
            viewer->setVideo(paths.at(d - 1));
    } else if (d + 1 < paths.size()) {
        viewer->setVideo(paths.at(d + 1));
    }
}
