#include "TestSupport.h"

#include "widgets/HoveringListViewDelegate.h"
#include "widgets/ListViewDelegate.h"
#include "widgets/UiMetrics.h"

#include <QPainter>
#include <QStandardItemModel>

namespace {

constexpr int kWidth = 300;
constexpr int kHeight = 50;

// One row painted into a white image of kWidth x kHeight.
QImage paintRow(QStyledItemDelegate& delegate, const QModelIndex& index, QStyle::State state)
{
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, kWidth, kHeight);
    option.state = state;
    delegate.paint(&painter, option, index);
    return image;
}

// Leftmost column holding a pixel that is neither of the two background colours.
int firstInkColumn(const QImage& image, const QColor& background)
{
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (image.pixelColor(x, y) != background)
                return x;
    return -1;
}

QPixmap square(const QColor& color)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(color);
    return pixmap;
}

} // namespace

class TestListDelegates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        m_model.appendRow(new QStandardItem(QStringLiteral("Plain row")));
        auto* withIcon = new QStandardItem(QStringLiteral("Row with icon"));
        withIcon->setData(square(Qt::red), Qt::DecorationRole);
        m_model.appendRow(withIcon);
        m_model.appendRow(new QStandardItem(QString(200, QLatin1Char('W'))));
    }

    void sizeHintKeepsTheWidth()
    {
        HoveringListViewDelegate light;
        ListViewDelegate dark;
        QStyleOptionViewItem option;
        option.rect = QRect(0, 0, 123, 10);
        QCOMPARE(light.sizeHint(option, m_model.index(0, 0)), QSize(123, 50));
        QCOMPARE(dark.sizeHint(option, m_model.index(0, 0)), QSize(123, 50));
        light.setItemHeight(40);
        dark.setItemHeight(36);
        QCOMPARE(light.sizeHint(option, m_model.index(0, 0)), QSize(123, 40));
        QCOMPARE(dark.sizeHint(option, m_model.index(0, 0)), QSize(123, 36));
    }

    void lightBackground_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("at rest") << int(QStyle::State_None) << QColor(Qt::white);
        QTest::newRow("hovered") << int(QStyle::State_MouseOver) << QColor(0xececec);
        QTest::newRow("selected") << int(QStyle::State_Selected) << QColor(0xececec);
    }

    void lightBackground()
    {
        QFETCH(int, state);
        QFETCH(QColor, fill);
        HoveringListViewDelegate delegate;
        const QImage image = paintRow(delegate, m_model.index(0, 0), QStyle::State(state));
        QCOMPARE(image.pixelColor(kWidth - 2, 1), fill);
    }

    void darkRows_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QColor>("fill");
        QTest::newRow("at rest") << int(QStyle::State_None) << QColor(0x101010);
        QTest::newRow("hovered") << int(QStyle::State_MouseOver) << QColor(0x252525);
    }

    void darkRows()
    {
        QFETCH(int, state);
        QFETCH(QColor, fill);
        ListViewDelegate delegate;
        const QImage image = paintRow(delegate, m_model.index(0, 0), QStyle::State(state));
        QCOMPARE(image.pixelColor(kWidth - 2, 1), fill);
        // The text is white on the dark fill.
        bool white = false;
        for (int x = 0; x < 120 && !white; ++x)
            for (int y = 0; y < kHeight && !white; ++y)
                white = image.pixelColor(x, y) == QColor(Qt::white);
        QVERIFY(white);
    }

    void textStartsAfterTheRoundIcon()
    {
        HoveringListViewDelegate delegate;
        const int margin = 15, icon = 32, spacing = 8;

        const QImage plain = paintRow(delegate, m_model.index(0, 0), QStyle::State_None);
        const int plainText = firstInkColumn(plain, Qt::white);
        QVERIFY2(plainText >= margin - 1 + spacing && plainText <= margin - 1 + spacing + 3,
                 qPrintable(QString::number(plainText)));

        const QImage withIcon = paintRow(delegate, m_model.index(1, 0), QStyle::State_None);
        QCOMPARE(firstInkColumn(withIcon, Qt::white), margin);
        // Round: the icon's centre is red, its corners stay white.
        const int top = kHeight / 2 - (icon - 1) / 2;
        QCOMPARE(withIcon.pixelColor(margin + icon / 2, top + icon / 2), QColor(Qt::red));
        QCOMPARE(withIcon.pixelColor(margin, top), QColor(Qt::white));
        QCOMPARE(withIcon.pixelColor(margin + icon - 1, top + icon - 1), QColor(Qt::white));
        int textStart = -1;
        for (int x = margin + icon; x < kWidth && textStart < 0; ++x)
            for (int y = 0; y < kHeight; ++y)
                if (withIcon.pixelColor(x, y) != QColor(Qt::white)) {
                    textStart = x;
                    break;
                }
        QCOMPARE(textStart - icon, plainText);
    }

    void longTextIsElidedInsideTheMargin()
    {
        HoveringListViewDelegate delegate;
        const QImage image = paintRow(delegate, m_model.index(2, 0), QStyle::State_None);
        for (int x = kWidth - 15; x < kWidth; ++x)
            for (int y = 0; y < kHeight; ++y)
                QCOMPARE(image.pixelColor(x, y), QColor(Qt::white));
    }

private:
    QStandardItemModel m_model;
};

TOVI_TEST_MAIN(TestListDelegates)
#include "tst_listdelegates.moc"
