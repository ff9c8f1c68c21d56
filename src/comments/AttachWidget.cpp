#include "comments/AttachWidget.h"

#include "api/CommentCreateAttachmentAPI.h"
#include "comments/CommentEditorGraphics.h"
#include "comments/InteractiveViewer.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "widgets/EventFilter.h"
#include "widgets/FontelloButton.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapUtils.h"
#include "widgets/ResizeEventFilter.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

AttachWidget::AttachWidget(const QString& name, const QPointer<CommentCreateAttachmentAPI>& api, QWidget* parent,
                           bool simple)
    : QFrame(parent)
    , m_name(name)
    , m_progressBar(new QProgressBar(this))
    , m_api(api)
    , m_hintWidth(UiMetrics::discussionColumnWidth - UiMetrics::size(10))
{
    m_progressBar->setFormat(QStringLiteral(" ") + name);
    m_progressBar->setTextVisible(true);
    setAttribute(Qt::WA_DeleteOnClose);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFixedWidth(m_hintWidth);

    m_cancelButton = new FontelloButton(0xFE850, UiMetrics::size(32), this, false, QColor(0x595959),
                                        QColor(0xececec), QColor(0x595959));
    m_cancelButton->setFontSize(UiMetrics::size(8));
    m_cancelButton->setToolTip(tr("Remove"));
    // Both go when clicked: holding the focus, they would hand it on to whatever comes next.
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    m_retryButton = new QPushButton(tr("Retry"), this);
    m_retryButton->setObjectName(QStringLiteral("attachRetryButton"));
    m_retryButton->setCursor(Qt::PointingHandCursor);
    m_retryButton->setFlat(true);
    m_retryButton->setFocusPolicy(Qt::NoFocus);
    m_retryButton->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: #386ab3; border: none; "
                                                "padding: 0px %1px; font-weight: bold; }"
                                                "QPushButton:hover { color: #1d4f94; text-decoration: underline; }")
                                     .arg(UiMetrics::size(8)));
    m_retryButton->hide();
    connect(m_retryButton, &QPushButton::clicked, this, &AttachWidget::retryRequested);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_progressBar);
    layout->addWidget(m_retryButton);

    if (simple) {
        connect(m_cancelButton, &QAbstractButton::clicked, this, &AttachWidget::cancel);
    } else {
        m_viewer = new InteractiveViewer(this);
        layout->addWidget(m_viewer, 1, Qt::AlignCenter);
        m_viewer->hide();
        connect(m_viewer, &InteractiveViewer::lostFocus, this, &AttachWidget::lostFocus);
        connect(m_viewer->graphics(), &CommentEditorGraphics::closed, this, [this] {
            hide();
            emit hided(m_viewer->text());
        });
        m_viewer->installEventFilter(new EventFilter(this, QEvent::Show, [this](QEvent*) {
            m_cancelButton->hide();
            m_progressBar->hide();
            m_retryButton->hide();
            return true;
        }));
        m_viewer->installEventFilter(new ResizeEventFilter(this, [this](QResizeEvent*) {
            setFixedHeight(m_viewer->sizeHint().height());
            return false;
        }));
        connect(m_cancelButton, &QAbstractButton::clicked, this, [this] {
            hide();
            emit cancelled();
        });
    }
    if (m_api)
        connect(m_api, &BaseAPI::uploadProgress, this, &AttachWidget::uploadProgress);
}

AttachWidget::~AttachWidget()
{
    if (m_api) {
        qInfo() << "~AttachWidget: uploading aborted";
        m_api->abort();
    }
}

CommentCreateAttachmentAPI* AttachWidget::api() const
{
    return m_api;
}

QSize AttachWidget::sizeHint() const
{
    return QSize(m_hintWidth, QFrame::sizeHint().height());
}

void AttachWidget::setText(const QString& text)
{
    if (m_viewer)
        m_viewer->setText(text);
}

QString AttachWidget::caption() const
{
    return m_viewer ? m_viewer->text() : QString();
}

void AttachWidget::uploadProgress(qlonglong bytesSent, qlonglong bytesTotal)
{
    // In thousandths: byte counts past 2 GiB do not fit the bar's int.
    if (bytesTotal <= 0)
        return;
    m_progressBar->setMaximum(1000);
    m_progressBar->setValue(int(std::clamp<qlonglong>(bytesSent * 1000 / bytesTotal, 0, 1000)));
}

