#pragma once

#include "api/PostMultiPartAPI.h"

#include <QJsonObject>

// Uploads one attachment for the comment being written: a file from disk, or image bytes (a
// pasted screenshot) sent as "screenshot.png". commentFile is the service's description of
// the uploaded file, which the composer attaches to the comment. A file that cannot be read
// fails the request without sending it.
class CommentCreateAttachmentAPI : public PostMultiPartAPI
{
    Q_OBJECT
public:
    explicit CommentCreateAttachmentAPI(QObject* parent = nullptr);

    // A non-null data (also an empty one) is sent instead of the file.
    void setParams(const QString& filePath, const QByteArray& data = QByteArray());

    QJsonObject commentFile() const { return m_commentFile; }

protected:
    QNetworkRequest buildRequest() override;
    QHttpMultiPart* body() override;
    void parseReply(const QByteArray& data) override;

private:
    QString m_filePath;
    QByteArray m_data;
    QJsonObject m_commentFile;
};
