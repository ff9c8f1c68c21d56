#include "TestSupport.h"

#include "widgets/PixmapCache.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"

#include <QPainter>
#include <QTemporaryDir>

namespace {

QPixmap solid(const QSize& size, const QColor& color)
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

bool near(QRgb actual, const QColor& expected, int tolerance = 8)
{
    const QColor a = QColor::fromRgba(actual);
    return qAbs(a.red() - expected.red()) <= tolerance
           && qAbs(a.green() - expected.green()) <= tolerance
           && qAbs(a.blue() - expected.blue()) <= tolerance
           && qAbs(a.alpha() - expected.alpha()) <= tolerance;
}

QString describe(QRgb rgba) { return QColor::fromRgba(rgba).name(QColor::HexArgb); }

#define PROBE(image, x, y, color)                                                                \
    QVERIFY2(near((image).pixel((x), (y)), (color)),                                             \
             qPrintable(QStringLiteral("(%1,%2) is %3, wanted %4")                               \
                            .arg(x).arg(y).arg(describe((image).pixel((x), (y))))                \
                            .arg(QColor(color).name(QColor::HexArgb))))

const QColor kTransparent(0, 0, 0, 0);

// The first row, from the top, holding a pixel brighter than `level` inside `area`.
int firstBrightRow(const QImage& image, const QRect& area, int level = 200)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) > level && qAlpha(image.pixel(x, y)) > level)
                return y;
        }
    }
    return -1;
}

} // namespace

class TestPixmapUtils : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_svgPath;

