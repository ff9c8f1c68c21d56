#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// What a successful upload to draw-screens/create says about the new item, and the field error
// of a refused one. Shared by the image and video shares, which read the same bodies.
struct ShareReply
{
    QString hash;
    QString url;
    QString sharedUrl;
    int id = -1;
    // Also what the requests ask for on their next upload.
    bool isShared = true;
    QDateTime dateTime;

    // Takes a successful reply's body. One that is not JSON leaves no link: the earlier item's
    // must not pass for this one's, since the caller would hand it out. requestName is for the log.
    void take(const QByteArray& data, const QString& requestName);

    // False when the body is not JSON (then nothing is read).
    static bool parse(const QByteArray& data, ShareReply* reply);
    // The text under "first_errors" → "img"; false when the body is not JSON.
    static bool parseError(const QByteArray& data, QString* message);
};
