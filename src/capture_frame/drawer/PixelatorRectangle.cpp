#include "capture_frame/drawer/PixelatorRectangle.h"

#include <QPainter>

#include <algorithm>

PixelatorRectangle::PixelatorRectangle(const QRect* clipRect, const QRect& rect, QImage image, int undoIndex)
    : ColoredRectangle(rect, QColor(Qt::red), 1)
    , m_image(std::move(image))
    , m_clipRect(clipRect)
    , m_anchor(rect.topLeft())
{
    // The averaging reads 32-bit pixels; a grab of a 24- or 32-bit visual already is one.
    const QImage::Format format = m_image.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
        && format != QImage::Format_ARGB32_Premultiplied && !m_image.isNull())
        m_image = m_image.convertToFormat(QImage::Format_RGB32);
    registry().append({this, undoIndex});
    connect(this, &ColoredRectangle::changed, this, &PixelatorRectangle::pixelate);
    pixelate();
}

PixelatorRectangle::~PixelatorRectangle()
{
    // A pixelator destroyed while still listed would be read by the next one.
    QVector<Entry>& entries = registry();
    entries.erase(std::remove_if(entries.begin(), entries.end(), [this](const Entry& e) { return e.object == this; }),
                  entries.end());
}

QVector<PixelatorRectangle::Entry>& PixelatorRectangle::registry()
{
    static QVector<Entry> entries;
    return entries;
}

void PixelatorRectangle::pruneRegistry(int index)
{
    QVector<Entry>& entries = registry();
    entries.erase(std::remove_if(entries.begin(), entries.end(), [index](const Entry& e) { return e.undoIndex == index; }),
                  entries.end());
}

void PixelatorRectangle::clearRegistry() { registry().clear(); }

void PixelatorRectangle::setEndPoint(const QPoint& point)
{
    m_rect = QRect(QPoint(std::min(m_anchor.x(), point.x()), std::min(m_anchor.y(), point.y())),
                   QPoint(std::max(m_anchor.x(), point.x()), std::max(m_anchor.y(), point.y())));
    emit changed();
}

int PixelatorRectangle::computeBlockSize(const QRect& rect) const
{
    int strong = 1;
    int weak = 0;
    for (const Entry& entry : registry()) {
        if (entry.object == this)
            continue;
        const QRect stored = entry.object->m_rect;
        const QRect other = stored.normalized();
        const QRect common = rect.intersected(other);
        if (common.width() <= 0 || common.height() <= 0)
            continue;
        const qint64 otherArea = qint64(other.width()) * other.height();
        const qint64 percent = qint64(common.width()) * common.height() * 100 / otherArea;
        if (percent < 31) {
            if (percent > 1)
                ++weak;
        } else {
            ++strong;
        }
    }
    const int n = strong == 1 && weak >= 1 ? weak : strong;
    return 8 * n;
}

void PixelatorRectangle::pixelate()
{
    const QRect rect = m_rect.normalized();
    const int w = rect.width();
    const int h = rect.height();
    m_blockSize = computeBlockSize(rect);
    if (w < 1 || h < 1) {
        m_pixelated = QImage();
        m_pixelatedSize = QSize();
        return;
    }
    const int block = m_blockSize;
    const size_t needed = size_t(w) * size_t(h);
    // Grows by half again, so a rectangle being drawn larger reallocates only now and then; the
    // old content is of no use, so it is not copied over.
    if (m_buffer.size() < needed)
        m_buffer = std::vector<quint32>(std::max(needed, m_buffer.size() + m_buffer.size() / 2));
    quint32* out = m_buffer.data();
    const int imageWidth = m_image.width();
    const int imageHeight = m_image.height();
    const quint32* source = reinterpret_cast<const quint32*>(m_image.constBits());
    const int sourceStride = m_image.isNull() ? 0 : m_image.bytesPerLine() / 4;
    const quint64 blockArea = quint64(block) * block;

    // Blocks run past the rectangle's right and bottom edges so the last ones are whole; pixels
    // outside the picture count as black.
    for (int y = 0; y < h; y += block) {
        const int sy = rect.top() + y;
        const int rowsInImage0 = std::max(sy, 0);
        const int rowsInImage1 = std::min(sy + block, imageHeight);
        for (int x = 0; x < w; x += block) {
            const int sx = rect.left() + x;
            const int col0 = std::max(sx, 0);
            const int col1 = std::min(sx + block, imageWidth);
            quint64 red = 0, green = 0, blue = 0;
            for (int row = rowsInImage0; row < rowsInImage1 && col0 < col1; ++row) {
                const quint32* line = source + size_t(row) * sourceStride;
                for (int col = col0; col < col1; ++col) {
                    const quint32 pixel = line[col];
                    blue += pixel & 0xff;
                    green += (pixel >> 8) & 0xff;
                    red += (pixel >> 16) & 0xff;
                }
            }
            // Opaque: with alpha 0 the block would turn transparent on a picture with an alpha
            // channel, and what it hides would show in the saved or shared image.
            const quint32 average = 0xff000000u | quint32(red / blockArea) << 16 | quint32(green / blockArea) << 8
                | quint32(blue / blockArea);
            const int rowEnd = std::min(y + block, h);
            const int colEnd = std::min(x + block, w);
            for (int row = y; row < rowEnd; ++row)
                std::fill(out + size_t(row) * w + x, out + size_t(row) * w + colEnd, average);
        }
    }
    m_pixelatedSize = QSize(w, h);
    m_pixelated = QImage(reinterpret_cast<const uchar*>(out), w, h, w * 4, QImage::Format_RGB32);
}

QImage PixelatorRectangle::pixelated() const { return m_pixelated.copy(); }

void PixelatorRectangle::paint(QPainter* painter)
{
    beginPaint(painter);
    const QRect rect = m_rect.normalized();
    const QRect visible = m_clipRect ? rect.intersected(*m_clipRect) : rect;
    if (!visible.isEmpty() && !m_pixelated.isNull())
        painter->drawImage(visible.topLeft(), m_pixelated, QRect(visible.topLeft() - rect.topLeft(), visible.size()));
    if (showsFrame())
        paintSelectionFrame(painter, rect);
    painter->restore();
}

QRect PixelatorRectangle::paintRect() const { return m_rect.normalized().adjusted(-2, -2, 2, 2); }

#include "moc_PixelatorRectangle.cpp"
