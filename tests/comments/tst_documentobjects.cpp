#include "TestSupport.h"

#include "comments/AttachDocumentObject.h"
#include "comments/AttachDocumentObjectLine.h"
#include "comments/AttachmentData.h"
#include "widgets/UiMetrics.h"

#include <QAbstractTextDocumentLayout>
#include <QJsonDocument>
#include <QPainter>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

Q_DECLARE_METATYPE(QList<int>)

namespace {

// Stands for a preview: a widget of a given size hint.
class Preview : public QWidget
{
public:
    Preview(const QSize& hint, QWidget* parent) : QWidget(parent), m_hint(hint) {}
    QSize sizeHint() const override { return m_hint; }

private:
    QSize m_hint;
};

// A document with the attachment handler, its tracking, and a widget standing for a preview.
struct ObjectDocument {
    QWidget host;
    QTextDocument document;
    AttachDocumentObject objects;
    AttachDocumentObjectLine lines;

    ObjectDocument()
    {
        document.setTextWidth(600);
        document.documentLayout()->registerHandler(ATTACH_OBJECT_TYPE, &objects);
        document.documentLayout()->registerHandler(LINE_OBJECT_TYPE, &lines);
        QObject::connect(&document, &QTextDocument::contentsChange, &objects,
                         [this](int from, int removed, int added) { objects.trackChange(&document, from, removed, added); });
    }

    // A paragraph break, the object, a paragraph break at the cursor; the widget is the preview.
    QWidget* insert(QTextCursor& cursor, const QSize& size = {200, 80})
    {
        auto* widget = new Preview(size, &host);
        widget->resize(size);
        widget->hide();
        cursor.insertText(QStringLiteral("\r\n"));
        cursor.insertText(QString(QChar(QChar::ObjectReplacementCharacter)), AttachDocumentObject::createFormat(widget));
        cursor.insertText(QStringLiteral("\r\n"));
        return widget;
    }

    void layOut()
    {
        document.size();
        QImage canvas(600, 800, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&canvas);
        document.drawContents(&painter);
    }
};

} // namespace

// The composer's document objects and the attachment record.
class TestDocumentObjects : public QObject
{
    Q_OBJECT

private slots:
    void formats()
    {
        QWidget widget;
        const QTextCharFormat attach = AttachDocumentObject::createFormat(&widget);
        QCOMPARE(attach.objectType(), 8095);
        QCOMPARE(attach.property(1).value<QPointer<QWidget>>().data(), &widget);
        QCOMPARE(QString(attach.property(1).typeName()), QString("QPointer<QWidget>"));
        const QTextCharFormat line = AttachDocumentObjectLine::createFormat();
        QCOMPARE(line.objectType(), 9095);
        QCOMPARE(line.property(2).toInt(), 95);
        // A rule names no attachment widget.
        QVERIFY(!line.hasProperty(1));
        QVERIFY(!AttachDocumentObject::widgetOf(line));
    }

    // The document reserves the widget's size, moves the widget there and shows it; a widget
    // that is gone takes no room.
    void sizeAndPlace()
    {
        ObjectDocument d;
        QTextCursor cursor(&d.document);
        cursor.insertText("before");
        QWidget* widget = d.insert(cursor);
        cursor.insertText("after");
        d.layOut();
        QVERIFY(!widget->isHidden());
        QCOMPARE(d.objects.positions().value(widget), 7);
        const QTextBlock block = d.document.findBlock(7);
        QCOMPARE(qRound(d.document.documentLayout()->blockBoundingRect(block).height()), 80);
        QCOMPARE(widget->pos().y(), qRound(d.document.documentLayout()->blockBoundingRect(block).top()));

        delete widget;
        d.document.markContentsDirty(0, d.document.characterCount());
        d.layOut();
        QVERIFY(d.document.documentLayout()->blockBoundingRect(d.document.findBlock(7)).height() < 30);
        QTextCursor at(&d.document);
        at.setPosition(8);
        QCOMPARE(d.objects.intrinsicSize(&d.document, 7, at.charFormat()), QSizeF(0, 0));
        QVERIFY(d.document.toPlainText().contains(QChar(QChar::ObjectReplacementCharacter)));
    }

    // Positions follow edits before the object; removing the character hides the widget, undo
    // brings it back.
    void positionsFollowEdits()
    {
        ObjectDocument d;
        QTextCursor cursor(&d.document);
        cursor.insertText("first paragraph\nsecond");
        QWidget* widget = d.insert(cursor);
        cursor.insertText("after");
        d.layOut();
        const int start = AttachDocumentObject::findObject(&d.document, widget);
        QCOMPARE(d.objects.positions().value(widget), start);

        QTextCursor early(&d.document);
        early.setPosition(3);
        early.insertText("0123456789");
        QCOMPARE(AttachDocumentObject::findObject(&d.document, widget), start + 10);
        QCOMPARE(d.objects.positions().value(widget), start + 10);
        early.setPosition(0);
        early.setPosition(5, QTextCursor::KeepAnchor);
        early.removeSelectedText();
        QCOMPARE(d.objects.positions().value(widget), start + 5);
        // A format change over the object keeps it where it is.
        QTextCursor format(&d.document);
        format.setPosition(start + 5);
        QTextBlockFormat lineHeight;
        lineHeight.setLineHeight(80, 0);
        format.mergeBlockFormat(lineHeight);
        QCOMPARE(d.objects.positions().value(widget), start + 5);

        d.layOut();
        QVERIFY(!widget->isHidden());
        QTextCursor remove(&d.document);
        remove.setPosition(start + 3);
        remove.setPosition(start + 5 + 2, QTextCursor::KeepAnchor);
        remove.removeSelectedText();
        QVERIFY(widget->isHidden());
        QCOMPARE(d.objects.positions().value(widget), AttachDocumentObject::kRemoved);

        d.document.undo();
        d.layOut();
        QVERIFY(!widget->isHidden());
        QCOMPARE(d.objects.positions().value(widget), AttachDocumentObject::findObject(&d.document, widget));
    }

