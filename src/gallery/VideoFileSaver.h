#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

class QNetworkReply;

// Saves a video from its address (a service URL or a local file) into a file the user chose,
// writing the bytes as they arrive into a temporary file beside the target, which takes the
// target's place only when the whole video came: a failed or cut download leaves an existing
// file as it was. A failure is shown to the user. It deletes itself when done.
// GUI thread only.
class VideoFileSaver : public QObject
{
    Q_OBJECT
public:
    VideoFileSaver(const QUrl& source, const QString& target);

    // Starts the download; false (already reported) when the target cannot be written.
    bool start();
    qint64 bytesWritten() const { return m_written; }

signals:
    // After the file was written (ok) or given up; the object is deleted later.
    void done(bool ok, const QString& error);

private:
    void onReadyRead();
    void onFinished();
    void fail(const QString& title, const QString& text);

    QNetworkAccessManager m_network;
    QUrl m_source;
    QSaveFile m_file;
    QPointer<QNetworkReply> m_reply;
    qint64 m_written = 0;
    bool m_failed = false;
};
