#include "comments/CommentVideoLabel.h"

#include "gallery/DisplayVideo.h"
#include "kits/AVPlayer.h"
#include "platform/MediaBackend.h"
#include "widgets/UiMetrics.h"

#include <QBitmap>
#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <limits>

CommentVideoLabel::CommentVideoLabel(QString url, qint64 authorId, const QDateTime& date, QWidget* parent)
    : InlineVideoLabel(QBoxLayout::LeftToRight, 3000, parent)
    , m_durationLabel(new QLabel)
    , m_authorId(authorId)
    , m_date(date)
{
    setVideoUrl(std::move(url));
    init();
}

CommentVideoLabel::CommentVideoLabel(QWidget* parent)
    : CommentVideoLabel(QString(), -1, QDateTime(), parent)
{
}

CommentVideoLabel::~CommentVideoLabel()
{
    m_durationLabel->deleteLater();
}

void CommentVideoLabel::init()
{
    m_durationLabel->hide();
    QFont font = this->font();
    const int pixelSize = font.pixelSize() - UiMetrics::size(2);
    font.setPixelSize(pixelSize > 0 ? pixelSize : UiMetrics::basePixelSize);
    m_durationLabel->setFont(font);
    m_durationLabel->setStyleSheet(
        QStringLiteral("color: #ffffff; background-color: rgba(255,0,0,0%);margin: -1px 2px -1px 2px;"));
}

CommentVideoLabel* CommentVideoLabel::playFullScreen(const QString& url, qint64 authorId, const QDateTime& date,
                                                     QWidget* parent)
{
    // A second activation of the same video while the first still opens or shows it (a double
    // click) is the same opening: one player, one viewer.
    static QPointer<CommentVideoLabel> last;
    if (last && last->url() == url) {
        DisplayVideo* viewer = last->fullScreenViewer();
        if (!viewer || viewer->isVisible()) {
            qInfo() << "CommentVideoLabel: the video opens full screen already";
            return last;
        }
    }
    auto* label = new CommentVideoLabel(parent);
    last = label;
    label->hide();
    label->setVideo(url, authorId, date);
    // The viewer borrows the player, which is made once the media backend is up.
    whenMediaBackendWarm(label, [label] {
        if (!label->ensurePlayer()) {
            label->deleteLater();
            return;
        }
        label->startPlay();
        label->displayFullScreen();
        // The label exists only for its viewer; without this, every video opened would leave a
        // label and its player behind.
        if (DisplayVideo* viewer = label->fullScreenViewer())
            connect(viewer, &QObject::destroyed, label, &QObject::deleteLater);
        else
            label->deleteLater();
    });
    return label;
}

void CommentVideoLabel::setVideo(const QString& url, qint64 authorId, const QDateTime& date)
{
    setVideoUrl(url);
    m_authorId = authorId;
    m_date = date;
}

void CommentVideoLabel::setDurationText(const QString& text)
{
    m_durationText = text;
    m_durationLabel->setText(text);
    m_durationLabel->setFixedSize(m_durationLabel->sizeHint());
    update();
}

void CommentVideoLabel::setRoundedCorners(int corners)
{
    m_corners = corners;
    m_maskRect = QRect();
    update();
}

void CommentVideoLabel::displayFullScreen()
{
    DisplayVideo* viewer = openFullScreen(m_authorId, m_date);
    if (!viewer)
        return;
    QPointer<DisplayVideo> guard(viewer);
    connect(this, &CommentVideoLabel::resetOnUpdate, viewer, [this, guard] {
        qDebug() << "CommentVideoLabel::resetOnUpdate";
        if (QtAV::AVPlayer* player = this->player()) {
            player->stop();
            player->setRepeat(0);
            player->setTimeRange(0, std::numeric_limits<qint64>::max());
            player->setRenderer(renderer());
        }
        if (guard)
            guard->detachPlayerAndDeleteLater();
    });
    viewer->show();
}

bool CommentVideoLabel::event(QEvent* event)
{
    // The pill shows only before the first play (afterwards the strip tells the time), and it
    // goes whenever the pointer does: once a strip exists no Leave would clear it otherwise.
    if (event->type() == QEvent::Enter && !hasControls()) {
        m_hovered = true;
        update();
    } else if (event->type() == QEvent::Leave || (m_hovered && hasControls())) {
        m_hovered = false;
        update();
    }
    const bool handled = InlineVideoLabel::event(event);
    // The label's clicks and moves are its own. Passed on to the discussion list under it, a
    // click that plays the video in its row would also open it full screen in a second player.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        event->accept();
        return true;
    default:
        return handled;
    }
}

void CommentVideoLabel::updateMask()
{
    const QRect r = rect();
    if (r == m_maskRect || m_corners == 0)
        return;
    m_maskRect = r;
    const double d = UiMetrics::size(1) + UiMetrics::size(3) + 0.5;
    const QRectF box(QPointF(r.left() + 1.5, r.top() + 1.5), QPointF(r.right() - 0.5, r.bottom() - 0.5));
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const auto corner = [&](int bit, const QPointF& point, const QPointF& before, const QPointF& after) {
        if (m_corners & bit) {
            path.lineTo(before);
            path.quadTo(point, after);
        } else {
            path.lineTo(point);
        }
    };
    path.moveTo(box.left() + d, box.top());
    corner(2, box.topRight(), QPointF(box.right() - d, box.top()), QPointF(box.right(), box.top() + d));
    corner(8, box.bottomRight(), QPointF(box.right(), box.bottom() - d), QPointF(box.right() - d, box.bottom()));
    corner(4, box.bottomLeft(), QPointF(box.left() + d, box.bottom()), QPointF(box.left(), box.bottom() - d));
    corner(1, box.topLeft(), QPointF(box.left(), box.top() + d), QPointF(box.left() + d, box.top()));
    path.closeSubpath();

    // A widget's mask is in its own (logical) pixels.
    QImage canvas(r.size(), QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(path, Qt::black);
    painter.end();
    setMask(QBitmap::fromImage(canvas.convertToFormat(QImage::Format_Mono)));
}

void CommentVideoLabel::paintEvent(QPaintEvent*)
{
    updateMask();
    const QRect r = rect();
    const double ratio = devicePixelRatioF();
    QImage overlay(r.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    overlay.setDevicePixelRatio(ratio);
    overlay.fill(Qt::transparent);
    if (m_hovered && !m_durationText.isEmpty()) {
        const QSize s = m_durationLabel->sizeHint();
        const QRectF pill(r.left() + 8, r.top() + int(s.height() * 0.5), s.width(), s.height());
        QPainter painter(&overlay);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(0x969696));
        painter.setBrush(QColor(0x969696));
        painter.drawRoundedRect(pill, UiMetrics::size(3), UiMetrics::size(3));
        painter.end();
        m_durationLabel->render(&overlay, pill.topLeft().toPoint(), QRegion(),
                                QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    QPainter painter(this);
    const QPixmap shown = pixmap(Qt::ReturnByValue);
    if (!shown.isNull())
        painter.drawPixmap(r.topLeft(), shown);
    painter.drawImage(r.topLeft(), overlay);
}

#include "moc_CommentVideoLabel.cpp"
