#pragma once

#include "api/PostMultiPartAPI.h"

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
    QString link() const { return m_isShared ? m_sharedUrl : m_url; }
    bool isShared() const { return m_isShared; }

signals:
    // The service's reason for refusing the video; comes before error.
    void shareVideoError(const QString& message);

protected:
    QNetworkRequest buildRequest() override;
    QHttpMultiPart* body() override;
    void parseReply(const QByteArray& data) override;
    void parseError(const QByteArray& data) override;

private:
    QString m_filePath;
    QString m_hash;
    QString m_url;
    QString m_sharedUrl;
    int m_id = -1;
    bool m_isShared = true;
    QDateTime m_dateTime;
};
