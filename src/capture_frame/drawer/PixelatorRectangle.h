#pragma once

#include "capture_frame/drawer/ColoredRectangle.h"

#include <QImage>
#include <QVector>

#include <vector>

// A rectangle of the captured picture shown as coarse blocks, so what lies under it cannot be
// read. Blocks are 8 pixels square; where pixelators pile up they grow (16 for one that covers
// half of another), so the overlap of two still hides. Every change of the rectangle pixelates
// again what now lies under it.
//
// The registry lists the pixelators that count for the block size, with the undo index each was
// created at. The overlays keep it in step with their undo stack (pruneRegistry whenever the
// index changes, clearRegistry at a new capture); a pixelator leaves it when it is destroyed.
// GUI thread only.
class PixelatorRectangle : public ColoredRectangle
{
    Q_OBJECT
public:
    // clipRect: the overlay's selection, read at every paint (null: the whole rectangle shows).
    // image: the captured picture at the canvas's size.
    PixelatorRectangle(const QRect* clipRect, const QRect& rect, QImage image, int undoIndex);
    ~PixelatorRectangle() override;

    int type() const override { return 5; }
    void paint(QPainter* painter) override;
    // The whole area counts, not only the outline.
    bool contains(const QPoint& point) const override { return m_rect.normalized().contains(point); }
    // The rectangle spanned by the press point and the pointer, always normalized.
    void setEndPoint(const QPoint& point) override;
    QRect paintRect() const override;

    // The block edge the last pixelation used.
    int blockSize() const { return m_blockSize; }
    // A copy of the pixelated area (rectangle's size).
    QImage pixelated() const;

    static int registrySize() { return registry().size(); }
    // Drops the entries created at undo index `index`.
    static void pruneRegistry(int index);
    static void clearRegistry();

private:
    struct Entry {
        const PixelatorRectangle* object;
        int undoIndex;
    };
    static QVector<Entry>& registry();

    void pixelate();
    // The block size from the overlaps with the other registered pixelators.
    int computeBlockSize(const QRect& rect) const;

    QImage m_image;
    // Kept between recomputations: a fresh full-screen buffer costs tens of milliseconds of page
    // faults, more than the averaging itself. Only the top-left m_pixelatedSize holds the result.
    std::vector<quint32> m_buffer;
    QImage m_pixelated;
    QSize m_pixelatedSize;
    const QRect* m_clipRect;
    QPoint m_anchor;
    int m_blockSize = 8;
};