void AttachWidget::showBar(const QString& text)
{
    m_progressBar->setFormat(QStringLiteral(" ") + text);
    m_progressBar->show();
    m_cancelButton->show();
}

void AttachWidget::setRequest(const QPointer<CommentCreateAttachmentAPI>& api)
{
    if (m_api)
        disconnect(m_api, nullptr, this, nullptr);
    m_api = api;
    m_failed = false;
    m_retryButton->hide();
    m_progressBar->setStyleSheet(QString());
    m_progressBar->setToolTip(QString());
    m_progressBar->setRange(0, 1000);
    m_progressBar->setValue(0);
    showBar(m_name);
    if (m_api)
        connect(m_api, &BaseAPI::uploadProgress, this, &AttachWidget::uploadProgress);
}

void AttachWidget::setPreparing()
{
    // A busy bar would hide the text, which says what is happening.
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    m_progressBar->setStyleSheet(QStringLiteral("QProgressBar { background-color: #e8eef8; }"));
    showBar(tr("Preparing %1…").arg(m_name));
}

void AttachWidget::setFailed(const QString& reason)
{
    if (m_api)
        disconnect(m_api, nullptr, this, nullptr);
    m_api = nullptr;
    m_failed = true;
    m_progressBar->setRange(0, 100);
    m_progressBar->setValue(0);
    // A failure reads as one, not as a bar waiting to fill.
    m_progressBar->setStyleSheet(QStringLiteral("QProgressBar { background-color: #fbe3df; color: #bb381d; }"));
    showBar(reason.isEmpty() ? tr("%1: not uploaded").arg(m_name) : tr("%1: %2").arg(m_name, reason));
    m_progressBar->setToolTip(reason);
    m_retryButton->show();
}

void AttachWidget::setUploadFinished(const QString&)
{
    m_progressBar->setMaximum(100);
    m_progressBar->setValue(100);
}

void AttachWidget::cancel()
{
    hide();
    emit cancelled();
    close();
}

void AttachWidget::updateVideo(const QString& url, const QString& thumbUrl, const QString& baseName)
{
    if (!m_viewer)
        return;
    CommentEditorGraphics* graphics = m_viewer->graphics();
    graphics->setUrl(url);
    if (!baseName.isEmpty()) {
        graphics->showAsVideo();
        graphics->setFileName(baseName);
    }
    const QMetaObject::Connection connection =
        connect(this, &AttachWidget::pixmapDownloaded, this, &AttachWidget::setupPixmap);
    QPointer<AttachWidget> self(this);
    const QPixmap cached = Globals::instance().imageDownloader()->get(thumbUrl, [self](const QPixmap& pixmap) {
        if (!self || pixmap.isNull())
            return;
        qDebug() << "AttachWidget::pixmapDownloaded" << self.data();
        emit self->pixmapDownloaded(pixmap);
    });
    if (!cached.isNull()) {
        disconnect(connection);
        setupPixmap(cached);
    }
}

QSize AttachWidget::previewBox(const QSize& picture)
{
    const int maxWidth = UiMetrics::discussionColumnWidth * 11 / 16;
    const double ratio = double(picture.width()) / picture.height();
    const double scale = Settings::storedScaleFactor() / 100.0;
    const int w = int(picture.width() * scale);
    const int h = int(picture.height() * scale);
    const int minSide = UiMetrics::minMediaSide;
    if (w > h) {
        if (w > maxWidth)
            return QSize(maxWidth, int(maxWidth / ratio));
        if (w < minSide)
            return QSize(minSide, minSide);
        return QSize(w, h);
    }
    if (w > maxWidth)
        return QSize(maxWidth, int(maxWidth / ratio));
    return QSize(std::max(w, minSide), h);
}

void AttachWidget::setupPixmap(const QPixmap& pixmap)
{
    if (pixmap.isNull() || !m_viewer)
        return;
    const QSize box = previewBox(pixmap.size());
    setMinimumHeight(UiMetrics::size(box.height() + UiMetrics::size(10)));
    CommentEditorGraphics* graphics = m_viewer->graphics();
    const int iconSide = std::min(box.width() / 2, UiMetrics::size(100));
    graphics->setPlayIconSize(QSize(iconSide, iconSide));
    graphics->setPicture(PixmapUtils::roundedPreview(pixmap, box, box, 0, 0, m_viewer->devicePixelRatioF(),
                                                     Qt::transparent, false));
    m_viewer->setMinimumSize(box);
    setMinimumWidth(m_hintWidth);
    m_viewer->show();
}

#include "moc_AttachWidget.cpp"
