#include "TestSupport.h"

#include "widgets/UiMetrics.h"
#include "widgets/UiPalette.h"

#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>

namespace {

QStringList g_warnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << message;
}

// Watches for warnings while it lives.
struct WarningCollector {
    WarningCollector() : previous(qInstallMessageHandler(collectWarnings)) { g_warnings.clear(); }
    ~WarningCollector() { qInstallMessageHandler(previous); }
    QtMessageHandler previous;
};

void initMetrics(int basePixelSize, int scalePercent)
{
    QSettings().setValue(QStringLiteral("AppSettings/scaleFactor"), scalePercent);
    UiMetrics::basePixelSize = basePixelSize;
    UiMetrics::init();
}

// The declarations of every rule of the sheet whose selector is `selector` (whitespace aside),
// later rules overriding earlier ones.
QMap<QString, QString> declarations(const QString& sheet, const QString& selector)
{
    QMap<QString, QString> result;
    for (const QString& rule : sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
        const int open = rule.indexOf(QLatin1Char('{'));
        if (open < 0 || rule.left(open).simplified() != selector)
            continue;
        for (const QString& declaration : rule.mid(open + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const int colon = declaration.indexOf(QLatin1Char(':'));
            if (colon > 0)
                result.insert(declaration.left(colon).trimmed(), declaration.mid(colon + 1).simplified());
        }
    }
    return result;
}

QString value(const QString& selector, const QString& property)
{
    return declarations(UiMetrics::appStyleSheet, selector).value(property);
}

const QString kSettingsFontRule = QStringLiteral(
    "SettingsForm QCheckBox, SettingsForm QRadioButton, SettingsForm QLabel, SettingsForm QComboBox, "
    "SettingsForm QLineEdit, SettingsForm KeySequenceEditFocused, SettingsForm QPushButton");

} // namespace

