#pragma once

#include <QHash>
#include <QImage>
#include <QPixmap>

class QPainter;

// The soft shadow under the discussion's cards. Blurring the shape of every row (and the whole
// last card again each time the composer grows) costs milliseconds; instead one short card is
// blurred once per width, radius and pixel ratio, and a card of any height is drawn from three
// bands of it: the rounded top, one middle line stretched, the rounded bottom.
class CardShadow
{
public:
    // The shadow of a card `width` wide from x = `left`, covering [top, bottom] in the painter's
    // coordinates; an end that is not rounded runs on to the edge of `within` (what is drawn).
    void paint(QPainter* p, int left, int width, int top, int bottom, bool roundTop, bool roundBottom,
               int radius, qreal dpr, const QRect& within);

    // Bands made so far (one per width, radius and pixel ratio).
    int templateCount() const { return m_templates.size(); }

private:
    struct Template {
        QImage image;
        // The middle line, tiled down a card's straight sides (a stretched image is slow).
        QPixmap middle;
        int pad = 0;    // shadow above the card's top (and below its bottom)
        int band = 0;   // rows of each rounded end: pad, the corner and the blur's reach inside
        int height = 0;
    };
    const Template& shadowTemplate(int width, int radius, qreal dpr);

    QHash<QString, Template> m_templates;
};
