#pragma once

#include "gallery/FullScreenDisplayBase.h"
#include "gallery/ImageBytesCache.h"

#include <QPixmap>

class QLabel;
class WaitingSpinnerWidget;

// The full-screen picture viewer: a picture from a URL (downloaded once per process through the
// shared image downloader, with a spinner meanwhile and "Save Image" behind the download
// button) or one already at hand. A left click anywhere closes it.
//
// Access tokens travel in the pictures' URLs: no URL and no download error text reaches the log
// or the screen unmasked. "Save Image" writes the file as it was downloaded, or else encodes the
// shown picture; it writes through a temporary file, so a failure leaves an existing file as it
// was, and says so. GUI thread only.
class DisplayImage : public FullScreenDisplayBase
{
    Q_OBJECT
public:
    DisplayImage(const QString& url, qint64 authorId, const QDateTime& date, QWidget* parent);
    // A picture from a URL without author or "Save Image", as the gallery opens its screenshots.
    DisplayImage(const QString& url, QWidget* parent);
    DisplayImage(const QPixmap& pixmap, const QString& url, QWidget* parent);

    void setFileName(const QString& name) { m_fileName = name; }
    QString fileName() const { return m_fileName; }
    // Shows another picture in the open viewer; `url` becomes its own.
    void setImage(const QPixmap& pixmap, const QString& url);
    // Shows the picture of another URL: from the caches, or downloaded with the spinner.
    void showUrl(const QString& url);

    QString url() const { return m_url; }
    QLabel* imageLabel() const { return m_imageLabel; }
    WaitingSpinnerWidget* spinner() const { return m_spinner; }
    // The picture as it came, before scaling for the screen.
    QPixmap picture() const { return m_picture; }

    // Shared by every image viewer of the process.
    static ImageBytesCache& downloadCache();

    // The bytes "Save Image" writes for `picture` into `path`: the downloaded file when there is
    // one, else the picture encoded by the file name's extension (PNG when it names none).
    static QByteArray bytesToSave(const QByteArray& downloaded, const QPixmap& picture, const QString& path);
    // Writes through a temporary file beside `path`; false (with the reason) when nothing could
    // be written, leaving an existing file untouched.
    static bool writeFile(const QString& path, const QByteArray& bytes, QString* error);

private:
    void build();
    void watchDownloads();
    void load(const QString& url);
    void showPixmap(const QPixmap& pixmap);
    void saveImage();

    QLabel* m_imageLabel = nullptr;
    WaitingSpinnerWidget* m_spinner = nullptr;
    QString m_fileName;
    QPixmap m_displayed;
    QString m_url;
    QPixmap m_picture;
};
