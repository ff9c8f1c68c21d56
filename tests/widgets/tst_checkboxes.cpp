#include "TestSupport.h"

#include "widgets/CheckBoxCustom.h"
#include "widgets/CheckBoxLabel.h"
#include "widgets/UiMetrics.h"

#include <QLabel>
#include <QLayout>
#include <QSignalSpy>

namespace {

void sendEnter(QWidget* widget)
{
    QEvent event(QEvent::Enter);
    QCoreApplication::sendEvent(widget, &event);
}

void sendLeave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &event);
}

// Darkest grey level painted in the image.
int darkest(const QImage& image)
{
    int result = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                result = qMin(result, qGray(image.pixel(x, y)));
    return result;
}

} // namespace

class TestCheckBoxes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
    }

    void clicks_data()
    {
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<bool>("flips");
        QTest::newRow("release inside") << QPoint(5, 5) << true;
        QTest::newRow("release outside") << QPoint(-3, 5) << false;
    }

    void clicks()
    {
        QFETCH(QPoint, releaseAt);
        QFETCH(bool, flips);
        CheckBoxLabel box;
        box.resize(100, 30);
        QSignalSpy checked(&box, &CheckBoxLabel::checked);

        QTest::mousePress(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, releaseAt);

        QCOMPARE(box.isChecked(), flips);
        QCOMPARE(checked.count(), flips ? 1 : 0);
        if (flips)
            QCOMPARE(checked.at(0).at(0).toBool(), true);

        // A release without its own press never counts.
        QTest::mouseRelease(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(checked.count(), flips ? 1 : 0);
    }

    void setCheckedFromCodeIsSilent()
    {
        CheckBoxLabel box;
        box.resize(100, 30);
        QSignalSpy checked(&box, &CheckBoxLabel::checked);
        box.setChecked(true);
        QVERIFY(box.isChecked());
        QVERIFY(box.box()->isChecked());
        QCOMPARE(checked.count(), 0);

        QTest::mouseClick(&box, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked.at(0).at(0).toBool(), false);
        QVERIFY(!box.box()->isChecked());
    }

    void textAndStyle()
    {
        CheckBoxLabel box;
        QCOMPARE(box.box()->size(), QSize(18, 18));
        QCOMPARE(box.box()->font().pixelSize(), 18);
        QCOMPARE(box.styleSheet(),
                 QStringLiteral("CheckBoxLabel{ background:transparent; border-radius: 3px; border-width: 0px; "
                                "border-color: transparent; } CheckBoxLabel::hover{background:#ececec;}"));
        QVERIFY(box.textLabel()->isHidden());
        box.setText(QStringLiteral("Show suggested tags"));
        QVERIFY(!box.textLabel()->isHidden());
        box.setText(QString());
        QVERIFY(box.textLabel()->isHidden());

        box.setBorderRadius(7);
        QCOMPARE(box.styleSheet(),
                 QStringLiteral("CheckBoxLabel{ background:transparent;  border-color: transparent; "
                                "border-top-left-radius: 7px;border-top-right-radius: 7px;"
                                "border-bottom-left-radius: 7px;border-bottom-right-radius: 7px; } "
                                "CheckBoxLabel::hover{background:#ececec;}"));
        QCOMPARE(box.layout()->contentsMargins(), QMargins(3, 0, 0, 0));
    }

    void glyphDarkensUnderThePointer()
    {
        CheckBoxCustom glyph;
        QFont font(QStringLiteral("Fontello"));
        font.setPixelSize(18);
        glyph.setFont(font);
        glyph.resize(18, 18);
        glyph.setChecked(true);
        glyph.setStyleSheet(QStringLiteral("background: white;"));

        const int atRest = darkest(glyph.grab().toImage());
        sendEnter(&glyph);
        QVERIFY(glyph.isHovered());
        const int hovered = darkest(glyph.grab().toImage());
        sendLeave(&glyph);
        QVERIFY(!glyph.isHovered());

        QCOMPARE(atRest, qGray(QColor(0x797979).rgb()));
        QCOMPARE(hovered, qGray(QColor(0x111111).rgb()));
    }
};

TOVI_TEST_MAIN(TestCheckBoxes)
#include "tst_checkboxes.moc"
