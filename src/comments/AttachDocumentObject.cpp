#include "comments/AttachDocumentObject.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QWidget>

AttachDocumentObject::AttachDocumentObject(QObject* parent)
    : QObject(parent)
{
}

QTextCharFormat AttachDocumentObject::createFormat(QWidget* widget)
{
    QTextCharFormat format;
    format.setObjectType(ATTACH_OBJECT_TYPE);
    format.setProperty(ATTACH_WIDGET_PROPERTY, QVariant::fromValue(QPointer<QWidget>(widget)));
    return format;
}

QWidget* AttachDocumentObject::widgetOf(const QTextFormat& format)
{
    if (format.objectType() != ATTACH_OBJECT_TYPE)
        return nullptr;
    return format.property(ATTACH_WIDGET_PROPERTY).value<QPointer<QWidget>>().data();
}

int AttachDocumentObject::findObject(const QTextDocument* document, const QWidget* widget, int from, int to)
{
    if (!document || !widget)
        return -1;
    if (to < 0)
        to = document->characterCount();
    for (QTextBlock block = document->findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || fragment.charFormat().objectType() != ATTACH_OBJECT_TYPE)
                continue;
            if (widgetOf(fragment.charFormat()) != widget)
                continue;
            const QString text = fragment.text();
            for (int i = 0; i < text.size(); ++i) {
                const int position = fragment.position() + i;
                if (position >= from && position < to && text.at(i) == QChar::ObjectReplacementCharacter)
                    return position;
            }
        }
    }
    return -1;
}

bool AttachDocumentObject::isObjectOf(const QTextDocument* document, int position, const QWidget* widget)
{
    return position >= 0 && findObject(document, widget, position, position + 1) == position;
}

QSizeF AttachDocumentObject::intrinsicSize(QTextDocument*, int posInDocument, const QTextFormat& format)
{
    QWidget* widget = widgetOf(format);
    if (!widget)
        return QSizeF(0, 0);
    m_positions.insert(widget, posInDocument);
    return QSizeF(widget->sizeHint());
}

void AttachDocumentObject::drawObject(QPainter*, const QRectF& rect, QTextDocument*, int, const QTextFormat& format)
{
    QWidget* widget = widgetOf(format);
    if (!widget)
        return;
    if (rect.topLeft() != QPointF(widget->pos()))
        widget->move(qRound(rect.x()), qRound(rect.y()));
    if (widget->isHidden())
        widget->show();
}

void AttachDocumentObject::trackChange(QTextDocument* document, int from, int charsRemoved, int charsAdded)
{
    if (charsRemoved == 0 && charsAdded == 0)
        return;
    for (auto it = m_positions.begin(); it != m_positions.end(); ++it) {
        int& position = it.value();
        if (position < 0 || position < from)
            continue;
        if (position >= from + charsRemoved) {
            position += charsAdded - charsRemoved;
            continue;
        }
        // The change covers the character: it stays (a format change), moved, or is gone.
        const int found = findObject(document, it.key(), from, from + charsAdded);
        if (found >= 0) {
            position = found;
        } else {
            if (it.key())
                it.key()->hide();
            position = kRemoved;
        }
    }
}

#include "moc_AttachDocumentObject.cpp"
