#include "recording/RecordingNotices.h"

#include "core/Globals.h"
#include "shell/MainWindow.h"
#include "widgets/InfoDialog.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <algorithm>

namespace {

// Kept free around the area: the recording frame painted 2 px outside it, its 3 px pen, and a
// gap so the notice does not seem part of it.
constexpr int kNoticeAreaMargin = 12;
// The window manager's frame around the notice, until it tells its own: a title bar and borders.
const QMargins kNoticeFrameAllowance(8, 40, 8, 8);
constexpr int kNoticeMaxPlacings = 4;
const char* const kNoticePlacedProperty = "recordingNoticePlacings";

QVector<QRect> noticeScreens()
{
    QVector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return screens;
}

} // namespace

RecordingNotices::RecordingNotices(QObject* parent)
    : QObject(parent)
{
}

RecordingNotices::~RecordingNotices()
{
    recordingEnded();
}

std::optional<QPoint> RecordingNotices::clearPlace(const QSize& frame, const QRect& area, const QVector<QRect>& screens)
{
    const QRect kept = area.adjusted(-kNoticeAreaMargin, -kNoticeAreaMargin, kNoticeAreaMargin, kNoticeAreaMargin);
    // The area's screen first, then the others in their order.
    QVector<QRect> order = screens;
    std::stable_partition(order.begin(), order.end(), [&](const QRect& screen) { return screen.contains(area.center()); });
    for (const QRect& screen : qAsConst(order)) {
        if (!screen.intersects(kept)) {
            QRect box(QPoint(), frame);
            box.moveCenter(screen.center());
            if (screen.contains(box))
                return box.topLeft();
            continue;
        }
        // The room above, below, left and right of the area on this screen.
        const QRect rooms[] = {QRect(QPoint(screen.left(), screen.top()), QPoint(screen.right(), kept.top() - 1)),
                               QRect(QPoint(screen.left(), kept.bottom() + 1), QPoint(screen.right(), screen.bottom())),
                               QRect(QPoint(screen.left(), screen.top()), QPoint(kept.left() - 1, screen.bottom())),
                               QRect(QPoint(kept.right() + 1, screen.top()), QPoint(screen.right(), screen.bottom()))};
        std::optional<QRect> best;
        for (const QRect& room : rooms) {
            if (room.width() < frame.width() || room.height() < frame.height())
                continue;
            if (!best || qint64(room.width()) * room.height() > qint64(best->width()) * best->height())
                best = room;
        }
        if (!best)
            continue;
        // In the middle of the room, beside the area's middle where the room reaches past it.
        QRect box(QPoint(), frame);
        box.moveCenter(best->center());
        const bool sideways = best->height() == screen.height() && best->width() < screen.width();
        if (sideways)
            box.moveTop(std::clamp(area.center().y() - frame.height() / 2, best->top(), best->bottom() + 1 - frame.height()));
        else
            box.moveLeft(std::clamp(area.center().x() - frame.width() / 2, best->left(), best->right() + 1 - frame.width()));
        if (screen.contains(box) && !box.intersects(kept))
            return box.topLeft();
    }
    return std::nullopt;
}

void RecordingNotices::recordingStarted(const QRect& area)
{
    m_ended = false;
    m_area = QRect();
    setArea(area);
}

void RecordingNotices::setArea(const QRect& area)
{
    if (area == m_area)
        return;
    m_area = area;
    for (const QPointer<InfoDialog>& dialog : qAsConst(m_dialogs)) {
        if (dialog && dialog->isVisible() && !m_ended && dialog->frameGeometry().intersects(m_area.adjusted(-2, -2, 2, 2)))
            place(dialog);
    }
}

void RecordingNotices::show(const QString& text)
{
    m_dialogs.removeAll(QPointer<InfoDialog>());
    auto* dialog = new InfoDialog(Globals::instance().mainWindow());
    dialog->setText(text);
    if (!m_ended && !m_area.isNull()) {
        dialog->adjustSize();
        const std::optional<QPoint> at = clearPlace(dialog->size().grownBy(kNoticeFrameAllowance), m_area, noticeScreens());
        if (!at) {
            qInfo() << "RecordingNotices: no room beside the recorded area; the notice waits for the recording's end";
            m_held.append(text);
            delete dialog;
            return;
        }
        dialog->move(*at);
        dialog->installEventFilter(this);
    }
    m_dialogs.append(dialog);
    dialog->show();
}

void RecordingNotices::place(InfoDialog* dialog)
{
    const QSize frame = dialog->frameGeometry().size().expandedTo(dialog->size().grownBy(kNoticeFrameAllowance));
    const std::optional<QPoint> at = clearPlace(frame, m_area, noticeScreens());
    if (!at) {
        // The area came over the notice and left no room: it waits for the end.
        m_held.append(dialog->findChild<QLabel*>() ? dialog->findChild<QLabel*>()->text() : QString());
        dialog->removeEventFilter(this);
        dialog->close();
        return;
    }
    dialog->move(*at);
}

bool RecordingNotices::eventFilter(QObject* watched, QEvent* event)
{
    // The window manager frames the notice after it is shown: its real frame is checked then, a
    // few times at most, so a manager that insists on its own place is not fought without end.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Show) && !m_ended) {
        auto* dialog = qobject_cast<InfoDialog*>(watched);
        const int moves = dialog ? dialog->property(kNoticePlacedProperty).toInt() : 0;
        if (dialog && dialog->isVisible() && moves < kNoticeMaxPlacings
            && dialog->frameGeometry().intersects(m_area.adjusted(-2, -2, 2, 2))) {
            dialog->setProperty(kNoticePlacedProperty, moves + 1);
            place(dialog);
        }
    }
    return QObject::eventFilter(watched, event);
}

void RecordingNotices::recordingEnded()
{
    m_ended = true;
    const QStringList held = m_held;
    m_held.clear();
    for (const QString& text : held)
        show(text);
}

#include "moc_RecordingNotices.cpp"
