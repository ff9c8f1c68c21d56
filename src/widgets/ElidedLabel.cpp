#include "widgets/ElidedLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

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

void ElidedLabel::setText(const QString& text)
{
    m_text = text;
    updateElidedText();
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
    QLabel::setText(elidedText(m_text, available, fontMetrics()));
}

#include "moc_ElidedLabel.cpp"
