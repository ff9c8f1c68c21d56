#pragma once

#include <QObject>
#include <QTextCharFormat>
#include <QTextObjectInterface>

// The rule object of the composer's document: one U+FFFC character, alone in its block, drawn as
// a light grey line across the document, two base pixel sizes high. GUI thread only.
class AttachDocumentObjectLine : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit AttachDocumentObjectLine(QObject* parent = nullptr);

    static QTextCharFormat createFormat();

    QSizeF intrinsicSize(QTextDocument* document, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int posInDocument,
                    const QTextFormat& format) override;
};
