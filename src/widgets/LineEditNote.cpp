#include "widgets/LineEditNote.h"

#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QPainter>

LineEditNote::LineEditNote(const QString& text, QWidget* parent)
    : QLineEdit(text, parent)
{
    setUp();
}

LineEditNote::LineEditNote(QWidget* parent)
    : QLineEdit(parent)
{
    setUp();
}

void LineEditNote::setUp()
{
    setAttribute(Qt::WA_MacShowFocusRect, false);
    m_halfFontHeight = fontMetrics().height() / 2;
    m_borderColor = Qt::blue;
    updateStyleSheet();
    setAlignment(Qt::AlignCenter);
}

void LineEditNote::setNote(const QString& note)
{
    m_note = note;
    m_noteText = QStringLiteral(" %1 ").arg(note);
}

void LineEditNote::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    updateStyleSheet();
}

void LineEditNote::updateStyleSheet()
{
    const QString textColor = text().isEmpty() ? UiPalette::noteTextColor.name(QColor::HexRgb)
                                               : QStringLiteral("#FFFFFF");
    setStyleSheet(QStringLiteral("border-color: %1; color: %2; background-color: %3; border-radius: %4;")
                      .arg(m_borderColor.name(QColor::HexArgb), textColor,
                           UiPalette::noteColor.name(QColor::HexRgb),
                           QString::number(UiMetrics::cornerRadius)));
}

void LineEditNote::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    if (m_note.isEmpty())
        return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(m_borderColor);
    const QRect bounds = painter.fontMetrics().boundingRect(m_noteText);
    const int h = bounds.height();
    const QRect noteRect(UiMetrics::size(15), m_halfFontHeight - h / 2, bounds.width(), h);
    // Opaque, so the note's background hides the border line behind it.
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.drawText(noteRect, Qt::AlignCenter, m_noteText);
}

#include "moc_LineEditNote.cpp"
