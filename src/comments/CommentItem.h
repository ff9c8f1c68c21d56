#pragma once

#include <QList>
#include <QRect>
#include <QString>

// One row of a ticket's discussion: a plain value, copied freely.
class CommentItem
{
public:
    // A clickable link of a row, found in its markup by Globals::parseHyperlinks and kept in the
    // hyperlink cache of Globals by the row's data uid and the link's position in the row's text.
    struct Hyperlink {
        QString url;            // the anchor's href value, as written in the markup
        QString text;           // the anchor's inner HTML
        bool hasClass = false;  // the anchor carries a non-empty class attribute
        QList<QRect> areas;     // empty in the cache; the row painter fills a copy

        bool operator==(const Hyperlink& other) const
        {
            return url == other.url && text == other.text && hasClass == other.hasClass
                   && areas == other.areas;
        }
        bool operator!=(const Hyperlink& other) const { return !(*this == other); }
    };

    QString html;     // the markup the row shows
    QString dataUid;  // the section uid (the div's "data-uid"); empty where the row is no section
};
