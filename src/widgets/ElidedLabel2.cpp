#include "widgets/ElidedLabel2.h"

#include <QPainter>
#include <QTextLayout>

ElidedLabel2::ElidedLabel2(QWidget* parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{
}

void ElidedLabel2::setElide(bool elide)
{
    m_elide = elide;
}

void ElidedLabel2::paintEvent(QPaintEvent* event)
{
    if (!pixmap(Qt::ReturnByValue).isNull() || !m_elide) {
        QLabel::paintEvent(event);
        return;
    }

    QFrame::paintEvent(event);
    QPainter painter(this);
    const QFontMetrics metrics = painter.fontMetrics();
    const int spacing = metrics.lineSpacing();
    const QMargins margins = contentsMargins();
    const int x = margins.left();
    int y = margins.top();
    const QString content = text();

    bool elided = false;
    QTextLayout layout(content, painter.font());
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width());
        // A line is drawn whole only while the one after it still fits; the last line that fits
        // takes the rest of the text, elided.
        if (height() >= y + 2 * spacing) {
            line.draw(&painter, QPointF(x, y));
            y += spacing;
            continue;
        }
        const QString rest = content.mid(line.textStart());
        painter.drawText(QPoint(x, y + metrics.ascent()),
                         metrics.elidedText(rest, Qt::ElideRight, width()));
        elided = layout.createLine().isValid();
        break;
    }
    layout.endLayout();

    if (elided != m_elided) {
        m_elided = elided;
        emit textElided(elided);
    }
}

#include "moc_ElidedLabel2.cpp"