class TestUiMetrics : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Before start-up measures the font: the 15 px design sizes, and no sheet yet.
        QCOMPARE(UiMetrics::s10, 10);
        QCOMPARE(UiMetrics::avatarButtonSize, QSize(51, 51));
        QVERIFY(UiMetrics::appStyleSheet.isEmpty());
    }

    void metrics_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("s7");
        QTest::addColumn<int>("evenS10");
        QTest::addColumn<int>("avatar");
        QTest::addColumn<int>("iconFont");
        QTest::addColumn<int>("avatarButton");
        QTest::addColumn<int>("avatarButtonSpan");
        QTest::addColumn<int>("propertyIcon");
        QTest::addColumn<int>("contentWidth");
        QTest::addColumn<int>("border");
        // 13 px: the avatar button 87 * 0.5 -> 44 differs from the avatar 29 by an odd amount.
        QTest::newRow("13 px") << 13 << 6 << 10 << 29 << 19 << 45 << 61 << 30 << 761 << 1;
        QTest::newRow("15 px") << 15 << 7 << 10 << 33 << 22 << 51 << 69 << 35 << 879 << 1;
        QTest::newRow("16 px") << 16 << 7 << 12 << 35 << 23 << 53 << 72 << 36 << 936 << 1;
        // One unit rounds to nothing here, yet borders stay one pixel wide.
        QTest::newRow("7 px") << 7 << 3 << 6 << 15 << 10 << 23 << 31 << 16 << 409 << 1;
    }
    void metrics()
    {
        QFETCH(int, base);
        initMetrics(base, 100);

        QTEST(UiMetrics::s7, "s7");
        QTEST(UiMetrics::evenS10, "evenS10");
        QFETCH(int, avatar);
        QCOMPARE(UiMetrics::avatarSize, QSize(avatar, avatar));
        QTEST(UiMetrics::iconFontSize, "iconFont");
        QFETCH(int, avatarButton);
        QCOMPARE(UiMetrics::avatarButtonSize, QSize(avatarButton, avatarButton));
        QTEST(UiMetrics::avatarButtonSpan, "avatarButtonSpan");
        QFETCH(int, propertyIcon);
        QCOMPARE(UiMetrics::propertyIconSize, QSize(propertyIcon, propertyIcon));
        QCOMPARE(UiMetrics::editorButtonSize, QSize(propertyIcon, propertyIcon));
        QTEST(UiMetrics::contentWidth, "contentWidth");
        QTEST(UiMetrics::ticketsContentWidth, "contentWidth");
        QTEST(UiMetrics::discussionColumnWidth, "contentWidth");
        QTEST(UiMetrics::lineEditBorderWidth, "border");
        QTEST(UiMetrics::editorBorderWidth, "border");
    }

    void styleSheet_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<QString>("lineEditPadding");  // %7
        QTest::addColumn<QString>("buttonPadding");    // %4
        QTest::addColumn<QString>("scrollBarWidth");   // %5
        QTest::addColumn<QString>("grooveHeight");     // %24
        QTest::addColumn<QString>("handleWidth");      // %26
        QTest::addColumn<QString>("handleOverhang");   // -%27
        QTest::addColumn<QString>("arrowLeft");        // %37
        QTest::newRow("13 px") << 13 << "8px" << "23px" << "7px" << "4px" << "10px" << "-3px" << "-4px";
        QTest::newRow("15 px") << 15 << "9px" << "26px" << "8px" << "6px" << "12px" << "-3px" << "-5px";
        QTest::newRow("16 px") << 16 << "10px" << "28px" << "9px" << "6px" << "14px" << "-4px" << "-5px";
        QTest::newRow("7 px") << 7 << "4px" << "12px" << "4px" << "2px" << "6px" << "-2px" << "-2px";
    }
    void styleSheet()
    {
        QFETCH(int, base);
        {
            // A marker missing from the sheet makes QString::arg complain.
            WarningCollector warnings;
            initMetrics(base, 100);
            QCOMPARE(g_warnings, QStringList());
        }
        const QString& sheet = UiMetrics::appStyleSheet;

        QTEST(value("QLineEdit", "padding"), "lineEditPadding");
        QTEST(value("QPushButton", "padding-left"), "buttonPadding");
        QTEST(value("QScrollBar:vertical", "width"), "scrollBarWidth");
        QTEST(value("QScrollBar:horizontal", "height"), "scrollBarWidth");
        QTEST(value("VideoPlayerControls QSlider::groove:horizontal", "height"), "grooveHeight");
        QTEST(value("AudioPlayerControls QSlider::handle:horizontal", "width"), "handleWidth");
        QTEST(value("VideoPlayerControls QSlider::handle:horizontal", "margin-top"), "handleOverhang");
        QTEST(value("QComboBox::down-arrow", "left"), "arrowLeft");
        QTEST(value("SettingsForm QComboBox::down-arrow", "left"), "arrowLeft");

        // Borders never vanish, and colours are written alpha first.
        QCOMPARE(value("QLineEdit", "border"), QStringLiteral("1px solid #ffdedede"));
        QCOMPARE(value("QLineEdit#keywordLineEdit", "border"), QStringLiteral("1px solid #ffdedede"));
        QCOMPARE(value("QPushButton", "background"), QStringLiteral("#ff386ab3"));
        QCOMPARE(value("QPushButton:hover", "background"), QStringLiteral("#ff7494c3"));
        QCOMPARE(value("CommentsListWidget", "background-color"), QStringLiteral("#fff4f4f4"));
        QCOMPARE(value("AttachWidget QProgressBar::chunk", "background-color"), QStringLiteral("#fffafafa"));

        QVERIFY2(!sheet.contains(QRegularExpression(QStringLiteral("%\\d"))), "a place marker is left");
        const QSet<QString> palette{"#ffdedede", "#ff386ab3", "#ff7494c3", "#fff4f4f4", "#fffafafa"};
        QSet<QString> filled;
        auto it = QRegularExpression(QStringLiteral("#[0-9A-Fa-f]{7,}")).globalMatch(sheet);
        while (it.hasNext()) {
            const QString colour = it.next().captured();
            if (colour.size() != 7)
                filled << colour;
        }
        QCOMPARE(filled, palette);
    }

    void scaleSetting_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("percent");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<int>("mediaMaxSize");
        QTest::addColumn<QString>("spacing");   // %40
        QTest::addColumn<QString>("fontSize");  // %41
        QTest::newRow("100 %") << 15 << 100 << 1.0 << 565 << "13px" << "12px";
        QTest::newRow("110 %, half rounds up") << 15 << 110 << 1.1 << 622 << "13px" << "12px";
        QTest::newRow("125 %") << 15 << 125 << 1.25 << 706 << "14px" << "14px";
        QTest::newRow("125 % at 16 px: the font size is made even") << 16 << 125 << 1.25 << 706 << "15px" << "14px";
        QTest::newRow("175 % is not in the table") << 15 << 175 << 1.75 << 989 << "10px" << "10px";
        QTest::newRow("300 %") << 15 << 300 << 3.0 << 1695 << "13px" << "12px";
    }
    void scaleSetting()
    {
        QFETCH(int, base);
        QFETCH(int, percent);
        initMetrics(base, percent);

        QTEST(UiMetrics::scaleRatio, "ratio");
        QCOMPARE(UiMetrics::scalePercent, percent);
        QTEST(UiMetrics::mediaMaxSize, "mediaMaxSize");
        QCOMPARE(UiMetrics::minMediaSide, qRound(100 * UiMetrics::scaleRatio));
        QTEST(value(QStringLiteral("SettingsForm QCheckBox, QRadioButton"), "spacing"), "spacing");
        QTEST(value(kSettingsFontRule, "font-size"), "fontSize");
    }

    // Qt takes the sheet without complaint and paints with its colours and sizes, the quoted font
    // families of the settings form included.
    void styleSheetAppliesInQt()
    {
        initMetrics(15, 100);
        // The settings form is stood in for by a named widget: the sheet reaches it the same way.
        QString sheet = UiMetrics::appStyleSheet;
        sheet.replace(QStringLiteral("SettingsForm"), QStringLiteral("QWidget#settingsForm"));

        WarningCollector warnings;
        QWidget window;
        window.setStyleSheet(sheet);
        window.resize(400, 300);
        auto* button = new QPushButton(&window);
        button->setGeometry(10, 10, 120, 40);
        auto* edit = new QLineEdit(&window);
        edit->setGeometry(10, 60, 120, 30);
        auto* form = new QWidget(&window);
        form->setObjectName(QStringLiteral("settingsForm"));
        form->setGeometry(10, 100, 300, 150);
        auto* heading = new QLabel(QStringLiteral("Interface"), form);
        heading->setObjectName(QStringLiteral("interfaceSettingLabel"));
        auto* label = new QLabel(QStringLiteral("Option"), form);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();

        QCOMPARE(QColor(image.pixel(70, 30)), UiPalette::selectionColor);
        QCOMPARE(QColor(image.pixel(10, 75)), UiPalette::borderColor);
        QCOMPARE(heading->font().pixelSize(), 16);
        QCOMPARE(QFontInfo(heading->font()).family(), QStringLiteral("Open Sans"));
        QCOMPARE(label->font().pixelSize(), 12);
        QCOMPARE(g_warnings, QStringList());
    }

    void paletteColours_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("expected");
        const auto row = [](const char* name, const QColor& colour, const char* expected) {
            QTest::newRow(name) << colour << QString::fromLatin1(expected);
        };
        row("selectionColor", UiPalette::selectionColor, "#ff386ab3");
        row("buttonHoverColor", UiPalette::buttonHoverColor, "#ff7494c3");
        row("borderColor", UiPalette::borderColor, "#ffdedede");
        row("panelBackgroundColor", UiPalette::panelBackgroundColor, "#fff4f4f4");
        row("editorControlsColor", UiPalette::editorControlsColor, "#fffafafa");
        row("backgroundColor", UiPalette::backgroundColor, "#ffffffff");
        row("hoverBackgroundColor", UiPalette::hoverBackgroundColor, "#ffececec");
        row("iconColor", UiPalette::iconColor, "#ff2a73e1");
        row("initialsTextColor", UiPalette::initialsTextColor, "#ffffffff");
        row("initialsBackgroundColor", UiPalette::initialsBackgroundColor, "#ffed874f");
        row("userInitialsBackgroundColor", UiPalette::userInitialsBackgroundColor, "#ffb22222");
        row("badgeColor", UiPalette::badgeColor, "#ffc44512");
        row("badgeTextColor", UiPalette::badgeTextColor, "#ffffffff");
        row("unreadBadgeColor", UiPalette::unreadBadgeColor, "#ffc44512");
        row("warningColor", UiPalette::warningColor, "#ffc44512");
        row("taskBarTrackingColor", UiPalette::taskBarTrackingColor, "#ff1660a1");
        row("taskBarTrackingTextColor", UiPalette::taskBarTrackingTextColor, "#ffffffff");
        row("taskBarIdleColor", UiPalette::taskBarIdleColor, "#ffffffff");
        row("taskBarIdleTextColor", UiPalette::taskBarIdleTextColor, "#ff000000");
        row("ticketRowTextColor", UiPalette::ticketRowTextColor, "#ffffffff");
        row("ticketRowAccentColor", UiPalette::ticketRowAccentColor, "#ff3476d4");
        row("ticketRowMutedColor (Qt gray)", UiPalette::ticketRowMutedColor, "#ffa0a0a4");
        row("minimalBarColor", UiPalette::minimalBarColor, "#ff25364a");
        row("linkColor", UiPalette::linkColor, "#ff7ea8e8");
        row("linkHoverColor", UiPalette::linkHoverColor, "#ff90b0e0");
        row("buttonLabelColor", UiPalette::buttonLabelColor, "#ff588bd6");
        row("noteTextColor", UiPalette::noteTextColor, "#ff8ab9ff");
        row("noteColor", UiPalette::noteColor, "#ff174588");
        row("loginBorderColor", UiPalette::loginBorderColor, "#ff386ab3");
        row("loginErrorColor", UiPalette::loginErrorColor, "#ffb40800");
        row("loginBackgroundColor", UiPalette::loginBackgroundColor, "#ff2d5da3");
        row("loginLinkColor", UiPalette::loginLinkColor, "#ff7ea8e8");
        row("commentHighlightColor", UiPalette::commentHighlightColor, "#ff69a2ef");
        row("commentSelectedColor", UiPalette::commentSelectedColor, "#ffe1edfd");
        row("commentMarkedColor", UiPalette::commentMarkedColor, "#fffafad2");
        row("audioLabelColor", UiPalette::audioLabelColor, "#fff8f8f8");
        row("drawRed", UiPalette::drawRed, "#ffda0000");
        row("drawOrange", UiPalette::drawOrange, "#fffc7300");
        row("drawYellow", UiPalette::drawYellow, "#ffffeb2c");
        row("drawBlue", UiPalette::drawBlue, "#ff0000dc");
        row("drawGreen", UiPalette::drawGreen, "#ff238e24");
        row("drawLime", UiPalette::drawLime, "#ffafd510");
        row("drawBlack", UiPalette::drawBlack, "#ff000000");
        row("drawMagenta", UiPalette::drawMagenta, "#ffb00067");
        row("drawWhite", UiPalette::drawWhite, "#ffffffff");
        initMetrics(15, 100);
        row("metrics: onlineColor", UiMetrics::onlineColor, "#ff238e24");
        row("metrics: timerOnlineColor", UiMetrics::timerOnlineColor, "#ff589ae8");
        row("metrics: commentRowBackground", UiMetrics::commentRowBackground, "#fffbfbfb");
    }
    void paletteColours()
    {
        QFETCH(QColor, colour);
        QTEST(colour.name(QColor::HexArgb), "expected");
    }

    void paletteStrings()
    {
        QCOMPARE(UiPalette::jpegMimeType, QStringLiteral("image/jpeg"));
        QCOMPARE(UiPalette::jpgFormat, QStringLiteral("jpg"));
        QCOMPARE(UiPalette::startTrackingText, QStringLiteral("Start tracking"));
        QCOMPARE(UiPalette::stopTrackingText, QStringLiteral("Stop tracking"));
        QCOMPARE(UiPalette::agreeToScreenshotKey, QStringLiteral("agreeToScreenshot"));
        QCOMPARE(UiPalette::selectAreaHint, QStringLiteral("Click and drag to select area"));
        QCOMPARE(UiPalette::hintFontFamily, QStringLiteral("Arial"));

        const QUrl stats(UiPalette::screenshotStatsUrl.arg(QStringLiteral("acme")));
        QVERIFY(stats.isValid());
        QCOMPARE(stats.scheme(), QStringLiteral("https"));
        QVERIFY(stats.host().contains(QStringLiteral("acme")));
        QCOMPARE(stats.path(), QStringLiteral("/stats/screenshots"));
    }

    void scaleTable()
    {
        const QHash<int, int> expected{{100, 3}, {110, 3}, {120, 3}, {125, 4}, {130, 4},
                                       {140, 4}, {150, 4}, {200, 3}, {250, 3}, {300, 3}};
        QCOMPARE(UiMetrics::scaleTable, expected);
        QVERIFY(!UiMetrics::scaleTable.contains(175));
    }
};

TOVI_TEST_MAIN(TestUiMetrics)
#include "tst_uimetrics.moc"
