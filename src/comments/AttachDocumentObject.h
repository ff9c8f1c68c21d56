#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextObjectInterface>

class QTextDocument;
class QWidget;

// Object types and properties of the composer's document objects. Fixed: the comment HTML writer
// reads them. The property ids are plain ids, not offsets from QTextFormat::UserProperty.
constexpr int ATTACH_OBJECT_TYPE = 8095;
constexpr int LINE_OBJECT_TYPE = 9095;
// On an attachment object: a QVariant of QPointer<QWidget>, the attachment widget.
constexpr int ATTACH_WIDGET_PROPERTY = 1;
// On a rule object: the int 95 ('_').
constexpr int LINE_MARKER_PROPERTY = 2;

// The attachment objects of the composer's document: one U+FFFC character, alone in its block,
// whose format points to a real child widget of the edit (an AttachWidget preview). The document
// reserves the widget's size hint there and moves the widget to the place when it draws; it
// paints nothing itself, and a widget of an object taken out of the document is hidden.
//
// `positions` maps each widget to the document position of its character. The layout writes it
// whenever it measures an object, and `trackChange` keeps it following every edit in between:
// text added or removed before an object moves it, an edit that takes the character away hides
// the widget and marks the entry -5 (undo brings both back with the next layout), and an edit
// over the character that keeps it (a format change) finds it again. Entries are removed by the
// edit's upload handlers and by clearing.
//
// Document positions are looked up by widget with `findObject` and checked with `isObjectOf`,
// so that nothing acts on a position that holds another attachment or a typed character.
// GUI thread only.
class AttachDocumentObject : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit AttachDocumentObject(QObject* parent = nullptr);

    static QTextCharFormat createFormat(QWidget* widget);
    // The attachment widget of a format; null when it names none, or a widget that is gone.
    static QWidget* widgetOf(const QTextFormat& format);
    // Whether the character at `position` is the attachment object of `widget`.
    static bool isObjectOf(const QTextDocument* document, int position, const QWidget* widget);
    // The position of the widget's object character in [from, to) (to -1: the end); -1 when
    // there is none.
    static int findObject(const QTextDocument* document, const QWidget* widget, int from = 0, int to = -1);

    QSizeF intrinsicSize(QTextDocument* document, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int posInDocument,
                    const QTextFormat& format) override;

    QHash<QWidget*, int>& positions() { return m_positions; }
    const QHash<QWidget*, int>& positions() const { return m_positions; }

    // To be connected to the document's contentsChange.
    void trackChange(QTextDocument* document, int from, int charsRemoved, int charsAdded);

    // Marks an entry whose object editing removed.
    static constexpr int kRemoved = -5;

private:
    QHash<QWidget*, int> m_positions;
};
