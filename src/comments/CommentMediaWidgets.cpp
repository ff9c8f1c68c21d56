#include "comments/CommentMediaWidgets.h"

#include "comments/CommentAudioLabel.h"
#include "comments/CommentVideoLabel.h"
#include "core/Globals.h"
#include "entities/Comment.h"
#include "entities/CommentFile.h"
#include "widgets/ImageDownloader.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QDebug>
#include <QPointer>
#include <QtMath>

CommentMediaWidgets::~CommentMediaWidgets()
{
    delete m_measuringAudioLabel;
}

CommentVideoLabel* CommentMediaWidgets::video(const CommentItem& item) const
{
    return qobject_cast<CommentVideoLabel*>(m_widgets.value(item.key()));
}

void CommentMediaWidgets::put(const QString& key, QFrame* widget)
{
    if (QFrame* other = m_widgets.take(key)) {
        other->hide();
        other->deleteLater();
    }
    m_widgets.insert(key, widget);
}

CommentVideoLabel* CommentMediaWidgets::videoFor(const CommentItem& item, QWidget* viewport, const QSize& box,
                                                 int radius, int corners, qreal dpr, bool* created)
{
    if (CommentVideoLabel* label = video(item)) {
        *created = false;
        return label;
    }
    *created = true;
    qInfo() << "lazy-creating video player";
    auto* label = new CommentVideoLabel(item.file->fileUrl(), item.comment ? item.comment->idUser() : -1,
                                        item.comment ? item.comment->dtaCreate() : QDateTime(), viewport);
    label->setRoundedCorners(corners);
    const QSize poster(box.width(), box.height() - 1);
    QPointer<CommentVideoLabel> guard(label);
    auto show = [guard, poster, radius, corners, dpr](const QPixmap& picture) {
        if (!guard || picture.isNull())
            return;
        guard->setMinimumSize(poster);
        guard->setMaximumSize(poster);
        guard->setPicture(PixmapUtils::roundedPreview(picture, poster, poster, radius, corners, dpr, Qt::black));
    };
    ImageDownloader* downloader = Globals::instance().imageDownloader();
    const QString url = item.file->mediumUrl();
    // Asked for also while the poster waits in the queue: only a registration is served.
    if (!item.file->previewPixmap().isNull()) {
        show(item.file->previewPixmap());
    } else if (downloader) {
        const QSize pixels(qCeil(poster.width() * dpr), qCeil(poster.height() * dpr));
        const QPixmap result = downloader->getFitted(url, pixels, show);
        if (!result.isNull())
            show(result);
        else if (m_downloadLog)
            m_downloadLog->insert(url);
    }
    label->setDurationText(durationText(item.file->duration()));
    label->setFileName(item.file->fileName());
    const int side = qMin(qMin((box.height() - 1) / 2, box.width() / 2), UiMetrics::size(100));
    label->setPlayIconSize(QSize(side, side));
    label->show();
    put(item.key(), label);
    return label;
}

CommentAudioLabel* CommentMediaWidgets::audioFor(const CommentItem& item, QWidget* viewport)
{
    if (auto* audio = qobject_cast<CommentAudioLabel*>(m_widgets.value(item.key())))
        return audio;
    qInfo() << "lazy-creating audio player";
    auto* audio = new CommentAudioLabel(viewport);
    audio->setFile(item.file);
    audio->show();
    put(item.key(), audio);
    return audio;
}

void CommentMediaWidgets::deleteAll()
{
    const QHash<QString, QFrame*> widgets = std::exchange(m_widgets, {});
    for (QFrame* widget : widgets) {
        if (auto* video = qobject_cast<CommentVideoLabel*>(widget))
            emit video->resetOnUpdate();
        widget->hide();
        widget->deleteLater();
    }
}

int CommentMediaWidgets::audioHeight() const
{
    // The strip's height does not depend on its file: measured without loading one, which
    // would draw its waveform for nothing.
    if (!m_measuringAudioLabel)
        m_measuringAudioLabel = new CommentAudioLabel(nullptr);
    return m_measuringAudioLabel->sizeHint().height();
}

QString CommentMediaWidgets::durationText(int ms)
{
    const int minutes = ms / 60000;
    const int seconds = (ms / 1000) % 60;
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
}
