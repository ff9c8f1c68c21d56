#include "widgets/UiPalette.h"

#include "widgets/UiMetrics.h"

#include <QHash>

// Defined here rather than beside the other metrics: the filler below runs during static
// initialisation, and only inside one file is the order of construction guaranteed.
QHash<int, int> UiMetrics::scaleTable;

const QColor UiPalette::selectionColor(0x386ab3);
const QColor UiPalette::buttonHoverColor(0x7494c3);
const QColor UiPalette::borderColor(0xdedede);
const QColor UiPalette::panelBackgroundColor(0xf4f4f4);
const QColor UiPalette::editorControlsColor(0xfafafa);
const QColor UiPalette::backgroundColor(Qt::white);
const QColor UiPalette::hoverBackgroundColor(0xececec);
const QColor UiPalette::iconColor(0x2a73e1);

const QColor UiPalette::initialsTextColor(Qt::white);
const QColor UiPalette::initialsBackgroundColor(0xed874f);
const QColor UiPalette::userInitialsBackgroundColor(0xb22222);

const QColor UiPalette::badgeColor(0xc44512);
const QColor UiPalette::badgeTextColor(Qt::white);
const QColor UiPalette::unreadBadgeColor(UiPalette::badgeColor);
const QColor UiPalette::warningColor(0xc44512);

const QColor UiPalette::taskBarTrackingColor(0x1660a1);
const QColor UiPalette::taskBarTrackingTextColor(Qt::white);
const QColor UiPalette::taskBarIdleColor(Qt::white);
const QColor UiPalette::taskBarIdleTextColor(Qt::black);

const QColor UiPalette::ticketRowTextColor(Qt::white);
const QColor UiPalette::ticketRowAccentColor(0x3476d4);
const QColor UiPalette::ticketRowMutedColor(Qt::gray);

const QColor UiPalette::minimalBarColor(0x25364a);
const QColor UiPalette::linkColor(0x7ea8e8);
const QColor UiPalette::linkHoverColor(0x90b0e0);
const QColor UiPalette::buttonLabelColor(0x588bd6);
const QColor UiPalette::noteTextColor(0x8ab9ff);
const QColor UiPalette::noteColor(0x174588);

const QColor UiPalette::loginBorderColor(0x386ab3);
const QColor UiPalette::loginErrorColor(0xb40800);
const QColor UiPalette::loginBackgroundColor(0x2d5da3);
const QColor UiPalette::loginLinkColor(0x7ea8e8);

const QColor UiPalette::commentHighlightColor(0x69a2ef);
const QColor UiPalette::commentSelectedColor(0xe1edfd);
const QColor UiPalette::commentMarkedColor(0xfafad2);
const QColor UiPalette::audioLabelColor(0xf8f8f8);

const QColor UiPalette::drawRed(0xda0000);
const QColor UiPalette::drawOrange(0xfc7300);
const QColor UiPalette::drawYellow(0xffeb2c);
const QColor UiPalette::drawBlue(0x0000dc);
const QColor UiPalette::drawGreen(0x238e24);
const QColor UiPalette::drawLime(0xafd510);
const QColor UiPalette::drawBlack(QRgb(0x000000));
const QColor UiPalette::drawMagenta(0xb00067);
const QColor UiPalette::drawWhite(0xffffff);

const QString UiPalette::jpegMimeType = QStringLiteral("image/jpeg");
const QString UiPalette::jpgFormat = QStringLiteral("jpg");
const QString UiPalette::startTrackingText = QStringLiteral("Start tracking");
const QString UiPalette::stopTrackingText = QStringLiteral("Stop tracking");
const QString UiPalette::agreeToScreenshotKey = QStringLiteral("agreeToScreenshot");
const QString UiPalette::screenshotStatsUrl = QStringLiteral("https://%1.tovi.app/stats/screenshots");
const QString UiPalette::selectAreaHint = QStringLiteral("Click and drag to select area");
const QString UiPalette::hintFontFamily = QStringLiteral("Arial");

void UiPalette::init()
{
    // Interface-scale percentage to the font step of the settings form; in this order.
    static const int pairs[][2] = {{100, 3}, {110, 3}, {120, 3}, {125, 4}, {130, 4},
                                   {140, 4}, {150, 4}, {200, 3}, {250, 3}, {300, 3}};
    UiMetrics::scaleTable.clear();
    for (const auto& pair : pairs)
        UiMetrics::scaleTable.insert(pair[0], pair[1]);
}

namespace {

// After every definition above, so the table exists when it is filled.
const bool g_paletteReady = (UiPalette::init(), true);

} // namespace