    // Two objects: each is found by its own widget, never by the other's position.
    void objectsAreTheirOwn()
    {
        ObjectDocument d;
        QTextCursor cursor(&d.document);
        QWidget* first = d.insert(cursor);
        cursor.insertText("x");
        QWidget* second = d.insert(cursor);
        const int a = AttachDocumentObject::findObject(&d.document, first);
        const int b = AttachDocumentObject::findObject(&d.document, second);
        QVERIFY(a >= 0 && b > a);
        QVERIFY(AttachDocumentObject::isObjectOf(&d.document, a, first));
        QVERIFY(!AttachDocumentObject::isObjectOf(&d.document, b, first));
        QVERIFY(!AttachDocumentObject::isObjectOf(&d.document, a + 2, first));
        QVERIFY(!AttachDocumentObject::isObjectOf(&d.document, -5, first));
    }

    void rule()
    {
        const int base = UiMetrics::basePixelSize;
        UiMetrics::basePixelSize = 13;
        ObjectDocument d;
        QTextCursor cursor(&d.document);
        cursor.insertText(QString(QChar(QChar::ObjectReplacementCharacter)), AttachDocumentObjectLine::createFormat());
        const QSizeF size = d.lines.intrinsicSize(&d.document, 0, AttachDocumentObjectLine::createFormat());
        QCOMPARE(size, QSizeF(600, 26));
        QImage canvas(600, 26, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        d.lines.drawObject(&painter, QRectF(0, 0, 600, 26), &d.document, 0, AttachDocumentObjectLine::createFormat());
        painter.end();
        QCOMPARE(QColor(canvas.pixel(300, 13)), QColor(Qt::lightGray));
        QCOMPARE(QColor(canvas.pixel(300, 12)), QColor(Qt::lightGray));
        QCOMPARE(QColor(canvas.pixel(300, 9)), QColor(Qt::white));
        UiMetrics::basePixelSize = base;
    }

    void attachmentRecord_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("mediumUrl");
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<bool>("uploaded");
        QTest::newRow("full") << R"({"id": 9101, "mime_type": "image/png", "is_image": true, "is_video": false,
            "is_audio": true, "info": {"file": {"url": "https://s/f.png", "sizes": {"w": 300, "h": 200}},
            "medium": {"url": "https://s/f.png?size=medium", "sizes": {"w": 150, "h": 100}},
            "thumb": {"url": "https://s/t.png", "sizes": {"w": 16, "h": 9}}}})"
                              << 9101 << "https://s/f.png" << "https://s/f.png?size=medium"
                              << QList<int>{300, 200, 150, 100} << true;
        QTest::newRow("no info") << R"({"id": 7, "mime_type": "text/plain"})" << 7 << "" << ""
                                 << QList<int>{-1, -1, -1, -1} << false;
        QTest::newRow("no id") << R"({"info": {"file": {"url": "https://s/x"}}})" << -1 << "https://s/x" << ""
                               << QList<int>{-1, -1, -1, -1} << false;
    }
    void attachmentRecord()
    {
        QFETCH(QString, json);
        AttachmentData record(QStringLiteral("/home/u/Pictures/shot.png"), nullptr);
        QCOMPARE(record.fileName, QString("shot.png"));
        QCOMPARE(record.id, -1);
        QCOMPARE(record.width, 0);
        record.readJson(QJsonDocument::fromJson(json.toUtf8()).object());
        QTEST(record.id, "id");
        QTEST(record.url, "url");
        QTEST(record.mediumUrl, "mediumUrl");
        QFETCH(QList<int>, sizes);
        QCOMPARE((QList<int>{record.width, record.height, record.mediumWidth, record.mediumHeight}), sizes);
        QTEST(record.isUploaded(), "uploaded");
        QCOMPARE(record.fileName, QString("shot.png"));
        QVERIFY(!record.api);
        QVERIFY(record.caption.isEmpty());
        const AttachmentData empty;
        QCOMPARE(empty.id, -1);
        QVERIFY(!empty.api && empty.url.isEmpty() && !empty.isVideo && !empty.isImage && empty.mediumHeight == 0);
    }
};

TOVI_TEST_MAIN(TestDocumentObjects)
#include "tst_documentobjects.moc"
