#include "TestSupport.h"

#include "core/Globals.h"
#include "kits/QtAwesome.h"
#include "widgets/ClickableLabel.h"
#include "widgets/ElidedLabel2.h"
#include "widgets/GalleryButton.h"
#include "widgets/ImageButton.h"
#include "widgets/ImageButtonBig.h"
#include "widgets/PixmapCache.h"
#include "widgets/SyncButton.h"
#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QPainter>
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

// A move with `buttons` held (without a button, an untracked widget never sees it).
void sendMove(QWidget* widget, const QPoint& pos, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent event(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

QPixmap filled(const QSize& size, const QColor& color)
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

QString sheet(const QString& text, const QString& background, const QString& radii)
{
    QString rules;
    for (const char* selector : {".ClickableLabel", ".ClickableMicLabel", ".ScreenButton"})
        rules += QStringLiteral("%1 {color: %2; background-color: %3; %4;}")
                     .arg(QLatin1String(selector), text, background, radii);
    return rules;
}

// The colour painted most often in `image`, ignoring antialiased edges.
QColor dominantColor(const QImage& image)
{
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    QRgb best = 0;
    int bestCount = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return QColor::fromRgba(best);
}

} // namespace

class TestClickableLabels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/tovi-font.ttf")) != -1);
        UiMetrics::basePixelSize = 15;
        UiMetrics::init();
    }

    void clicks_data()
    {
        QTest::addColumn<int>("buttonValue");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<int>("pressed");
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("cancelled");

        QTest::newRow("left inside") << int(Qt::LeftButton) << QPoint(10, 10) << 1 << 1 << 0;
        QTest::newRow("left, released on the last pixel") << int(Qt::LeftButton) << QPoint(59, 19) << 1 << 1 << 0;
        QTest::newRow("left, released just outside") << int(Qt::LeftButton) << QPoint(60, 10) << 1 << 0 << 1;
        QTest::newRow("left, dragged far away") << int(Qt::LeftButton) << QPoint(-40, 300) << 1 << 0 << 1;
        QTest::newRow("right button") << int(Qt::RightButton) << QPoint(10, 10) << 0 << 0 << 0;
        QTest::newRow("middle button") << int(Qt::MiddleButton) << QPoint(10, 10) << 0 << 0 << 0;
    }

    void clicks()
    {
        QFETCH(int, buttonValue);
        const auto button = Qt::MouseButton(buttonValue);
        QFETCH(QPoint, releaseAt);
        QFETCH(int, pressed);
        QFETCH(int, clicked);
        QFETCH(int, cancelled);

        ClickableLabel label;
        label.setText(QStringLiteral("Open"));
        label.resize(60, 20);
        QSignalSpy pressedSpy(&label, &ClickableLabel::pressed);
        QSignalSpy clickedSpy(&label, &ClickableLabel::clicked);
        QSignalSpy cancelledSpy(&label, &ClickableLabel::cancelled);

        QTest::mousePress(&label, button, {}, QPoint(10, 10));
        QCOMPARE(label.isPressed(), pressed == 1);
        QTest::mouseRelease(&label, button, {}, releaseAt);

        QCOMPARE(pressedSpy.count(), pressed);
        QCOMPARE(clickedSpy.count(), clicked);
        QCOMPARE(cancelledSpy.count(), cancelled);
        QVERIFY(!label.isPressed());
    }

    void releaseWithoutPressEmitsNothing()
    {
        ClickableLabel label;
        label.resize(60, 20);
        QSignalSpy clickedSpy(&label, &ClickableLabel::clicked);
        QSignalSpy cancelledSpy(&label, &ClickableLabel::cancelled);

        QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mousePress(&label, Qt::RightButton, {}, QPoint(10, 10));
        QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(10, 10));

        QCOMPARE(clickedSpy.count(), 0);
        QCOMPARE(cancelledSpy.count(), 0);
    }

    void styleSheet_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::addColumn<int>("corners");
        QTest::addColumn<QString>("expected");

        QTest::newRow("no radius") << QColor(0x112233) << -1 << sheet("#ff0a0b0c", "#ff112233", "");
        QTest::newRow("transparent is none") << QColor(Qt::transparent) << -1
                                             << sheet("#ff0a0b0c", "none", "");
        QTest::newRow("translucent keeps its alpha") << QColor(80, 80, 80, 127) << -1
                                                     << sheet("#ff0a0b0c", "#7f505050", "");
        QTest::newRow("all corners") << QColor(0x112233) << 15
                                     << sheet("#ff0a0b0c", "#ff112233",
                                              "border-top-left-radius: 4px;border-top-right-radius: 4px;"
                                              "border-bottom-left-radius: 4px;border-bottom-right-radius: 4px;");
        QTest::newRow("top left and bottom right") << QColor(0x112233) << (1 | 8)
                                                   << sheet("#ff0a0b0c", "#ff112233",
                                                            "border-top-left-radius: 4px;"
                                                            "border-bottom-right-radius: 4px;");
        QTest::newRow("no corner") << QColor(0x112233) << 0 << sheet("#ff0a0b0c", "#ff112233", "");
    }

    void styleSheet()
    {
        QFETCH(QColor, background);
        QFETCH(int, corners);
        QFETCH(QString, expected);

        ClickableLabel label;
        QVERIFY(label.styleSheet().isEmpty());
        label.setTextColor(QColor(0x0a0b0c));
        label.setBackgroundColor(background);
        if (corners >= 0)
            label.setCornerRadius(corners, 4);

        QCOMPARE(label.styleSheet(), expected);
    }

    void hoverSwapsColours()
    {
        ClickableLabel label;
        label.setTextColor(QColor(0x010203));
        label.setBackgroundColor(QColor(0x040506));
        label.setHoverTextColor(QColor(0x0a0b0c));
        label.setHoverBackgroundColor(QColor(0x0d0e0f));
        QSignalSpy hoverSpy(&label, &ClickableLabel::hover);

        sendEnter(&label);
        QCOMPARE(label.styleSheet(), sheet("#ff0a0b0c", "#ff0d0e0f", ""));
        sendLeave(&label);
        QCOMPARE(label.styleSheet(), sheet("#ff010203", "#ff040506", ""));

        QCOMPARE(hoverSpy.count(), 2);
        QCOMPARE(hoverSpy.at(0).at(0).toBool(), true);
        QCOMPARE(hoverSpy.at(1).at(0).toBool(), false);
    }

    void hoverSwapsPixmaps()
    {
        ClickableLabel label;
        const QPixmap normal = filled(QSize(8, 8), Qt::red);
        const QPixmap hover = filled(QSize(8, 8), Qt::green);
        label.setPixmaps(normal, hover);
        label.setTextColor(Qt::black);
        QVERIFY(label.styleSheet().contains(QStringLiteral("background-color: none;")));

        sendEnter(&label);
        QCOMPARE(label.pixmap(Qt::ReturnByValue).cacheKey(), hover.cacheKey());
        sendLeave(&label);
        QCOMPARE(label.pixmap(Qt::ReturnByValue).cacheKey(), normal.cacheKey());
        sendEnter(&label);
        label.resetHover();
        QCOMPARE(label.pixmap(Qt::ReturnByValue).cacheKey(), normal.cacheKey());
    }

    void disabledLabel()
    {
        ClickableLabel label;
        label.setTextColor(QColor(0x010203));
        QSignalSpy hoverSpy(&label, &ClickableLabel::hover);

        label.setEnabled(false);
        QCOMPARE(label.styleSheet(), sheet("#ffc8c8c8", "#ffffffff", ""));
        sendEnter(&label);
        QCOMPARE(label.styleSheet(), sheet("#ffc8c8c8", "#ffffffff", ""));
        sendLeave(&label);
        QCOMPARE(hoverSpy.count(), 1);
        QCOMPARE(hoverSpy.at(0).at(0).toBool(), false);

        label.setEnabled(true);
        QCOMPARE(label.styleSheet(), sheet("#ff010203", "#ffffffff", ""));
    }

    void notClickable()
    {
        ClickableLabel label;
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
        QSignalSpy hoverSpy(&label, &ClickableLabel::hover);

        label.setClickable(false);
        QCOMPARE(label.cursor().shape(), Qt::ArrowCursor);
        const QString normal = label.styleSheet();
        QVERIFY(!normal.isEmpty());
        sendEnter(&label);
        QCOMPARE(label.styleSheet(), normal);
        sendLeave(&label);
        QCOMPARE(hoverSpy.count(), 1);
        QCOMPARE(hoverSpy.at(0).at(0).toBool(), false);

        label.setClickable(true);
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
    }

    void iconFont()
    {
        ClickableLabel label;
        label.setIconFont();
        QCOMPARE(label.font().family(), Globals::instance().awesome()->family());
        QCOMPARE(label.font().pixelSize(), UiMetrics::iconFontSize);
        QVERIFY(label.styleSheet().startsWith(
            QStringLiteral(".ClickableLabel {color: %1;").arg(UiPalette::iconColor.name(QColor::HexArgb))));

        label.setIconFont(31);
        QCOMPARE(label.font().pixelSize(), 31);
    }

    void scaledPixmaps()
    {
        ClickableLabel label;
        label.setScaledPixmaps(filled(QSize(200, 100), Qt::red), QSize(40, 40),
                               filled(QSize(100, 100), Qt::green), QSize(-1, 10));
        QCOMPARE(label.pixmap(Qt::ReturnByValue).size(), QSize(40, 20));
        sendEnter(&label);
        QCOMPARE(label.pixmap(Qt::ReturnByValue).size(), QSize(40, 40));

        ClickableLabel byHeight;
        byHeight.setPixmapsScaledToHeight(filled(QSize(200, 100), Qt::red), 30, QPixmap(), -1);
        QCOMPARE(byHeight.pixmap(Qt::ReturnByValue).size(), QSize(60, 30));
        // No hover picture: hovering falls back to the hover colours.
        sendEnter(&byHeight);
        QCOMPARE(byHeight.pixmap(Qt::ReturnByValue).size(), QSize(60, 30));
    }

    // The icon sits on a disc of the background colour, and of the hover colour while hovered.
    void iconOnCircle()
    {
        ClickableLabel label;
        label.setBackgroundColor(QColor(0x112233));
        label.setHoverBackgroundColor(QColor(0x445566));
        label.setIcon(filled(QSize(4, 4), Qt::white), QSize(30, 30));
        QCOMPARE(label.pixmap(Qt::ReturnByValue).size(), QSize(30, 30));
        QCOMPARE(label.pixmap(Qt::ReturnByValue).toImage().pixelColor(6, 15), QColor(0x112233));

        sendEnter(&label);
        QCOMPARE(label.pixmap(Qt::ReturnByValue).toImage().pixelColor(6, 15), QColor(0x445566));
        label.setTextColor(Qt::black);
        QVERIFY(label.styleSheet().contains(QStringLiteral("background-color: none;")));
    }

    // A label keeps its discs itself: new pictures of a running program (a sync button's glyph
    // drawn again after every request) add nothing to the process-wide store.
    void iconsAreNotStoredProcessWide()
    {
        ClickableLabel label;
        label.setIcon(filled(QSize(4, 4), Qt::white), QSize(30, 30));
        const int stored = PixmapCache::count();
        for (int i = 0; i < 50; ++i)
            label.setIcon(filled(QSize(4, 4), Qt::white), QSize(30, 30));
        QCOMPARE(PixmapCache::count(), stored);

        SyncButton sync;
        const int withButton = PixmapCache::count();
        for (int i = 0; i < 20; ++i)
            sync.setEnabled(i % 2 == 1);
        QCOMPARE(PixmapCache::count(), withButton);
    }

    void thumbnails()
    {
        ClickableLabel label;
        label.setThumbnail(filled(QSize(64, 48), Qt::red), QSize(40, 30), 3);
        const QPixmap normal = label.pixmap(Qt::ReturnByValue);
        QVERIFY(!normal.isNull());
        sendEnter(&label);
        const QPixmap hover = label.pixmap(Qt::ReturnByValue);
        QVERIFY(!hover.isNull());
        QVERIFY(hover.toImage() != normal.toImage());
        sendLeave(&label);
        QCOMPARE(label.pixmap(Qt::ReturnByValue).cacheKey(), normal.cacheKey());
    }

    void elision_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");

        const QString longText = QStringLiteral("Alpha beta gamma delta epsilon zeta eta theta iota kappa");
        QTest::newRow("fits one line") << QStringLiteral("Short") << 200 << 1 << false;
        QTest::newRow("fits two lines") << QStringLiteral("Alpha beta gamma delta") << 120 << 2 << false;
        QTest::newRow("too long for one line") << longText << 120 << 1 << true;
        QTest::newRow("too long for two lines") << longText << 120 << 2 << true;
        QTest::newRow("wide enough for everything") << longText << 1000 << 1 << false;
    }

    void elision()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(int, lines);
        QFETCH(bool, elided);

        ElidedLabel2 label;
        label.setElide(true);
        label.setText(text);
        const int spacing = label.fontMetrics().lineSpacing();
        label.resize(width, lines * spacing + spacing / 2);
        QSignalSpy spy(&label, &ElidedLabel2::textElided);

        label.grab();
        label.grab();

        // Only changes are reported, from the start state "elided": a fitting text reports false
        // once, an elided one nothing.
        QCOMPARE(spy.count(), elided ? 0 : 1);
        if (!elided)
            QCOMPARE(spy.at(0).at(0).toBool(), false);

        // Made wide enough, an elided text reports the change once; narrow again, back again.
        label.resize(2000, label.height());
        label.grab();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.last().at(0).toBool(), false);
        label.setText(QStringLiteral("Alpha beta gamma delta epsilon zeta eta theta iota kappa"));
        label.resize(60, label.height());
        label.grab();
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.last().at(0).toBool(), true);
    }

    void elidedTextEndsInEllipsis()
    {
        ElidedLabel2 label;
        label.setElide(true);
        label.setStyleSheet(QStringLiteral("color: black; background: white;"));
        label.setText(QStringLiteral("Alpha beta gamma delta epsilon zeta eta theta iota kappa"));
        label.resize(120, label.fontMetrics().lineSpacing() + 2);
        const QImage elided = label.grab().toImage();

        label.setElide(false);
        const QImage plain = label.grab().toImage();

        // Without eliding the line is cut at the edge; with it, it ends in an ellipsis.
        QVERIFY(elided != plain);
    }

    void plainWhenEliding()
    {
        ElidedLabel2 label;
        QSignalSpy spy(&label, &ElidedLabel2::textElided);
        label.setText(QStringLiteral("Alpha beta gamma delta epsilon zeta eta theta iota kappa"));
        label.resize(50, 20);
        label.grab();
        label.setElide(true);
        label.setPixmap(filled(QSize(10, 10), Qt::red));
        label.grab();
        QCOMPARE(spy.count(), 0);
    }

    void imageButtonCloseGlyph()
    {
        ImageButton button;
        button.resize(120, 80);
        ClickableLabel* close = button.closeButton();
        QSignalSpy closeSpy(&button, &ImageButton::buttonClose);
        QVERIFY(close->isHidden());
        QCOMPARE(close->text(), QString(QChar(0xE850)));
        QCOMPARE(close->font().family(), QStringLiteral("Fontello"));
        QCOMPARE(close->size(), QSize(qRound(1.4 * UiMetrics::s14 + UiMetrics::s2),
                                      qRound(1.4 * UiMetrics::s14 + UiMetrics::s2)));

        sendEnter(&button);
        QVERIFY(!close->isHidden());
        QTest::mouseClick(close, Qt::LeftButton, {}, QPoint(2, 2));
        QCOMPARE(closeSpy.count(), 1);
        sendLeave(&button);
        QVERIFY(close->isHidden());

        button.setState(ImageButton::LocalVideo);
        QVERIFY(!close->isEnabled());
        sendEnter(&button);
        QVERIFY(close->isHidden());

        button.setState(ImageButton::CachedScreenshot);
        QVERIFY(close->isEnabled());
        button.resetHover();
        QVERIFY(close->isHidden());
        QCOMPARE(button.state(), 3);
    }

    void dragStart_data()
    {
        QTest::addColumn<int>("buttonValue");
        QTest::addColumn<bool>("releaseFirst");
        QTest::addColumn<int>("drags");

        QTest::newRow("left press then moves") << int(Qt::LeftButton) << false << 1;
        QTest::newRow("right press arms it too") << int(Qt::RightButton) << false << 1;
        QTest::newRow("released before moving") << int(Qt::LeftButton) << true << 0;
    }

    void dragStart()
    {
        QFETCH(int, buttonValue);
        const auto button = Qt::MouseButton(buttonValue);
        QFETCH(bool, releaseFirst);
        QFETCH(int, drags);

        ImageButton small;
        ImageButtonBig big;
        for (ClickableLabel* label : {static_cast<ClickableLabel*>(&small), static_cast<ClickableLabel*>(&big)}) {
            label->resize(100, 60);
            QSignalSpy spy(label, SIGNAL(dragAndDrop()));
            QTest::mousePress(label, button, {}, QPoint(10, 10));
            if (releaseFirst)
                QTest::mouseRelease(label, button, {}, QPoint(10, 10));
            sendMove(label, QPoint(20, 10), button);
            sendMove(label, QPoint(30, 10), button);
            QCOMPARE(spy.count(), drags);
        }
    }

    void leaveDisarmsDrag()
    {
        ImageButtonBig big;
        QSignalSpy spy(&big, &ImageButtonBig::dragAndDrop);
        QTest::mousePress(&big, Qt::LeftButton, {}, QPoint(10, 10));
        sendLeave(&big);
        sendMove(&big, QPoint(20, 10));
        QCOMPARE(spy.count(), 0);
    }

    void imageButtonBigSelection()
    {
        ImageButtonBig button;
        button.resize(160, 120);
        ClickableLabel* check = button.checkButton();
        QSignalSpy selectedSpy(&button, &ImageButtonBig::selected);
        QVERIFY(check->isHidden());
        QCOMPARE(check->text(), QString(QChar(0xF096)));
        QCOMPARE(button.state(), 3);

        sendEnter(&button);
        QVERIFY(!check->isHidden());
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(selectedSpy.count(), 1);
        QCOMPARE(selectedSpy.at(0).at(0).toBool(), true);
        QVERIFY(button.isSelected());
        QCOMPARE(check->text(), QString(QChar(0xE80F)));
        QVERIFY(check->styleSheet().contains(UiPalette::selectionColor.name(QColor::HexArgb)));

        // Selected: the glyph stays after the pointer leaves.
        sendLeave(&button);
        QVERIFY(!check->isHidden());

        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(3, 3));
        QCOMPARE(selectedSpy.count(), 2);
        QCOMPARE(selectedSpy.at(1).at(0).toBool(), false);
        QCOMPARE(check->text(), QString(QChar(0xF096)));
        sendLeave(&button);
        QVERIFY(check->isHidden());

        button.setSelected(true);
        QVERIFY(!check->isHidden());
        QCOMPARE(check->text(), QString(QChar(0xE80F)));
        button.setSelected(false);
        QVERIFY(check->isHidden());
        QCOMPARE(selectedSpy.count(), 2);
    }

    // The generated rules name exact classes: a subclass keeps the look of its palette, while its
    // glyph labels (plain ClickableLabels) take their colours.
    void selectorsMatchExactClasses()
    {
        ImageButtonBig button;
        button.resize(100, 80);
        button.setBackgroundColor(QColor(0xff0000));
        button.setSelected(true);
        const QImage image = button.grab().toImage();

        QVERIFY(dominantColor(image) != QColor(0xff0000));
        const QPoint inGlyph = button.checkButton()->geometry().topLeft() + QPoint(1, button.checkButton()->height() / 2);
        QCOMPARE(image.pixelColor(inGlyph), UiPalette::selectionColor);
    }

    void galleryButtonClicks()
    {
        GalleryButton button;
        button.resize(60, 40);
        QSignalSpy clickedSpy(&button, &ClickableLabel::clicked);
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(button.isDragStarted());
        sendMove(&button, QPoint(8, 5));
        QVERIFY(!button.isDragStarted());
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(8, 5));
        QCOMPARE(clickedSpy.count(), 1);
    }

    // A sheet of the family for a look by eye: normal, hovered and disabled labels, an icon
    // label, an elided label and the thumbnails with their glyphs.
    void renderSheet()
    {
        // Drawn as the program shows it: its style sheet and fonts.
        tovi::test::ProgramLook look;
        QWidget sheetWidget;
        sheetWidget.setStyleSheet(QStringLiteral("QWidget#sheet { background: #d0d0d0; }"));
        sheetWidget.setObjectName(QStringLiteral("sheet"));
        sheetWidget.setAttribute(Qt::WA_StyledBackground);
        auto* grid = new QGridLayout(&sheetWidget);

        auto* normal = new ClickableLabel;
        normal->setText(QStringLiteral("Normal"));
        normal->setTextColor(Qt::black);
        normal->setBorderRadius(UiMetrics::cornerRadius);
        auto* hovered = new ClickableLabel;
        hovered->setText(QStringLiteral("Hovered"));
        hovered->setHoverBackgroundColor(UiPalette::selectionColor);
        hovered->setHoverTextColor(Qt::white);
        hovered->setCornerRadius(ClickableLabel::TopLeft | ClickableLabel::BottomRight, UiMetrics::s8);
        sendEnter(hovered);
        auto* disabled = new ClickableLabel;
        disabled->setText(QStringLiteral("Disabled"));
        disabled->setEnabled(false);
        auto* icon = new ClickableLabel;
        icon->setIconFont();
        icon->setText(QString(QChar(0xF188)));
        icon->setBackgroundColor(Qt::transparent);
        auto* elided = new ClickableLabel;
        elided->setElide(true);
        elided->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        elided->setText(QStringLiteral("A long project name that cannot fit in two lines of this label"));
        elided->setFixedSize(140, 2 * elided->fontMetrics().lineSpacing() + 4);
        elided->setTextColor(Qt::black);

        QPixmap picture(160, 100);
        picture.fill(QColor(0x4a8f3c));
        QPainter(&picture).fillRect(20, 20, 60, 40, QColor(0xf0e060));
        auto* thumb = new ImageButton;
        thumb->setFixedSize(120, 80);
        thumb->setThumbnail(picture, QSize(120, 80), UiMetrics::cornerRadius);
        sendEnter(thumb);
        auto* big = new ImageButtonBig;
        big->setFixedSize(160, 100);
        big->setThumbnailFit(picture, QSize(160, 100), UiMetrics::s5, Qt::black);
        big->setSelected(true);
        auto* gallery = new GalleryButton;
        gallery->setFixedSize(120, 80);
        gallery->setVideoThumbnail(picture, QSize(120, 80), UiMetrics::cornerRadius, 1);

        grid->addWidget(normal, 0, 0);
        grid->addWidget(hovered, 0, 1);
        grid->addWidget(disabled, 0, 2);
        grid->addWidget(icon, 1, 0);
        grid->addWidget(elided, 1, 1, 1, 2);
        grid->addWidget(thumb, 2, 0);
        grid->addWidget(big, 2, 1);
        grid->addWidget(gallery, 2, 2);
        sheetWidget.resize(sheetWidget.sizeHint());

        const QImage image = sheetWidget.grab().toImage();
        const QString path = QStringLiteral(TOVI_BINARY_DIR "/clickablelabels.png");
        QVERIFY(image.save(path));

        QCOMPARE(image.pixelColor(hovered->geometry().center().x(), hovered->geometry().top() + 1),
                 UiPalette::selectionColor);
        QCOMPARE(image.pixelColor(big->geometry().topLeft() + big->checkButton()->geometry().topLeft()
                                  + QPoint(1, big->checkButton()->height() / 2)),
                 UiPalette::selectionColor);
    }
};

TOVI_TEST_MAIN(TestClickableLabels)
#include "tst_clickablelabels.moc"