private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
        QVERIFY(m_dir.isValid());
        m_svgPath = m_dir.filePath(QStringLiteral("symbol.svg"));
        QVERIFY(tovi::test::writeFile(
            m_svgPath, "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                       "<rect width='10' height='10' fill='#0000ff'/></svg>"));
    }

    void cacheFindInsertAndNullEntries()
    {
        QPixmap out = solid(QSize(3, 3), Qt::green);
        const qint64 before = out.cacheKey();
        QVERIFY(!PixmapCache::find(QStringLiteral("absent"), out));
        QCOMPARE(out.cacheKey(), before); // untouched on a miss

        const QPixmap red = solid(QSize(4, 4), Qt::red);
        PixmapCache::insert(QStringLiteral("k"), red);
        QVERIFY(PixmapCache::find(QStringLiteral("k"), out));
        QCOMPARE(out.cacheKey(), red.cacheKey());
        const QPixmap blue = solid(QSize(4, 4), Qt::blue);
        PixmapCache::insert(QStringLiteral("k"), blue); // replaces
        QVERIFY(PixmapCache::find(QStringLiteral("k"), out));
        QCOMPARE(out.cacheKey(), blue.cacheKey());

        // A stored null picture is a miss and is dropped: a later insert is what counts.
        PixmapCache::insert(QStringLiteral("null"), QPixmap());
        QVERIFY(!PixmapCache::find(QStringLiteral("null"), out));
        QCOMPARE(out.cacheKey(), blue.cacheKey());
        QVERIFY(!PixmapCache::find(QStringLiteral("null"), out));

        JpgExif exif;
        QVERIFY(!PixmapCache::findExif(QStringLiteral("u"), exif));
        PixmapCache::insertExif(QStringLiteral("u"),
                                {QStringLiteral("Cam 1"), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7))});
        QVERIFY(PixmapCache::findExif(QStringLiteral("u"), exif));
        QCOMPARE(exif.software, QStringLiteral("Cam 1"));
        QCOMPARE(exif.date, QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
    }

    void drawnOnceAndNoCacheOnlyStopsStoring()
    {
        const QPixmap source = solid(QSize(10, 10), Qt::red);
        // noCache on a fresh key: a new picture each time, nothing stored.
        const QPixmap a = PixmapUtils::roundLogo(source, QSize(24, 24), false, true);
        const QPixmap b = PixmapUtils::roundLogo(source, QSize(24, 24), false, true);
        QVERIFY(a.cacheKey() != b.cacheKey());
        QPixmap out;
        QVERIFY(!PixmapCache::find(QStringLiteral("rlogo|%1|24x24|0").arg(source.cacheKey()), out));

        const QPixmap first = PixmapUtils::roundLogo(source, QSize(24, 24), false);
        QCOMPARE(PixmapUtils::roundLogo(source, QSize(24, 24), false).cacheKey(), first.cacheKey());
        // The lookup happens whatever noCache says.
        QCOMPARE(PixmapUtils::roundLogo(source, QSize(24, 24), false, true).cacheKey(),
                 first.cacheKey());
    }

    void keys_data()
    {
        QTest::addColumn<QString>("generator");
        QTest::addColumn<QString>("key");
        QTest::newRow("roundLogo") << "round" << "rlogo|{ck}|40x30|1";
        QTest::newRow("initialsLogo")
            << "initials" << "ilogo|AB|#ffffffff|#ffed874f|33x33|0|0|Open Sans";
        QTest::newRow("nameLogo uses the initials")
            << "name" << "ilogo|JP|#ffffffff|#ffb22222|33x33|1|2|Open Sans";
        QTest::newRow("free texts are escaped, never re-filled")
            << "escaped" << "ilogo|a\\|b%1\\\\|#ffffffff|#ffed874f|33x33|0|0|F\\|x";
        QTest::newRow("notificationLogo")
            << "notification" << "nlogo|{ck}|40x40|12|#ffc44512|#ffffffff|16x16|#00000000";
        QTest::newRow("onlineLogo") << "online" << "onlineLogo|{ck}|33x33|#ff238e24";
        QTest::newRow("svgRoundLogo keeps its last marker") << "svg" << "svglpix|{svg}|20x20|1.5|%5";
    }
    void keys()
    {
        QFETCH(QString, generator);
        QFETCH(QString, key);
        const QPixmap source = solid(QSize(8, 8), Qt::red);
        QPixmap made;
        if (generator == "round")
            made = PixmapUtils::roundLogo(source, QSize(40, 30), true);
        else if (generator == "initials")
            made = PixmapUtils::initialsLogo("AB", Qt::white, QColor("#ed874f"), QSize(33, 33),
                                             false, false, 0, "Open Sans");
        else if (generator == "name")
            made = PixmapUtils::nameLogo("john-paul smith", Qt::white, QColor("#b22222"),
                                         QSize(33, 33), true, false, 2, "Open Sans");
        else if (generator == "escaped")
            made = PixmapUtils::initialsLogo("a|b%1\\", Qt::white, QColor("#ed874f"),
                                             QSize(33, 33), false, false, 0, "F|x");
        else if (generator == "notification")
            made = PixmapUtils::notificationLogo(source, QSize(40, 40), "12", QSize(16, 16),
                                                 Qt::white, QColor("#c44512"), Qt::transparent);
        else if (generator == "online")
            made = PixmapUtils::onlineLogo(source, QSize(33, 33), QColor("#238e24"));
        else if (generator == "svg")
            made = PixmapUtils::svgRoundLogo(m_svgPath, QSize(20, 20), false, 1.5);
        QVERIFY(!made.isNull());

        key.replace("{ck}", QString::number(source.cacheKey())).replace("{svg}", m_svgPath);
        QPixmap stored;
        QVERIFY2(PixmapCache::find(key, stored), qPrintable(key));
        QCOMPARE(stored.cacheKey(), made.cacheKey());
    }

    // Every input that changes the picture is in the key: such calls never share a picture.
    void differentPicturesNeverShareAKey_data()
    {
        QTest::addColumn<int>("variant");
        QTest::newRow("initials: font family") << 0;
        QTest::newRow("initials: font addend") << 1;
        QTest::newRow("initials: colour alpha") << 2;
        QTest::newRow("notification: ring colour") << 3;
        QTest::newRow("notification: badge size") << 4;
        QTest::newRow("online: colour alpha") << 5;
    }
    void differentPicturesNeverShareAKey()
    {
        QFETCH(int, variant);
        const QPixmap source = solid(QSize(8, 8), Qt::red);
        auto initials = [](const QColor& text, int addend, const QString& family) {
            return PixmapUtils::initialsLogo("Q", text, Qt::darkRed, QSize(30, 30), false, false,
                                             addend, family);
        };
        auto notification = [&](const QColor& ring, const QSize& badge) {
            return PixmapUtils::notificationLogo(source, QSize(30, 30), "3", badge, Qt::white,
                                                 Qt::red, ring);
        };
        const QColor white(255, 255, 255);
        QPixmap a, b;
        switch (variant) {
        case 0:
            a = initials(white, 0, "Open Sans");
            b = initials(white, 0, "DejaVu Serif");
            break;
        case 1:
            a = initials(white, 0, "Open Sans");
            b = initials(white, 6, "Open Sans");
            break;
        case 2:
            a = initials(white, 0, "Open Sans");
            b = initials(QColor(255, 255, 255, 80), 0, "Open Sans");
            break;
        case 3:
            a = notification(Qt::transparent, QSize(12, 12));
            b = notification(Qt::blue, QSize(12, 12));
            break;
        case 4:
            a = notification(Qt::transparent, QSize(12, 12));
            b = notification(Qt::transparent, QSize(14, 14));
            break;
        case 5:
            a = PixmapUtils::onlineLogo(source, QSize(30, 30), QColor(0, 200, 0));
            b = PixmapUtils::onlineLogo(source, QSize(30, 30), QColor(0, 200, 0, 60));
            break;
        }
        QVERIFY(a.cacheKey() != b.cacheKey());
        QVERIFY(a.toImage() != b.toImage());
    }

    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << "?";
        QTest::newRow("one word") << "anna" << "A";
        QTest::newRow("blanks around and between") << "  mary    ann  " << "MA";
        QTest::newRow("hyphen") << "jean-luc" << "JL";
        QTest::newRow("hyphen and blank") << "john-paul smith" << "JP";
        QTest::newRow("blanks and hyphens only") << " - -- " << "?";
        QTest::newRow("letter outside the basic plane")
            << QString::fromUtf8("\xF0\x90\x90\xA8x b") << QString::fromUtf8("\xF0\x90\x90\x80" "B");
    }
    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(PixmapUtils::initials(name), expected);
    }

    void ringInnerSize_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("inner");
        QTest::newRow("40") << 40 << 38;
        QTest::newRow("50") << 50 << 48;
        QTest::newRow("20: odd margin, no ring left") << 20 << 20;
        QTest::newRow("30") << 30 << 30;
        QTest::newRow("26") << 26 << 26;
        QTest::newRow("100") << 100 << 96;
    }
    void ringInnerSize()
    {
        QFETCH(int, side);
        QFETCH(int, inner);
        QCOMPARE(PixmapUtils::ringInnerSize(QSize(side, side)), QSize(inner, inner));
    }

    void roundLogoPixels()
    {
        const QPixmap source = solid(QSize(64, 64), Qt::red);
        const QImage ringed = PixmapUtils::roundLogo(source, QSize(100, 100), true).toImage();
        QCOMPARE(ringed.size(), QSize(100, 100));
        PROBE(ringed, 50, 50, Qt::red);
        PROBE(ringed, 50, 1, Qt::white); // the 2-pixel ring
        PROBE(ringed, 0, 0, kTransparent);
        PROBE(ringed, 99, 99, kTransparent);

        const QImage plain = PixmapUtils::roundLogo(source, QSize(100, 100), false).toImage();
        PROBE(plain, 50, 1, Qt::red);
        PROBE(plain, 3, 3, kTransparent);

        // A wide source keeps its aspect ratio when scaled and is then stretched to the disc.
        const QImage wide = PixmapUtils::roundLogo(solid(QSize(80, 20), Qt::blue), QSize(40, 40),
                                                   false).toImage();
        PROBE(wide, 20, 3, Qt::blue);
    }

    // 33 x 33, no ring, addend 0: a 13-pixel font (int(33 * 0.4)).
    void initialsLogoFont()
    {
        auto reference = [](int pixelSize) {
            QImage image = PixmapUtils::transparentCanvas(QSize(33, 33));
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor("#ed874f"));
            painter.drawEllipse(image.rect());
            QFont font("Open Sans");
            font.setPixelSize(pixelSize);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(image.rect(), Qt::AlignCenter, "JS");
            return image;
        };
        const QImage made = PixmapUtils::nameLogo("john smith", Qt::white, QColor("#ed874f"),
                                                  QSize(33, 33), false, true, 0, "Open Sans")
                                .toImage()
                                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(made, reference(13));
        QVERIFY(made != reference(14));
        PROBE(made, 16, 2, QColor("#ed874f"));
        PROBE(made, 0, 0, kTransparent);
    }

    void notificationLogoGeometry()
    {
        // 40 x 40 with a 16 x 16 badge: r = int(40 / (2 * sqrt 2)) = 14, the badge copies reach
        // 2 pixels past each side, so the canvas is 44 x 44 with the picture at (2, 2).
        const QPixmap source = solid(QSize(40, 40), Qt::red);
        const QImage one = PixmapUtils::notificationLogo(source, QSize(40, 40), "1", QSize(16, 16),
                                                         Qt::white, Qt::blue, Qt::transparent)
                               .toImage();
        QCOMPARE(one.size(), QSize(44, 44));
        PROBE(one, 0, 0, kTransparent);
        PROBE(one, 2, 2, Qt::red);
        PROBE(one, 41, 2, Qt::red);
        PROBE(one, 1, 20, kTransparent);
        // The badge's box ends size(2) inside the canvas: (26, 26) to (41, 41).
        PROBE(one, 28, 33, Qt::blue);
        PROBE(one, 39, 33, Qt::blue);
        PROBE(one, 33, 27, Qt::blue);

        // A two-character count sits size(1) higher than a single character.
        const QImage two = PixmapUtils::notificationLogo(source, QSize(40, 40), "11", QSize(16, 16),
                                                         Qt::white, Qt::blue, Qt::transparent)
                               .toImage();
        const QRect badge(26, 26, 16, 16);
        const int topOne = firstBrightRow(one, badge);
        const int topTwo = firstBrightRow(two, badge);
        QVERIFY(topOne > 26);
        QCOMPARE(topTwo, topOne - UiMetrics::size(1));
    }

    void onlineLogoMark()
    {
        const QImage image = PixmapUtils::onlineLogo(solid(QSize(33, 33), Qt::red), QSize(33, 33),
                                                     QColor("#238e24"))
                                 .toImage();
        QCOMPARE(image.size(), QSize(33, 33));
        QCOMPARE(UiMetrics::onlineMarkSize, 12);
        // The mark's box runs from (20, 20) to (31, 31), inside a 2-pixel white pen.
        PROBE(image, 25, 25, QColor("#238e24"));
        PROBE(image, 2, 2, Qt::red);
        PROBE(image, 26, 20, Qt::white);
        PROBE(image, 32, 32, Qt::red);
    }

    void svgRoundLogo_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::newRow("ratio 1") << 1.0;
        QTest::newRow("ratio 2") << 2.0;
    }
    void svgRoundLogo()
    {
        QFETCH(double, ratio);
        const QPixmap pixmap = PixmapUtils::svgRoundLogo(m_svgPath, QSize(20, 20), true, ratio);
        QCOMPARE(pixmap.size(), QSize(20, 20));
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        const QImage image = pixmap.toImage();
        // Disc of 27 at double size (13.5 here), symbol of 18 (9 here), both centred.
        PROBE(image, 10, 10, Qt::blue);
        PROBE(image, 10, 4, Qt::white);
        PROBE(image, 0, 0, kTransparent);
        PROBE(image, 19, 19, kTransparent);
    }
};

TOVI_TEST_MAIN(TestPixmapUtils)
#include "tst_pixmaputils.moc"
