#include "entities/CommentFile.h"

#include <QJsonArray>
#include <QJsonValue>

namespace {
// The object under "info" → `part` ("file" or "medium"); empty where a level is missing.
QJsonObject infoPart(const QJsonObject& json, const char* part)
{
    return json.value(QLatin1String("info")).toObject().value(QLatin1String(part)).toObject();
}

QSize sizesOf(const QJsonObject& image)
{
    const QJsonObject sizes = image.value(QLatin1String("sizes")).toObject();
    return QSize(sizes.value(QLatin1String("w")).toInt(0),
                 sizes.value(QLatin1String("h")).toInt(0));
}
} // namespace

CommentFile::CommentFile(QObject* parent) : EntityBase(parent) {}

void CommentFile::fromJson(const QJsonObject& object)
{
    m_json = object;
    m_id = m_json.value(QLatin1String("id")).toInt(-1);
}

void CommentFile::clear()
{
    m_id = -1;
    m_json = QJsonObject();
}

QVariant CommentFile::toVariant() const
{
    return QVariant(m_json);
}

void CommentFile::fromVariant(const QVariant& value)
{
    if (!value.isValid())
        return;
    m_json = value.toJsonObject();
    // The id comes back with the object, or the restored file would be left out of the next
    // cache form of a collection.
    m_id = m_json.value(QLatin1String("id")).toInt(-1);
}

// Fixed: the service's JSON keys of a comment file.
bool CommentFile::isAudio() const
{
    return m_json.value(QLatin1String("is_audio")).toBool(false);
}

int CommentFile::size() const
{
    return m_json.value(QLatin1String("size")).toInt(0);
}

int CommentFile::duration() const
{
    return m_json.value(QLatin1String("duration")).toInt(0);
}

QString CommentFile::fileName() const
{
    return m_json.value(QLatin1String("file_name")).toString();
}

QString CommentFile::baseName() const
{
    return m_json.value(QLatin1String("base_name")).toString();
}

QString CommentFile::fileUrl() const
{
    return infoPart(m_json, "file").value(QLatin1String("url")).toString();
}

QSize CommentFile::fileImageSize() const
{
    return sizesOf(infoPart(m_json, "file"));
}

QString CommentFile::mediumUrl() const
{
    return infoPart(m_json, "medium").value(QLatin1String("url")).toString();
}

QSize CommentFile::mediumImageSize() const
{
    return sizesOf(infoPart(m_json, "medium"));
}

QVector<int> CommentFile::audioWaveForm() const
{
    const QJsonArray array = m_json.value(QLatin1String("audio_wave_form")).toArray();
    QVector<int> values;
    values.reserve(array.size());
    for (const QJsonValue& value : array)
        values.append(value.toInt(0));
    return values;
}

void CommentFile::setPreviewPixmap(const QPixmap& pixmap)
{
    m_previewPixmap = pixmap;
    emit dataUpdated();
}

#include "moc_CommentFile.cpp"
