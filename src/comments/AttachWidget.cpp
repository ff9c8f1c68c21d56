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

#include <algorithm>

AttachWidget::AttachWidget(const QString& name, const QPointer<CommentCreateAttachmentAPI>& api, QWidget* parent,
                           bool simple)
    : QFrame(parent)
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
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_progressBar);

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
    m_progressBar->setMaximum(int(bytesTotal));
    m_progressBar->setValue(int(bytesSent));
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
