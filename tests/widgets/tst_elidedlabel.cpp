#include "TestSupport.h"

#include "widgets/ElidedLabel.h"

#include <QFontMetrics>

class ElidedLabelTest : public QObject
{
    Q_OBJECT
private slots:
    void nothingShownBeforeFirstUpdate()
    {
        ElidedLabel label(QStringLiteral("quoted author"));
        QVERIFY(label.text().isEmpty());
        QCOMPARE(label.fullText(), QStringLiteral("quoted author"));
        QCOMPARE(label.textFormat(), Qt::PlainText);
        label.resize(400, 30);
        label.show();
        QCOMPARE(label.text(), QStringLiteral("quoted author"));
    }

    void cutsAndRestoresWithWidth_data()
    {
        QTest::addColumn<int>("leftMargin");
        QTest::addColumn<int>("rightMargin");
        QTest::newRow("no margins") << 0 << 0;
        QTest::newRow("margins") << 13 << 21;
    }

    void cutsAndRestoresWithWidth()
    {
        QFETCH(int, leftMargin);
        QFETCH(int, rightMargin);
        const QString text = QStringLiteral("A reply to a rather long comment <b>section</b> text");
        ElidedLabel label;
        label.setContentsMargins(leftMargin, 0, rightMargin, 0);
        label.show();
        const QFontMetrics metrics(label.font());
        const int full = metrics.horizontalAdvance(text) + 4;

        label.resize(full + leftMargin + rightMargin, 30);
        label.setText(text);
        QCOMPARE(label.text(), text);

        const int narrow = full / 2;
        label.resize(narrow + leftMargin + rightMargin, 30);
        QCOMPARE(label.text(), metrics.elidedText(text, Qt::ElideRight, narrow));
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        QVERIFY(metrics.horizontalAdvance(label.text()) <= narrow);

        label.resize(full + leftMargin + rightMargin, 30);
        QCOMPARE(label.text(), text);
        QCOMPARE(label.fullText(), text);
    }

    void clearThenResizeShowsNothing()
    {
        ElidedLabel label;
        label.resize(300, 30);
        label.show();
        label.setText(QStringLiteral("something"));
        label.clear();
        QVERIFY(label.text().isEmpty());
        label.resize(200, 30);
        QVERIFY(label.text().isEmpty());
    }
};

TOVI_TEST_MAIN(ElidedLabelTest)
#include "tst_elidedlabel.moc"
