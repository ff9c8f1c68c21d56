#include "capture_frame/drawer/PaintedText.h"

#include "timetracking/Clock.h"
#include "widgets/UiMetrics.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

int scaledPixelSize(int size)
{
    return PaintedObject::roundHalfAway(double(UiMetrics::basePixelSize) * size / 15.0);
}

} // namespace

PaintedText::PaintedText(const QPoint& pos, QString text, int size, const QColor& color)
    : m_pos(pos)
    , m_text(std::move(text))
    , m_font(QStringLiteral("Open Sans"))
    , m_color(color)
{
    m_font.setPixelSize(std::max(1, scaledPixelSize(size)));
    m_blinkTimer.setSingleShot(true);
    m_blinkTimer.setInterval(500);
    connect(&m_blinkTimer, &QTimer::timeout, this, &PaintedObject::requestRepaint);
}

void PaintedText::setPixelSize(int size) { m_font.setPixelSize(std::max(1, scaledPixelSize(size))); }

bool PaintedText::contains(const QPoint& point) const
{
    return QFontMetrics(m_font).tightBoundingRect(m_text).translated(m_pos).contains(point);
}

QRect PaintedText::boundingRect() const
{
    const QFontMetrics metrics(m_font);
    const int h = metrics.height();
    const int a = metrics.horizontalAdvance(m_text);
    const int right = m_text.isEmpty() ? m_pos.x() : m_pos.x() + a - 1;
    return QRect(QPoint(m_pos.x(), m_pos.y() - h / 2), QPoint(right, m_pos.y() - 1));
}

QRect PaintedText::paintRect() const
{
    const QFontMetrics metrics(m_font);
    const int h = tolerance();
    const int a = metrics.horizontalAdvance(m_text);
    const QRect frame(QPoint(m_pos.x() - h, m_pos.y() - metrics.height() / 2 - h), QPoint(m_pos.x() + a + h, m_pos.y() + h));
    const QRect glyphs = metrics.boundingRect(m_text).translated(m_pos);
    const QRect line(m_pos.x(), m_pos.y() - metrics.ascent(), std::max(a, 1), metrics.height());
    return frame.united(glyphs).united(line).adjusted(-3, -3, 3, 3);
}

bool PaintedText::caretVisible() const
{
    return !m_hovered && Clock::instance()->nowUtc().time().msec() > 500;
}

void PaintedText::paint(QPainter* painter)
{
    beginPaint(painter);
    painter->setPen(m_color);
    painter->setFont(m_font);
    painter->drawText(m_pos, m_text);
    if (showsFrame()) {
        const QFontMetrics metrics(m_font, painter->device());
        const int h = metrics.height();
        const int a = metrics.horizontalAdvance(m_text);
        const int c = metrics.horizontalAdvance(m_text.left(m_cursor));
        const int margin = tolerance();
        const int x = m_pos.x();
        const int y = m_pos.y();
        painter->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        if (caretVisible()) {
            painter->setPen(QPen(QBrush(Qt::white, Qt::SolidPattern), UiMetrics::size(2), Qt::SolidLine, Qt::SquareCap,
                                 Qt::BevelJoin));
            painter->drawLine(QPoint(x + c, y), QPoint(x + c, y - h / 2));
        }
        painter->setPen(QPen(QBrush(Qt::white, Qt::SolidPattern), 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRect(QPoint(x - margin, y - h / 2 - margin), QPoint(x + a + margin - 1, y + margin - 1)));
        if (hasSelection()) {
            const int s = metrics.horizontalAdvance(m_text.left(selectionStart()));
            const int e = metrics.horizontalAdvance(m_text.left(selectionEnd()));
            painter->fillRect(QRect(QPoint(x + s, y - h / 2 - margin), QPoint(x + e - 1, y + margin - 1)), Qt::white);
        }
        // One timer, restarted: a timer per paint would pile up while the pointer moves, each
        // repainting and arming another.
        m_blinkTimer.start();
    }
    painter->restore();
}

bool PaintedText::insideWord(int position) const
{
    return position > 0 && position < m_text.size() && m_text.at(position - 1) != QLatin1Char(' ')
        && m_text.at(position) != QLatin1Char(' ');
}

void PaintedText::removeSelection()
{
    const int start = selectionStart();
    m_text.remove(start, selectionEnd() - start);
    m_cursor = start;
    m_anchor = -1;
}

QString PaintedText::pastableLine(const QString& text)
{
    QString line;
    line.reserve(qMin(text.size(), kMaxPastedLength));
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The next-line, line and paragraph separators end the line as CR and LF do.
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x85) || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator)
            break;
        if (c.category() == QChar::Other_Control)
            continue;
        const int length = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate() ? 2 : 1;
        if (line.size() + length > kMaxPastedLength)
            break;
        line.append(text.mid(i, length));
        i += length - 1;
    }
    return line;
}

