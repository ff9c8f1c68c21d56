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
    bool isShared = false;
    QDateTime dateTime;

    // False when the body is not JSON (then nothing is read).
    static bool parse(const QByteArray& data, ShareReply* reply);
    // The text under "first_errors" → "img"; false when the body is not JSON.
    static bool parseError(const QByteArray& data, QString* message);
};
