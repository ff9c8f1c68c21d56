#pragma once

#include <QByteArray>
#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>

#include <memory>

class QWidget;
class Ticket;

// The picture of one ticket in the tickets list: a rounded card with the number, tag, name and
// priority on its title line, the thumbnail and up to four lines of description in the middle,
// date, author, assignee and tracked time at the bottom, plus the unread badge, the bug mark,
// the assignee bar and the star in the right margin. It is laid out from real labels and
// rendered into an image, which the list caches; one set of labels serves every card.
// Everything the service sent is shown as text: tag, names and description are escaped.
// GUI thread only.
class TicketCard
{
public:
    // Measured once per list: the height of four description lines and the size of the time
    // text "88:88:88" in the application font.
    struct Measures {
        int descriptionBlockHeight = 0;
        int timeTextWidth = 0;
        int timeTextHeight = 0;
    };
    static Measures measure();

    // The width of the list's content, on which cards are centred.
    static int contentWidth();
    // The image of a card: the content width and a margin for the star.
    static int imageWidth();
    // Space the card leaves free above and below its rounded box.
    static int verticalMargin();

    // How the description is shown: escaped, with line breaks kept (at most four lines) while no
    // word search is open, or as one paragraph with the search's words marked (and cut around the
    // first match to `characterLimit` characters when that is positive).
    static QString descriptionHtml(const QString& text, const QString& searchText, int characterLimit);
    // About as many characters of `description` as fill four lines of `availableWidth` pixels,
    // measured in the application font; -1 (no limit) for an empty description or one that
    // has no width.
    static int descriptionCharacterLimit(const QString& description, int availableWidth);
    // The size at which a thumbnail of `thumbSize` logical pixels is drawn in `box`.
    static QSize thumbnailPictureSize(const QSize& thumbSize, const QSize& box);
    // The priority level drawn for a ticket: 1 to 8, a level outside that range logged and
    // drawn as the nearest.
    static int drawnPriorityLevel(const Ticket& ticket);

    struct Look {
        QString searchText;
        QColor fill = Qt::white;
        int rowHeight = 0;
        double devicePixelRatio = 1.0;
    };

    explicit TicketCard(const Measures& measures);
    ~TicketCard();
    TicketCard(const TicketCard&) = delete;
    TicketCard& operator=(const TicketCard&) = delete;

    // What a card of `ticket` shows, searched for `searchText`, as a digest: two tickets with
    // the same digest are drawn alike (at the same fill, height and ratio). Cheap beside laying
    // a card out, however long its texts.
    static QByteArray contentKey(const Ticket& ticket, const QString& searchText);

    // The card's labels filled for `ticket` and laid out in a parentless widget as wide as the
    // card's text column; labels the ticket does not need are hidden. The object names say the
    // parts: "number", "tag", "separator", "name", "priority", "thumbnail", "description",
    // "date", "toolIcon", "assignee", "clockIcon", "spent". The widget is this card's and is
    // filled anew by the next call.
    QWidget* layOut(const Ticket& ticket, const Look& look);
    // The height of the bottom line as last laid out; the list's hit areas use it.
    int bottomLineHeight() const;
    // The card image (imageWidth × rowHeight logical pixels); bottomLineHeight receives the
    // height of the card's bottom line.
    QPixmap render(const Ticket& ticket, const Look& look, int* bottomLineHeight = nullptr);

private:
    struct Parts;
    Measures m_measures;
    std::unique_ptr<Parts> m;
};