void PaintedText::insertText(const QString& text)
{
    if (hasSelection())
        removeSelection();
    m_text.insert(m_cursor, text);
    m_cursor += text.size();
    m_anchor = -1;
}

void PaintedText::backspace()
{
    if (hasSelection()) {
        removeSelection();
    } else if (m_cursor > 0) {
        m_text.remove(m_cursor - 1, 1);
        --m_cursor;
    }
}

void PaintedText::deleteForward(bool byWord)
{
    if (hasSelection()) {
        removeSelection();
        return;
    }
    if (m_cursor >= m_text.size())
        return;
    if (!byWord) {
        m_text.remove(m_cursor, 1);
        return;
    }
    const bool space = m_text.at(m_cursor) == QLatin1Char(' ');
    int end = m_cursor;
    while (end < m_text.size() && (m_text.at(end) == QLatin1Char(' ')) == space)
        ++end;
    m_text.remove(m_cursor, end - m_cursor);
}

QString PaintedText::selectedText() const
{
    if (!hasSelection())
        return QString();
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

void PaintedText::moveCursor(int steps, bool keepAnchor, bool byWord)
{
    const int direction = steps > 0 ? 1 : -1;
    const int length = m_text.size();
    const auto atEnd = [&] { return direction > 0 ? m_cursor >= length : m_cursor <= 0; };
    const auto isSpace = [&](int i) { return m_text.at(i) == QLatin1Char(' '); };

    if (keepAnchor && byWord) {
        if (!insideWord(m_cursor) && hasSelection()) {
            const int start = selectionStart();
            const int end = selectionEnd();
            const bool startsOnWord = start == 0 || !isSpace(start);
            const bool endsOnWord = end == length || isSpace(end);
            if (startsOnWord && endsOnWord) {
                const int oldAnchor = m_anchor;
                m_anchor = -1;
                if (direction < 0) {
                    if (oldAnchor == 0) {
                        m_cursor = 0;
                        return;
                    }
                    m_cursor = std::max(0, m_cursor - 1);
                    while (insideWord(m_cursor))
                        --m_cursor;
                }
            }
        }
        while (!insideWord(m_cursor) && !atEnd()) {
            m_cursor += direction;
            m_anchor = -1;
        }
        if (atEnd())
            return;
        int first = m_cursor;
        while (first > 0 && !isSpace(first - 1))
            --first;
        int last = m_cursor;
        while (last < length && !isSpace(last))
            ++last;
        m_anchor = first;
        m_cursor = last;
        return;
    }

    if (!keepAnchor)
        m_anchor = -1;
    else if (m_anchor == -1)
        m_anchor = m_cursor;
    if (!byWord) {
        if (steps < -1)
            m_cursor = 0;
        else if (steps > 1)
            m_cursor = length;
        else
            m_cursor += direction;
    } else {
        m_cursor += direction;
        while (insideWord(m_cursor))
            m_cursor += direction;
    }
    m_cursor = std::clamp(m_cursor, 0, length);
}

void PaintedText::setCursorAt(const QPoint& point, bool extend)
{
    const int h = tolerance();
    if (!boundingRect().adjusted(-h, -h, h, h).contains(point))
        return;
    if (!extend)
        m_anchor = -1;
    else if (m_anchor == -1)
        m_anchor = m_cursor;
    const QFontMetrics metrics(m_font);
    int previous = m_pos.x();
    for (int i = 0; i <= m_text.size(); ++i) {
        const int boundary = m_pos.x() + metrics.horizontalAdvance(m_text.left(i));
        if (boundary > point.x()) {
            if (i == 0)
                m_cursor = 0;
            else
                m_cursor = point.x() - previous < boundary - point.x() ? i - 1 : i;
            return;
        }
        previous = boundary;
    }
    m_cursor = m_text.size();
}

void PaintedText::selectWord()
{
    if (m_cursor >= m_text.size())
        return;
    int first = m_cursor;
    while (first > 0 && m_text.at(first - 1) != QLatin1Char(' '))
        --first;
    int last = m_cursor;
    while (last < m_text.size() && m_text.at(last) != QLatin1Char(' '))
        ++last;
    m_anchor = first;
    m_cursor = last;
}
