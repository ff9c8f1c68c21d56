#pragma once

#include "entities/EntityBase.h"

#include <QJsonObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QVector>

// One file attached to a comment: a screenshot, an attachment, a video or a voice message. Keeps
// the service's JSON object whole and reads its properties from it when asked; the cache form is
// that object. GUI thread only.
class CommentFile : public EntityBase
{
    Q_OBJECT
public:
    explicit CommentFile(QObject* parent = nullptr);

    static EntityBase* makeNew(QObject* parent) { return new CommentFile(parent); }

    void fromJson(const QJsonObject& object) override;
    // Keeps the preview.
    void clear() override;
    QVariant toVariant() const override;
    void fromVariant(const QVariant& value) override;

    QJsonObject json() const { return m_json; }

    bool isAudio() const;
    // Bytes.
    int size() const;
    int duration() const;
    QString fileName() const;
    QString baseName() const;
    QString fileUrl() const;
    QSize fileImageSize() const;
    QString mediumUrl() const;
    QSize mediumImageSize() const;
    QVector<int> audioWaveForm() const;

    // Rendered once by the discussion painters and kept here.
    QPixmap previewPixmap() const { return m_previewPixmap; }
    // Emits `dataUpdated`, which reaches the owning comment through its file collection.
    void setPreviewPixmap(const QPixmap& pixmap);

private:
    QJsonObject m_json;
    QPixmap m_previewPixmap;
};
