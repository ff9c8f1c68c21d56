#pragma once

#include "api/PostMultiPartAPI.h"
#include "api/ShareReply.h"

#include <QDateTime>
#include <QPixmap>

// Publishes a screenshot: the pixmap goes up as a JPEG carrying the program's EXIF data, and
// the reply gives the new item's id, hash, file URL and share link. One object serves one item
// after another; what a reply brought stays until the next successful reply.
class ShareImageAPI : public PostMultiPartAPI
{
    Q_OBJECT
public:
    explicit ShareImageAPI(QObject* parent = nullptr);

    void setParams(const QString& name, const QPixmap& image, bool isShared = true);

    // The share link while shared, else the file URL.
    QString link() const { return m_share.isShared ? m_share.sharedUrl : m_share.url; }
    int id() const { return m_share.id; }
    QString name() const { return m_name; }
    bool isShared() const { return m_share.isShared; }
    QDateTime dateTime() const { return m_share.dateTime; }
    QString hash() const { return m_share.hash; }

    // The JPEG bytes sent for an image: quality 80, with the program's EXIF segment.
    static QByteArray encodeJpeg(const QPixmap& image);

signals:
    // The service's reason for refusing the image; comes before error.
    void shareImageError(const QString& message);

protected:
    QNetworkRequest buildRequest() override;
    QHttpMultiPart* body() override;
    void parseReply(const QByteArray& data) override;
    void parseError(const QByteArray& data) override;

private:
    ShareReply m_share;
    QString m_name;
    QPixmap m_image;
};
