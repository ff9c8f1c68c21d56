#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QVariant>

class CursorPosBuffer;
class QPainter;

// One periodic or instant screenshot of tracked time: every screen in one picture, with the
// recent cursor path and a cursor image drawn in, scaled to the company's screenshot height and
// encoded as a JPEG with the program's EXIF segment. A plain value: the work timer builds it on
// the stack and the action queue stores it (toVariant) and rebuilds it for the upload
// (fromVariant). GUI thread only (it grabs the screen and paints pixmaps).
class Screenshot
{
public:
    // The trail is not owned and may be null; a screenshot rebuilt from storage has none.
    explicit Screenshot(CursorPosBuffer* trail = nullptr);

    // Grabs, paints, scales and encodes the picture stamped with dateTime, and empties the
    // trail. False when no picture could be had (no screen, a failed grab or encode): the
    // pixmap and the bytes are then empty and the screenshot must not be uploaded.
    bool takeScreenShot(const QDateTime& dateTime);
    bool isEmpty() const { return m_screenshot.isEmpty(); }

    QDateTime dateTime() const { return m_dateTime; }
    void setDateTime(const QDateTime& dateTime) { m_dateTime = dateTime; }
    bool isInstant() const { return m_isInstant; }
    void setInstant(bool instant) { m_isInstant = instant; }
    int idOwner() const { return m_idOwner; }
    void setIdOwner(int idOwner) { m_idOwner = idOwner; }
    QByteArray screenshot() const { return m_screenshot; }
    void setScreenshot(const QByteArray& bytes) { m_screenshot = bytes; }
    QString mimetype() const { return m_mimetype; }
    QPixmap pixmap() const { return m_pixmap; }

    // The stored form; the pixmap and the trail are not kept.
    QVariant toVariant() const;
    static Screenshot fromVariant(const QVariant& value);

    // The steps of takeScreenShot, apart so that they can be checked and measured one by one.

    // Every screen in one pixmap (the shared desktop grab at the primary screen's ratio), in
    // virtual-desktop coordinates from `desktop`'s top-left corner; null when the grab fails.
    static QPixmap grabDesktop(const QRect& desktop);
    // Start and end alpha of the trail segment from position `index` to `index` + 1 of `count`
    // positions: the oldest segment is transparent, the newest almost opaque.
    struct SegmentAlphas
    {
        int start = 0;
        int end = 0;
    };
    static SegmentAlphas trailSegmentAlphas(int index, int count);
    // The cursor image's scale on a screen of this height (1 when there is no screen).
    static qreal cursorScale(int screenHeight);
    // Draws the trail and, at its last position (else at cursorPos), the cursor image scaled by
    // `scale`. The painter works in global screen coordinates.
    static void paintTrailAndCursor(QPainter* painter, const QList<QPoint>& trail,
                                    const QPoint& cursorPos, qreal scale);
    // The picture at the company's height; a height below one pixel keeps the grabbed size.
    static QPixmap scaledToQuality(const QPixmap& picture, int targetHeight);
    // JPEG bytes with the program's EXIF segment; empty when the picture cannot be encoded.
    static QByteArray encodeJpeg(const QPixmap& picture);

    static constexpr int kJpegQuality = 80;

private:
    QDateTime m_dateTime;
    bool m_isInstant = false;
    int m_idOwner = -1;
    QByteArray m_screenshot;
    QString m_mimetype;
    QPixmap m_pixmap;
    CursorPosBuffer* m_trail = nullptr;
};
