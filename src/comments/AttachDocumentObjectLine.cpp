#include "comments/AttachDocumentObjectLine.h"

#include "comments/AttachDocumentObject.h"
#include "widgets/UiMetrics.h"

#include <QPainter>
#include <QPen>
#include <QTextDocument>

AttachDocumentObjectLine::AttachDocumentObjectLine(QObject* parent)
    : QObject(parent)
{
}

QTextCharFormat AttachDocumentObjectLine::createFormat()
{
    QTextCharFormat format;
    format.setObjectType(LINE_OBJECT_TYPE);
    format.setProperty(LINE_MARKER_PROPERTY, QVariant(int('_')));
    return format;
}

QSizeF AttachDocumentObjectLine::intrinsicSize(QTextDocument* document, int, const QTextFormat&)
{
    // The width the document is laid out at; asking the layout for its size here would start it
    // again from inside itself.
    const qreal width = document->pageSize().width() > 0 ? document->pageSize().width() : document->textWidth();
    return QSizeF(std::max<qreal>(0, width), double(2.0f * UiMetrics::basePixelSize));
}

void AttachDocumentObjectLine::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                                          const QTextFormat&)
{
    painter->save();
    painter->setPen(QPen(QBrush(Qt::lightGray), 2.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const int y = int(rect.y() + rect.height() * 0.5);
    painter->drawLine(QPoint(int(rect.x()), y), QPoint(int(rect.x() + rect.width()), y));
    painter->restore();
}

#include "moc_AttachDocumentObjectLine.cpp"
