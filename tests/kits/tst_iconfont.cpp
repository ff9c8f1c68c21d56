#include "TestSupport.h"

#include "core/Globals.h"
#include "kits/QtAwesome.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>

namespace
{

constexpr int kBug = 0xF188;
constexpr int kTimes = 0xF00D;

struct Ink {
    QRect bounds;      // pixels with any coverage
    int opaque = 0;    // pixels at nearly full coverage
    int offColour = 0; // opaque pixels whose colour is not the wanted one
    int maxAlpha = 0;
};

Ink measure(const QImage& source, const QColor& wanted)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    Ink ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            ink.maxAlpha = std::max(ink.maxAlpha, qAlpha(p));
            if (qAlpha(p) == 0)
                continue;
            ink.bounds |= QRect(x, y, 1, 1);
            if (qAlpha(p) >= 250) {
                ++ink.opaque;
                if (qAbs(qRed(p) - wanted.red()) > 6 || qAbs(qGreen(p) - wanted.green()) > 6 ||
                    qAbs(qBlue(p) - wanted.blue()) > 6)
                    ++ink.offColour;
            }
        }
    }
    return ink;
}

} // namespace

class TestIconFont : public QObject
{
    Q_OBJECT
private slots:
    void loadsTheFontAndGivesAFont()
    {
        QtAwesome kit;
        QVERIFY(!kit.isReady());
        QVERIFY(kit.initFont());
        QVERIFY(kit.isReady());
        QVERIFY(!kit.family().isEmpty());
        QVERIFY(kit.initFont()); // a second call keeps the first registration
        const QFont font = kit.font(22);
        QCOMPARE(font.family(), kit.family());
        QCOMPARE(font.pixelSize(), 22);
        QCOMPARE(kit.font(0).pixelSize(), 1);
        // The label font really carries the glyphs.
        QVERIFY(QFontMetrics(font).inFont(QChar(kBug)));
    }

    void iconDrawsTheGlyphAtAnySize_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QColor>("color");
        QTest::newRow("16 red") << 16 << QColor(Qt::red);
        QTest::newRow("22 blue") << 22 << QColor(0x2a, 0x73, 0xe1);
        QTest::newRow("48 green") << 48 << QColor(Qt::darkGreen);
        QTest::newRow("128 black") << 128 << QColor(Qt::black);
    }
    void iconDrawsTheGlyphAtAnySize()
    {
        QFETCH(int, side);
        QFETCH(QColor, color);
        QtAwesome kit;
        QVERIFY(kit.initFont());
        const QIcon icon = kit.icon(kBug, {{QStringLiteral("color"), color}});
        QVERIFY(!icon.isNull());
        const QPixmap pixmap = icon.pixmap(QSize(side, side));
        QCOMPARE(pixmap.size(), QSize(side, side));

        const Ink ink = measure(pixmap.toImage(), color);
        QVERIFY(ink.opaque > side * side / 10);
        QCOMPARE(ink.offColour, 0);
        // The glyph fills most of the height, stays inside the square and sits in its middle.
        QVERIFY2(ink.bounds.height() >= side * 7 / 10,
                 qPrintable(QString::number(ink.bounds.height())));
        QVERIFY(QRect(0, 0, side, side).contains(ink.bounds));
        const QPoint offset = ink.bounds.center() - QRect(0, 0, side, side).center();
        QVERIFY2(qAbs(offset.x()) <= side / 8 + 1 && qAbs(offset.y()) <= side / 8 + 1,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
    }

    void iconPaintsIntoAnyRectangle()
    {
        QtAwesome kit;
        QVERIFY(kit.initFont());
        const QIcon icon = kit.icon(kTimes, {{QStringLiteral("color"), QColor(Qt::red)}});
        QImage image(60, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icon.paint(&painter, QRect(30, 10, 20, 20));
        painter.end();
        const Ink ink = measure(image, Qt::red);
        QVERIFY(ink.opaque > 0);
        QVERIFY(QRect(30, 10, 20, 20).contains(ink.bounds));
    }

    void defaultColourAndDisabledMode()
    {
        QtAwesome kit;
        QVERIFY(kit.initFont());
        const QIcon plain = kit.icon(kBug);
        const Ink normal = measure(plain.pixmap(32, 32).toImage(), QtAwesome::defaultColor);
        QVERIFY(normal.opaque > 0);
        QCOMPARE(normal.offColour, 0);
        // An invalid colour option falls back to the default too.
        const Ink invalid =
            measure(kit.icon(kBug, {{QStringLiteral("color"), QColor()}}).pixmap(32, 32).toImage(),
                    QtAwesome::defaultColor);
        QCOMPARE(invalid.offColour, 0);

        const Ink disabled = measure(plain.pixmap(QSize(32, 32), QIcon::Disabled).toImage(),
                                     QtAwesome::defaultColor);
        QVERIFY(disabled.maxAlpha > 0);
        QVERIFY(disabled.maxAlpha < 200);
    }

    void failuresDrawNothing()
    {
        QtAwesome missing;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot load the icon font"));
        QVERIFY(!missing.initFont(QStringLiteral(":/no/such/font.ttf")));
        QVERIFY(!missing.isReady());
        QCOMPARE(measure(missing.icon(kBug).pixmap(24, 24).toImage(), Qt::black).maxAlpha, 0);

        QtAwesome kit;
        QVERIFY(kit.initFont());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no glyph"));
        QCOMPARE(measure(kit.icon(0x110000).pixmap(24, 24).toImage(), Qt::black).maxAlpha, 0);
        QVERIFY(kit.icon(kBug).pixmap(QSize(0, 0)).isNull());
    }

    void globalsKeepsOneKitOwnedByTheApplication()
    {
        QtAwesome* kit = Globals::instance().awesome();
        QVERIFY(kit);
        QCOMPARE(kit->parent(), QCoreApplication::instance());
        QVERIFY(kit->isReady());
        QCOMPARE(Globals::instance().awesome(), kit);
    }
};

TOVI_TEST_MAIN(TestIconFont)
#include "tst_iconfont.moc"
