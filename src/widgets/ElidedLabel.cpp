#include "widgets/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace {

QStringList shownLines(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

} // namespace

ElidedLabel::ElidedLabel(QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
    setTextFormat(Qt::PlainText);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
    , m_text(text)
{
    setTextFormat(Qt::PlainText);
}

QString ElidedLabel::elidedText(const QString& text, int width, const QFontMetrics& metrics)
{
    if (metrics.boundingRect(QRect(0, 0, width, 100), 0, text).width() <= width)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, width);
}

QString ElidedLabel::elidedLines(const QString& text, int width, int height, const QFontMetrics& metrics)
{
    const QStringList lines = shownLines(text);
    if (lines.isEmpty())
        return QString();
    // n lines take n heights and the leading between them.
    const int fit = qBound(1, (height + metrics.leading()) / qMax(1, metrics.lineSpacing()), int(lines.size()));
    QStringList shown;
    for (int i = 0; i < fit; ++i) {
        QString line = lines.at(i);
        if (i == fit - 1 && fit < lines.size()) {
            line = metrics.elidedText(line, Qt::ElideRight, width);
            if (!line.endsWith(QChar(0x2026)))
                line = metrics.elidedText(line + QChar(0x2026), Qt::ElideRight, width);
        } else {
            line = elidedText(line, width, metrics);
        }
        shown.append(line);
    }
    return shown.join(QLatin1Char('\n'));
}

QStringList ElidedLabel::lines() const
{
    return shownLines(m_text);
}

QSize ElidedLabel::sizeHint() const
{
    QSize size = QLabel::sizeHint();
    const int count = lines().size();
    if (count > 1) {
        const QMargins margins = contentsMargins();
        const QFontMetrics metrics = fontMetrics();
        size.setHeight(count * metrics.lineSpacing() - metrics.leading() + margins.top() + margins.bottom());
    }
    return size;
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    if (lines().size() > 1) {
        const QMargins margins = contentsMargins();
        size.setHeight(fontMetrics().height() + margins.top() + margins.bottom());
    }
    return size;
}

void ElidedLabel::setText(const QString& text)
{
    m_text = text;
    updateElidedText();
    updateGeometry();
}

void ElidedLabel::clear()
{
    m_text.clear();
    QLabel::clear();
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateElidedText();
}

void ElidedLabel::updateElidedText()
{
    const QMargins margins = contentsMargins();
    const int available = width() - margins.left() - margins.right();
    if (m_text.contains(QLatin1Char('\n'))) {
        const int height = this->height() - margins.top() - margins.bottom();
        QLabel::setText(elidedLines(m_text, available, height, fontMetrics()));
        return;
    }
    QLabel::setText(elidedText(m_text, available, fontMetrics()));
}

#include "moc_ElidedLabel.cpp"
