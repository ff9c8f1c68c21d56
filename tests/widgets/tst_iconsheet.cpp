// Renders every generated icon and every icon-font glyph into one sheet, iconsheet.png in the
// build tree, for a person to look over after changing a generator or a font.
#include "TestSupport.h"

#include "core/Globals.h"
#include "kits/QtAwesome.h"
#include "widgets/PixmapUtils.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QDir>
#include <QFontDatabase>
#include <QPainter>
#include <QRegularExpression>

#include <cmath>

namespace
{

struct Entry {
    QString label;
    QPixmap picture;
};

QPixmap photo(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x2a, 0x73, 0xe1));
    gradient.setColorAt(1, QColor(0xf0, 0xa0, 0x30));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawEllipse(
        QRectF(size.width() * 0.25, size.height() * 0.25, size.width() * 0.5, size.height() * 0.5));
    painter.end();
    return QPixmap::fromImage(image);
}

QPixmap holed(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x58, 0x9a, 0xe8));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(image.rect().adjusted(10, 10, -10, -10));
    painter.end();
    return QPixmap::fromImage(image);
}

} // namespace

class TestIconSheet : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
        QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/tovi-font.ttf")) >=
                0);
    }

    void writesTheSheet()
    {
        // Drawn as the program shows it: its style sheet and fonts.
        tovi::test::ProgramLook look;
        QList<Entry> entries;
        auto add = [&entries](const QString& label, const QPixmap& picture) {
            entries.append({label, picture});
        };
        const QPixmap avatar = photo(QSize(120, 120));
        const QPixmap wide = photo(QSize(160, 90));
        const QPixmap tall = photo(QSize(90, 160));
        const QColor blue(0x2a, 0x73, 0xe1);
        const QColor warning = UiPalette::warningColor;

        // Logos and initials.
        add("roundLogo", PixmapUtils::roundLogo(avatar, QSize(40, 40), false));
        add("roundLogo ring", PixmapUtils::roundLogo(avatar, QSize(50, 50), true));
        add("nameLogo JP",
            PixmapUtils::nameLogo("john-paul smith", Qt::white, QColor(0xb2, 0x22, 0x22),
                                  QSize(40, 40), false, false, 0, "Sans Serif"));
        add("initialsLogo ring",
            PixmapUtils::initialsLogo("AB", Qt::white, blue, QSize(50, 50), true));
        add("notificationLogo 3",
            PixmapUtils::notificationLogo(avatar, QSize(40, 40), "3", QSize(16, 16), Qt::white,
                                          UiPalette::badgeColor, Qt::transparent));
        add("notificationLogo 12",
            PixmapUtils::notificationLogo(avatar, QSize(40, 40), "12", QSize(18, 18), Qt::white,
                                          UiPalette::badgeColor, Qt::transparent));
        add("onlineLogo",
            PixmapUtils::onlineLogo(PixmapUtils::roundLogo(avatar, QSize(40, 40), false),
                                    QSize(40, 40), QColor(0x23, 0x8e, 0x24)));
        add("svgRoundLogo",
            PixmapUtils::svgRoundLogo(":/assets/images/company.svg", QSize(40, 40)));
        add("svgRoundLogo x2",
            PixmapUtils::svgRoundLogo(":/assets/images/company.svg", QSize(40, 40), false, 2.0));

        // Icons and glyphs.
        const QPixmap play = PixmapUtils::awesomeIcon(0xF04B, UiMetrics::size(25), Qt::white,
                                                      QMargins(UiMetrics::size(5), 0, 0, 0));
        add("awesome play", play);
        add("circleIcon", PixmapUtils::circleIcon(play, QSize(45, 45), blue));
        add("roundedRectIcon",
            PixmapUtils::roundedRectIcon(play, QSize(60, 40), blue, QSize(10, 10)));
        add("svgIcon tick", PixmapUtils::svgIcon(":/assets/images/double-tick.svg", QSize(-1, 14)));
        add("svgIcon prio 3 x2",
            PixmapUtils::svgIcon(":/assets/images/priorities/3.svg", QSize(-1, 12), false, 2.0));
        add("svgPixmap nobody",
            PixmapUtils::svgPixmap(":/assets/images/nobody.svg", QSize(30, 30), 2));
        add("svgPixmap watchers",
            PixmapUtils::svgPixmap(":/assets/images/watchers.svg", QSize(24, 24), 8, false, 2.0));
        add("awesome 40 x2", PixmapUtils::awesomeIcon(0xF021, 40, blue, QMargins(), false, 2.0));
        add("bug x", PixmapUtils::rotatedAwesomeIcon('x', QSize(22, 22), warning, 0));
        add("bug r", PixmapUtils::rotatedAwesomeIcon('r', QSize(22, 22), Qt::gray, 0));
        add("bug 90", PixmapUtils::rotatedAwesomeIcon('x', QSize(22, 22), warning, 90));
        add("rotatedPixmap 30", PixmapUtils::rotatedPixmap(wide.scaled(60, 34), true, false, 30));
        add("fontello pencil", PixmapUtils::fontelloIcon(QChar(0xE871), Qt::white, false,
                                                         QColor(0x38, 0x6a, 0xb3), 0));
        add("fontello ring", PixmapUtils::fontelloIcon(QChar(0xE86A), Qt::white, true,
                                                       QColor(0x38, 0x6a, 0xb3), -8));
        for (int angle : {0, 90, 180, 270})
            add(QStringLiteral("spinner %1").arg(angle),
                PixmapUtils::spinnerFrame(QSize(26, 26), angle));
        add("spinner x2", PixmapUtils::spinnerFrame(QSize(13, 13), 45, false, 2.0));
        add("trim left", PixmapUtils::trimIcon(QSize(14, 40), false, QColor(0xf0, 0xc0, 0x30)));
        add("trim right", PixmapUtils::trimIcon(QSize(14, 40), true, QColor(0xf0, 0xc0, 0x30)));
        add("nextPrev", PixmapUtils::nextPrevIcon(false, false, 0));
        add("nextPrev active h1", PixmapUtils::nextPrevIcon(true, true, 1));
        add("nextPrev x2 h2", PixmapUtils::nextPrevIcon(false, true, 2, false, 2.0));
        QVector<int> levels;
        for (int i = 0; i < 40; ++i)
            levels << i << int(120 * std::sin(i * 0.35));
        add("audioLevels", PixmapUtils::audioLevelsPixmap(levels, QSize(60, 30), blue, 20));

        // Thumbnails and previews.
        add("roundedPixmap", PixmapUtils::roundedPixmap(wide, QSize(80, 80), 8, Qt::white));
        add("thumbnail", PixmapUtils::roundedThumbnail(wide, QSize(80, 80), 8, false, Qt::black));
        add("thumbnail sel",
            PixmapUtils::roundedThumbnail(wide, QSize(80, 80), 8, true, Qt::black));
        add("thumbFit tall",
            PixmapUtils::roundedThumbnailFit(tall, QSize(80, 60), 8, false, Qt::black));
        add("thumbFit sel x2",
            PixmapUtils::roundedThumbnailFit(wide, QSize(80, 60), 8, true, Qt::black, 2.0));
        add("video play", PixmapUtils::videoThumbnail(wide, QSize(96, 60), 6, false, true));
        add("video frame", PixmapUtils::videoThumbnail(wide, QSize(96, 60), 6, false, false));
        add("preview all", PixmapUtils::roundedPreview(holed(QSize(70, 70)), QSize(100, 100),
                                                       QSize(100, 100), 8, 15, 1.0, Qt::black));
        add("preview top", PixmapUtils::roundedPreview(wide, QSize(100, 100), QSize(100, 100), 8, 3,
                                                       1.0, Qt::white));

        // Every Font Awesome glyph the program shows, through the kit.
        QtAwesome* kit = Globals::instance().awesome();
        QVERIFY(kit->isReady());
        for (int glyph : {0xF002, 0xF00D, 0xF019, 0xF021, 0xF023, 0xF04B, 0xF04C, 0xF065, 0xF096,
                          0xF130, 0xF188})
            add(QStringLiteral("FA %1").arg(glyph, 0, 16),
                kit->icon(glyph, {{QStringLiteral("color"), QColor(Qt::black)}}).pixmap(32, 32));

        // Every code point of our own icon font.
        const QDir glyphs(QStringLiteral(TOVI_SOURCE_DIR "/assets/fonts/tovi-font-src"));
        const QRegularExpression name(QStringLiteral("^u([0-9A-Fa-f]{4})-(.*)\\.svg$"));
        int fontelloCount = 0;
        for (const QString& file :
             glyphs.entryList({QStringLiteral("u*.svg")}, QDir::Files, QDir::Name)) {
            const QRegularExpressionMatch match = name.match(file);
            if (!match.hasMatch())
                continue;
            const QChar glyph(match.captured(1).toUShort(nullptr, 16));
            QPixmap cell(40, 40);
            cell.fill(Qt::transparent);
            QPainter painter(&cell);
            QFont font(QStringLiteral("Fontello"));
            font.setPixelSize(28);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(cell.rect(), Qt::AlignCenter, QString(glyph));
            painter.end();
            add(match.captured(1) + " " + match.captured(2), cell);
            ++fontelloCount;
        }
        QVERIFY(fontelloCount > 30);

        // Lay out: cells of the widest picture's size, a label under each.
        const int columns = 6;
        const int cellWidth = 210;
        const int labelHeight = 16;
        int rowHeight = 0;
        for (const Entry& e : entries)
            rowHeight = std::max(rowHeight, e.picture.height());
        rowHeight += labelHeight + 12;
        const int rows = (entries.size() + columns - 1) / columns;
        QImage sheet(columns * cellWidth, rows * rowHeight, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(QColor(0xee, 0xee, 0xee));
        QPainter painter(&sheet);
        QFont labelFont = QApplication::font();
        labelFont.setPixelSize(10);
        painter.setFont(labelFont);
        for (int i = 0; i < entries.size(); ++i) {
            const Entry& e = entries.at(i);
            const QRect cell((i % columns) * cellWidth, (i / columns) * rowHeight, cellWidth,
                             rowHeight);
            painter.setPen(QColor(0xcc, 0xcc, 0xcc));
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
            QVERIFY2(!e.picture.isNull(), qPrintable(e.label));
            // Device pixels, one to one, so a high-density picture shows its real sharpness.
            const QRect box(cell.left() + (cell.width() - e.picture.width()) / 2, cell.top() + 4,
                            e.picture.width(), e.picture.height());
            painter.drawPixmap(box, e.picture);
            painter.setPen(Qt::black);
            painter.drawText(
                QRect(cell.left(), cell.bottom() - labelHeight - 2, cell.width(), labelHeight),
                Qt::AlignCenter, e.label);
        }
        painter.end();

        const QString path = QStringLiteral(TOVI_BINARY_DIR "/iconsheet.png");
        QFile::remove(path);
        QVERIFY(sheet.save(path));
        QVERIFY(QFileInfo(path).size() > 0);
        QCOMPARE(QImage(path).size(), sheet.size());
        qInfo() << "icon sheet:" << path;
    }
};

TOVI_TEST_MAIN(TestIconSheet)
#include "tst_iconsheet.moc"
