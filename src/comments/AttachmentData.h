#pragma once

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

class BaseAPI;
class CommentCreateAttachmentAPI;

// The record of one file a composer uploads as a comment file: made with the local file's name
// and the request that uploads it, filled from the service's reply (`readJson`). A record whose
// `id` is -1 or whose `url` is empty is not uploaded (yet); the sender waits for such records.
// A failed upload (an error, a time-out, a reply that does not describe the file) says so in
// `failed` and `error` until it is tried again. A plain value, copied into maps.
struct AttachmentData
{
    Q_DECLARE_TR_FUNCTIONS(AttachmentData)

public:
    AttachmentData() = default;
    // `fileName` is the path's file name, without folder.
    AttachmentData(const QString& path, CommentCreateAttachmentAPI* api);

    // Fills the record from the comment file of an upload reply; the request is forgotten.
    // Missing members give -1 sizes, -1 id, empty texts and false flags; nothing is validated.
    void readJson(const QJsonObject& file);
    bool isUploaded() const { return id != -1 && !url.isEmpty(); }
    // A new upload of the same file starts: the outcome of the last one is forgotten.
    void restart(CommentCreateAttachmentAPI* request);
    void fail(const QString& message);
    // Why an upload request failed, in plain words for the user ("the service had a problem
    // (error 500)"). The service's own text (a developer's "boom") is for the log only.
    static QString failureOf(const BaseAPI& request);

    CommentCreateAttachmentAPI* api = nullptr;  // not owned
    QString fileName;
    // The composer never fills it: listed attachments go without caption.
    QString caption;
    QString url;
    QString mediumUrl;
    QString mimeType;
    int id = -1;
    int width = 0;
    int height = 0;
    int mediumWidth = 0;
    int mediumHeight = 0;
    bool isVideo = false;
    bool isImage = false;
    bool failed = false;
    // Why the last upload failed, for the user.
    QString error;
};
