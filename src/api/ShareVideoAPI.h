#pragma once

#include "api/PostMultiPartAPI.h"
#include "api/ShareReply.h"

#include <QDateTime>

// Publishes a recorded video file; the reply gives the new item's hash, file URL and share
// link. A file that cannot be read fails the request without sending it.
class ShareVideoAPI : public PostMultiPartAPI
{
    Q_OBJECT
public:
    explicit ShareVideoAPI(QObject* parent = nullptr);

    void setParams(const QString& filePath, bool isShared = true);

    // The share link while shared, else the file URL.
    QString link() const { return m_share.isShared ? m_share.sharedUrl : m_share.url; }
    bool isShared() const { return m_share.isShared; }

signals:
    // The service's reason for refusing the video; comes before error.
    void shareVideoError(const QString& message);

protected:
    QNetworkRequest buildRequest() override;
    QHttpMultiPart* body() override;
    void parseReply(const QByteArray& data) override;
    void parseError(const QByteArray& data) override;

private:
    ShareReply m_share;
    QString m_filePath;
};
