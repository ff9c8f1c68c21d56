#pragma once

#include "api/BaseAPI.h"

class QHttpMultiPart;

// A POST endpoint with a multipart body (uploads). body() returns a new multipart, which the
// reply then owns, or null when a part cannot be made: the request then fails without being
// sent (status -2, the reason in the error fields), so an unreadable file never goes up as an
// empty part.
class PostMultiPartAPI : public BaseAPI
{
    Q_OBJECT
public:
    explicit PostMultiPartAPI(QObject* parent = nullptr);

    // For endpoints that store and probe what they get before they answer (the comment
    // attachments, whose media the service probes): once the body is sent, the answer is waited
    // for four time-outs, and one more for every 8 MiB sent. Off by default.
    void setAnswerWaitFollowsSize(bool on) { m_answerWaitFollowsSize = on; }

protected:
    virtual QHttpMultiPart* body() = 0;
    QNetworkReply* sendRequest() override;
    int answerTimeoutMs(qint64 bytesSent) const override;

    // Helpers for body(). Header texts are sent as UTF-8; quotes and line breaks in names are
    // escaped so they cannot end the header.
    static void addTextPart(QHttpMultiPart* multipart, const QString& name, const QByteArray& value);
    static void addBytesPart(QHttpMultiPart* multipart, const QString& name, const QString& fileName,
                             const QByteArray& contentType, const QByteArray& bytes);
    // Streams the file from disk; the multipart owns the open file. False (with the reason set
    // for the error fields) when it is no regular file that can be read; the open never waits.
    bool addFilePart(QHttpMultiPart* multipart, const QString& name, const QString& filePath,
                     const QByteArray& contentType = {}, const QString& fileName = {});

private:
    bool m_answerWaitFollowsSize = false;
};
